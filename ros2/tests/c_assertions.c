/* Whether C code of this build keeps its assertions: compiled with the same C
 * flags as the generated message functions, so it sees the same NDEBUG. */
#include <stdbool.h>

bool ros2_test_c_assertions_on(void);

bool ros2_test_c_assertions_on(void) {
#ifdef NDEBUG
  return false;
#else
  return true;
#endif
}
