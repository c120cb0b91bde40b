// MD5 throughput (it digests session audio, so it must stay far above the
// 32 kB/s of 16 kHz PCM) and MurmurHash64A time per short key.
#include <benchmark/benchmark.h>

#include <vector>

#include "util/md5.h"
#include "util/murmur_hash.h"

namespace {

void BM_Md5Whole(benchmark::State& state) {
  std::vector<char> data(state.range(0), 'a');
  for (auto _ : state) {
    STDMD5::MD5 md5(data.data(), data.size());
    benchmark::DoNotOptimize(md5.digest());
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_Md5Whole)->Arg(320)->Arg(1 << 20);

// The session's use: 320-byte audio pieces fed one by one.
void BM_Md5Update320(benchmark::State& state) {
  std::vector<unsigned char> block(320, 7);
  STDMD5::MD5 md5;
  for (auto _ : state) md5.update(block.data(), block.size());
  state.SetBytesProcessed(state.iterations() * block.size());
}
BENCHMARK(BM_Md5Update320);

void BM_MurmurHash64A(benchmark::State& state) {
  std::vector<char> key(state.range(0), 'w');
  for (auto _ : state) {
    benchmark::DoNotOptimize(MurmurHash::MurmurHash64A(key.data(), key.size(), 0));
  }
}
BENCHMARK(BM_MurmurHash64A)->Arg(3)->Arg(6)->Arg(12)->Arg(24);

}  // namespace
