// aes_encode of a 200-byte result text (key schedule, framing and allocation
// included, as every result pays them).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "util/aes_endec.h"

namespace {

void BM_AesEncode(benchmark::State& state) {
  VELM_OXA::AESENDEC aes;
  const char key[16] = {'o', 'u', 't', 'p', 'u', 't', 'k', 'e', 'y'};
  const std::string text(state.range(0), 'x');
  for (auto _ : state) {
    char* out = nullptr;
    int len = 0;
    aes.aes_encode(key, text.data(), static_cast<int>(text.size()), &out, &len);
    benchmark::DoNotOptimize(out);
    free(out);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_AesEncode)->Arg(200);

}  // namespace
