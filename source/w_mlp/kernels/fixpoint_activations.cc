// Activation tables and fixed-point activations.
#include "fixpoint_activations.h"

#include <cmath>
#include <cstdlib>

namespace VELM_OXA {
namespace {

// Builds the sigmoid and tanh tables at load time, then answers activations by turning x into a
// table index and shifting the 30-bit entry down to q_out bits. Inputs outside the table get the
// limit values. The log-softmax is separate: it folds its values through LAdd_DNN and the small
// correction table.
std::array<int32_t, 8192> make_sigmoid_table() {
  std::array<int32_t, 8192> t{};
  for (int i = 0; i < 8192; ++i) {
    const float x = static_cast<float>(i) / 256.0f - 16.0f;
    const float e = std::exp(-x);
    const float sum = 1.0f + e;
    const float q = 1.0f / sum;
    const float v = q * 1073741824.0f;
    t[i] = static_cast<int32_t>(v);
  }
  return t;
}

std::array<int32_t, 8193> make_tanh_table() {
  std::array<int32_t, 8193> t{};
  for (int i = 0; i <= 8192; ++i)
    t[i] = static_cast<int32_t>(1073741824.0 * std::tanh(i / 256.0 - 16.0));
  return t;
}

// x = -16 .. 16 with q_in fractional bits onto 0 .. 8192.
int64_t table_index(int q_in, int x) {
  // Adds 16 in the input's own scale, in 64 bits so that a large x cannot overflow. For q_in = 12
  // and x = 0, 65536 >> 4 gives 4096, the middle entry.
  const int64_t shifted = static_cast<int64_t>(x) + (int64_t{1} << (q_in + 4));
  return q_in >= 8 ? shifted >> (q_in - 8) : shifted * (int64_t{1} << (8 - q_in));
}

}  // namespace

const std::array<int32_t, 8192> g_sigmod = make_sigmoid_table();
const std::array<int32_t, 8193> g_tanh = make_tanh_table();
const int32_t g_fLaddTab_DNN[16] = {647, 535, 438, 356, 287, 230, 184, 146,
                                    115, 91,  71,  56,  44,  34,  26,  21};

int16_t sigmoid_fixpoint_16bit(int q_in, int q_out, int x) {
  const int64_t index = table_index(q_in, x);
  if (index > 8191) return static_cast<int16_t>(1 << q_out);
  if (index < 1) return 0;
  // Adding one half before the cast rounds to nearest, whereas the tanh below shifts and so rounds
  // down.
  const float v =
      static_cast<float>(g_sigmod[index]) / static_cast<float>(1 << (30 - q_out)) + 0.5f;
  return static_cast<int16_t>(static_cast<int32_t>(v));
}

int16_t tanh_fixpoint_16bit(int q_in, int q_out, int x) {
  const int64_t index = table_index(q_in, x);
  if (index > 8191) return static_cast<int16_t>(1 << q_out);
  if (index < 1) return static_cast<int16_t>(-(1 << q_out));
  return static_cast<int16_t>(g_tanh[index] >> (30 - q_out));
}

int LAdd_DNN(int a, int b) {
  // The difference is taken in 64 bits because a - b can exceed int.
  const int64_t d = std::llabs(static_cast<int64_t>(a) - b);
  const int mx = a > b ? a : b;
  // The bound of 1024 keeps d >> 6 within 0 to 15.
  return d < 1024 ? mx + g_fLaddTab_DNN[d >> 6] : mx;
}

void vec_softmax_int(const int* in, int q, int* out, int n) {
  int mx = 0;
  for (int i = 0; i < n; ++i) {
    out[i] = in[i] >> (q - 10);
    if (out[i] > mx) mx = out[i];
  }
  // Starts at -2013265920, low enough to act as the log of zero for ordinary inputs.
  int s = -(0x7fffffff - (1 << 27) + 1);
  for (int i = 0; i < n; ++i) s = LAdd_DNN(s, out[i] - mx);
  // Two zero inputs with q = 10 give s = 647, so each output is -647 >> 2 = -162.
  for (int i = 0; i < n; ++i) out[i] = (out[i] - mx - s) >> 2;
}

}  // namespace VELM_OXA
