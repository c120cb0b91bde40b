// GBK <-> UTF-8 throughput of the result-text converters, on a short result
// text and on 1 MB of mixed text.
#include <benchmark/benchmark.h>

#include <string>

#include "util/text_encoding.h"

namespace {

const char kUtf8Sentence[] =
    "\xe6\x89\x93\xe5\xbc\x80\xe7\xa9\xba\xe8\xb0\x83\xe8\xb0\x83\xe5\x88\xb0\xe4\xba\x8c"
    "\xe5\x8d\x81\xe5\x85\xad\xe5\xba\xa6 ok, "
    "\xe4\xbb\x8a\xe5\xa4\xa9\xe5\xa4\xa9\xe6\xb0\x94\xe5\xbe\x88\xe5\xa5\xbd\xe3\x80\x82";

std::string Utf8Text(size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += kUtf8Sentence;
  return s;
}

void BM_Gbk2Utf8(benchmark::State& state) {
  const std::string gbk = utf8gbk(Utf8Text(state.range(0)).c_str());
  for (auto _ : state) benchmark::DoNotOptimize(gbk2utf8(gbk.c_str()));
  state.SetBytesProcessed(state.iterations() * gbk.size());
}
BENCHMARK(BM_Gbk2Utf8)->Arg(1)->Arg(1 << 20);  // one short result text, 1 MB

void BM_Utf8Gbk(benchmark::State& state) {
  const std::string utf8 = Utf8Text(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(utf8gbk(utf8.c_str()));
  state.SetBytesProcessed(state.iterations() * utf8.size());
}
BENCHMARK(BM_Utf8Gbk)->Arg(1)->Arg(1 << 20);

}  // namespace
