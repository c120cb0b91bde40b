// Example application: uses only the library's exported interface.
#include <cstdio>

extern "C" const char* wOxaLibraryVersion();

int main(int argc, char** argv) {
  std::printf("%s\n", wOxaLibraryVersion());
  return 0;
}
