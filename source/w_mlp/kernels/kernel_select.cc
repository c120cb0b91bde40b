// The one place where the kernel paths are chosen. Int8 x int8 -> int32
// products: the fastest path this CPU runs (qs8_gemm_paths.h), the scalar
// reference with OXA_SIMD=SCALAR. Other products: the NEON versions
// (OXA_SIMD=NEON) or the scalar references (OXA_SIMD=SCALAR).
#include <atomic>
#include <cmath>
#include <cstring>
#if defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

#include "float_matrix_kernels.h"
#include "int8_matrix_kernels.h"
#include "kernel_rounding.h"
#include "kernels_neon.h"
#include "kernels_ref.h"
#include "kernels_x86.h"
#include "qs8_gemm_paths.h"

namespace VELM_OXA {
namespace {

#if defined(OXA_SIMD_NEON)
namespace path = neon;
#else
namespace path = ref;
#endif

#if defined(__aarch64__)
// Routes the public matrix products to their kernels in two ways. Int8 products with scaled int32
// results all pass through qs8_s32, which asks qs8_gemm_active for a path on every call: the
// forced one if set, otherwise the choice of a table filled on first use with the candidates this
// CPU can run. The other kernel products are bound at build time, mostly through the path alias,
// so forcing a path does not touch them. The public functions mainly map their argument order,
// strides and flags onto the shared kernels.
bool cpu_has_dotprod() { return (getauxval(AT_HWCAP) & HWCAP_ASIMDDP) != 0; }
#endif

// Every path built for this architecture with the test telling whether the
// CPU can run it, fastest first.
struct Candidate {
  // The name in here is what qs8_gemm_force compares with, so it has to be unique within one
  // architecture's list.
  kern::Qs8GemmPath path;
  // Called while the table is being built, not per product, so the test may be slow but its answer
  // must hold for the whole process.
  bool (*runs)();
};

bool always() { return true; }

// The order carries meaning: a NEON build takes the first runnable entry and any other build the
// last. The scalar entry must therefore stay at the end, and as its test always passes, the table
// is never empty.
const Candidate kCandidates[] = {
#if defined(__x86_64__) || defined(__i386__)
    {{"avx512vnni", x86::qs8_gemm_s32_avx512vnni},
     [] { return __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx512vl"); }},
    {{"avxvnni", x86::qs8_gemm_s32_avxvnni},
     [] { return bool(__builtin_cpu_supports("avxvnni")); }},
    {{"avx2", x86::qs8_gemm_s32_avx2}, [] { return bool(__builtin_cpu_supports("avx2")); }},
    {{"sse41", x86::qs8_gemm_s32_sse41}, [] { return bool(__builtin_cpu_supports("sse4.1")); }},
    {{"neon", neon::qs8_gemm_s32}, always},
    {{"neon_dot", neon::qs8_gemm_s32_dot}, always},
#elif defined(__aarch64__)
    {{"neon_dot", neon::qs8_gemm_s32_dot}, cpu_has_dotprod},
    {{"neon", neon::qs8_gemm_s32}, always},
#else
    {{"neon", neon::qs8_gemm_s32}, always},
#endif
    {{"scalar", ref::qs8_gemm_s32}, always},
};
// Sized for the case that every candidate runs; slots from count onwards are not filled.
constexpr size_t kMaxPaths = sizeof(kCandidates) / sizeof(kCandidates[0]);

struct PathTable {
  kern::Qs8GemmPath paths[kMaxPaths];
  size_t count = 0;
  // Copies the runnable candidates without gaps and in their order. An x86 CPU with AVX2 and
  // SSE4.1 but neither VNNI form gets avx2, sse41, neon, neon_dot, scalar, so count is 5.
  PathTable() {
    for (const Candidate& c : kCandidates)
      if (c.runs()) paths[count++] = c.path;
  }
  const kern::Qs8GemmPath* chosen() const {
#if defined(OXA_SIMD_NEON)
    // The fastest runnable path, as the list runs from fast to slow.
    return &paths[0];
#else
    // The last entry is the scalar reference, which is present on every CPU.
    return &paths[count - 1];
#endif
  }
};

const PathTable& table() {
  // A function-local static is built once, on the first call, even if several threads arrive
  // together. Its address then stays fixed, which the pointers held in g_forced rely on.
  static const PathTable t;
  return t;
}

// Null means no override. Otherwise it points into the table's own array, so nothing has to be
// freed; the setting applies to all threads of the process.
std::atomic<const kern::Qs8GemmPath*> g_forced{nullptr};

// The common funnel of the int8 to int32 forms. The path is looked up anew each time, so a change
// of override takes effect from the next product, while one already running finishes on its old
// path.
void qs8_s32(size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y, size_t m, float s,
             size_t stride, bool inc) {
  kern::qs8_gemm_active().gemm(n, k, w, x, y, m, s, stride, inc);
}

// Negative int counts compute nothing.
bool counts_ok(int n, int k, int batch, int stride) {
  // Must be tested while the counts are still int: passed on to size_t, a count of -1 would turn
  // into the largest value and the kernel would run far past the buffers. Zero is let through.
  return n >= 0 && k >= 0 && batch >= 0 && stride >= 0;
}

}  // namespace

namespace kern {

// Hands out the table's own array, which the caller must not free. The count covers the paths this
// CPU can run, not the whole candidate list.
const Qs8GemmPath* qs8_gemm_paths(size_t* count) {
  *count = table().count;
  return table().paths;
}

const Qs8GemmPath& qs8_gemm_active() {
  // The acquire load pairs with the release stores in qs8_gemm_force. The pointer is read once
  // into f, so a concurrent reset to null cannot slip in between the test and the use.
  const Qs8GemmPath* f = g_forced.load(std::memory_order_acquire);
  return f != nullptr ? *f : *table().chosen();
}

bool qs8_gemm_force(const char* name) {
  // A null name removes the override and returns to the table's choice.
  if (name == nullptr) {
    g_forced.store(nullptr, std::memory_order_release);
    return true;
  }
  // The search covers the filtered table, so naming a path that is built in but not runnable on
  // this CPU fails just like an unknown name.
  const PathTable& t = table();
  for (size_t i = 0; i < t.count; ++i)
    if (std::strcmp(t.paths[i].name, name) == 0) {
      g_forced.store(&t.paths[i], std::memory_order_release);
      return true;
    }
  // On failure the earlier override, if there was one, stays in force.
  return false;
}

}  // namespace kern

void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_1x4(unsigned long n, unsigned long k,
                                                        const int8_t* weights, const int8_t* input,
                                                        int32_t* output, unsigned long batch,
                                                        float s) {
  // The stride is n, so the outputs of successive vectors lie without gaps. The 1x4, 4x2, 5x2 and
  // 6x1 in these names do not select a kernel here: all forms reach the same active path.
  qs8_s32(n, k, weights, input, output, batch, s, n, false);
}

void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_1x4_inc(unsigned long n, unsigned long k,
                                                            const int8_t* weights,
                                                            const int8_t* input, int32_t* output,
                                                            unsigned long batch, float s) {
  // The final true makes the kernel add to the old output, so the caller must have filled output
  // beforehand.
  qs8_s32(n, k, weights, input, output, batch, s, n, true);
}

void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x2(int n, int k, const int8_t* weights,
                                                        const int8_t* input, int32_t* output,
                                                        int batch, float s, int stride) {
  // With a negative argument the output is left as it was, not cleared.
  if (counts_ok(n, k, batch, stride))
    qs8_s32(n, k, weights, input, output, batch, s, stride, false);
}

void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x2(unsigned long n, unsigned long k,
                                                        const int8_t* weights, const int8_t* input,
                                                        int32_t* output, unsigned long batch,
                                                        float s) {
  qs8_s32(n, k, weights, input, output, batch, s, n, false);
}

void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x2_inc(unsigned long n, unsigned long k,
                                                            const int8_t* weights,
                                                            const int8_t* input, int32_t* output,
                                                            unsigned long batch, float s) {
  // Same accumulation as the 1x4_inc form, here for callers that pass several vectors.
  qs8_s32(n, k, weights, input, output, batch, s, n, true);
}

void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_5x2(unsigned long n, unsigned long k,
                                                        const int8_t* weights, const int8_t* input,
                                                        int32_t* output, unsigned long batch,
                                                        float s) {
  qs8_s32(n, k, weights, input, output, batch, s, n, false);
}

void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_6x1(int n, int k, const int8_t* weights,
                                                        const int8_t* input, int32_t* output,
                                                        int batch, float s, int stride) {
  // The explicit stride lets a caller write a slice of the rows into a wider output: with n = 16
  // and stride = 64, vector 1 starts at output + 64.
  if (counts_ok(n, k, batch, stride))
    qs8_s32(n, k, weights, input, output, batch, s, stride, false);
}

void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_6x1(unsigned long n, unsigned long k,
                                                        const int8_t* weights, const int8_t* input,
                                                        int32_t* output, unsigned long batch,
                                                        float s) {
  qs8_s32(n, k, weights, input, output, batch, s, n, false);
}

void cal_neon_mat_x_mat_1x4(const int8_t* input, float scale_a, const int8_t* weights,
                            float scale_b, int32_t* output, unsigned long n, unsigned long k) {
  // One input vector, hence the batch of 1. The wrappers take the input before the weights, while
  // the functions they call take the weights first; both are int8 pointers, so the compiler would
  // not notice a swap.
  neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_1x4(n, k, weights, input, output, 1,
                                                     scale_a * scale_b);
}

void cal_neon_mat_x_mat_1x4_inc(const int8_t* input, float scale_a, const int8_t* weights,
                                float scale_b, int32_t* output, unsigned long n, unsigned long k) {
  neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_1x4_inc(n, k, weights, input, output, 1,
                                                         scale_a * scale_b);
}

void cal_neon_mat_x_mat_4x2(const int8_t* input, float scale_a, const int8_t* weights,
                            float scale_b, int32_t* output, int n, int k, int m, int stride) {
  // The int arguments and the trailing stride pick the int overload, which brings its check for
  // negative counts along.
  neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x2(n, k, weights, input, output, m,
                                                     scale_a * scale_b, stride);
}

void cal_neon_mat_x_mat_4x2(const int8_t* input, float scale_a, const int8_t* weights,
                            float scale_b, int32_t* output, unsigned long n, unsigned long k,
                            unsigned long m) {
  // Without a stride argument this resolves to the unsigned long overload, which packs the outputs
  // at stride n and has no check on the counts.
  neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x2(n, k, weights, input, output, m,
                                                     scale_a * scale_b);
}

void cal_neon_mat_x_mat_4x2_inc(const int8_t* input, float scale_a, const int8_t* weights,
                                float scale_b, int32_t* output, unsigned long n, unsigned long k,
                                unsigned long m) {
  neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x2_inc(n, k, weights, input, output, m,
                                                         scale_a * scale_b);
}

void cal_neon_mat_x_mat_5x2(const int8_t* input, float scale_a, const int8_t* weights,
                            float scale_b, int32_t* output, unsigned long n, unsigned long k,
                            unsigned long m) {
  neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_5x2(n, k, weights, input, output, m,
                                                     scale_a * scale_b);
}

void cal_neon_mat_x_mat_6x1(const int8_t* input, float scale_a, const int8_t* weights,
                            float scale_b, int32_t* output, int n, int k, int m, int stride) {
  // As in the 4x2 form, the stride argument leads to the checked overload.
  neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_6x1(n, k, weights, input, output, m,
                                                     scale_a * scale_b, stride);
}

void cal_neon_mat_x_mat_6x1(const int8_t* input, float scale_a, const int8_t* weights,
                            float scale_b, int32_t* output, unsigned long n, unsigned long k,
                            unsigned long m) {
  neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_6x1(n, k, weights, input, output, m,
                                                     scale_a * scale_b);
}

void calculate_float_gemm(const float* in, const float* w, const float* bias, int m, int k, int n,
                          float* out) {
  // A plain scalar loop in every build, with neither the path alias nor the table involved. For k
  // = 0 each output is just its bias.
  for (int v = 0; v < m; ++v)
    for (int o = 0; o < n; ++o) {
      float acc = 0.0f;
      // The terms are fused in index order; reordering them for speed would change the low bits of
      // the result.
      for (int j = 0; j < k; ++j) acc = std::fmaf(in[v * k + j], w[o * k + j], acc);
      out[v * n + o] = acc + bias[o];
    }
}

// Dense float products.
void calc_mat2mat_float(unsigned long N, unsigned long K, const float* A, const float* W,
                        float* out, unsigned long M) {
  // The weight rows are the kernel's rows and the inputs its vectors. The two strides differ: for
  // K = 40 the weight rows lie 64 floats apart and the input rows 40.
  path::f32_gemm_fma(N, K, W, kern::pad32(K), A, K, M, nullptr, out, N, false);
}

void calc_mat2mat_add_bias_float(unsigned long N, unsigned long K, const float* A, const float* W,
                                 const float* bias, float* out, unsigned long M) {
  path::f32_gemm_fma(N, K, W, kern::pad32(K), A, K, M, bias, out, N, false);
}

void calc_mat2mat_inc_mat_float(unsigned long N, unsigned long K, const float* A, const float* W,
                                float* out, unsigned long M) {
  // Here the weight stride is K itself, so padded weights would be read from the wrong places
  // unless K is a multiple of 32.
  path::f32_gemm_fma(N, K, W, K, A, K, M, nullptr, out, N, true);
}

void calc_mat2mat_cldnn(unsigned long N, unsigned long K, const float* A, const float* W,
                        float* out, unsigned long M) {
  // The roles are swapped: rows of A become the kernel's rows and the padded weight rows its
  // vectors. Since the kernel stores vector v, row r at v * N + r, the output comes out as m * N +
  // n.
  path::f32_gemm_fma(N, K, A, K, W, kern::pad32(K), M, nullptr, out, N, false);
}

void calc_mat2mat_8frame(unsigned long M, unsigned long K, const float* in, const float* W,
                         const uint8_t* index, const float* bias, float* out,
                         unsigned long frames) {
  // K and frames are dropped, because the closing 255 of each run sets its length and the kernel
  // works on 8 frames at a time.
  path::f32_sparse_8frame(M, in, W, index, bias, out);
}

void neon_mat_mat_weight_8bit_in_8bit_out_float_1x4(unsigned long N, unsigned long M,
                                                    unsigned long K, const int8_t* W,
                                                    const int8_t* A, float* out, float scale) {
  path::qs8_gemm_f32_1x4(N, M, K, W, A, out, scale);
}

void neon_mat_mat_weight_16bit_in_16bit_out_float_1x4(unsigned long N, unsigned long M,
                                                      unsigned long K, const int16_t* W,
                                                      const int16_t* A, float* out, float scale) {
  path::qs16_gemm_f32_1x4(N, M, K, W, A, out, scale);
}

void int8_rows_dot_32bit_1x4(unsigned long n, unsigned long k, const int8_t* weights,
                             unsigned long row_stride, const int8_t* input, int32_t* output) {
#if defined(OXA_SIMD_NEON)
  // Called directly, not through the table, so an override from qs8_gemm_force has no effect on
  // these raw sums.
  neon::qs8_dot_i32_1x4(n, k, weights, row_stride, input, output);
#else
  ref::qs8_dot_i32(n, k, weights, row_stride, input, output);
#endif
}

}  // namespace VELM_OXA
