// Benchmarks of the network resource readers.
//   WFST_BENCH_NET_MB=100 ./wfst_res_bench
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "wfst/triphone_syms.h"
#include "wfst/triphsyms_chinese_res.h"
#include "wfst/wfst_container_loader.h"
#include "wfst/word_syms_res.h"
#include "wfst_writer/wfst_writer.h"

using wfst_writer::WfstWriter;

namespace {

// Measures load time and peak memory of a network container, word lookup time, and the resident
// memory of a triphone table built from text or binary. The inputs are generated, the random ones
// from fixed seeds, and put into resource form by WfstWriter where needed. ContainerLoad writes
// its container to a temporary file, loads it repeatedly, then has peak_load_kb load it once more
// in a forked child, so the file must outlive that call. This sink accepts each section with 0 and
// keeps nothing, leaving the network as the only result of a load.
class NullSink : public WfstSectionSink {
 public:
  int addSection(const WfstSectionInfo&, const char*, uint64_t, const WordSymsRes**) override {
    return 0;
  }
};

// The value is in MiB: 100 gives 104857600 bytes. Text that strtoull cannot parse gives 0, for
// which random_network makes one node and no arcs.
uint64_t net_bytes() {
  const char* mb = std::getenv("WFST_BENCH_NET_MB");
  return (mb != nullptr ? std::strtoull(mb, nullptr, 10) : 8) << 20;
}

// A random network of about `bytes` plain bytes (10 bytes per arc), with
// a realistic spread of labels so that it compresses like a real one.
wfst_writer::Network random_network(uint64_t bytes) {
  std::mt19937 rng(5);
  // Dividing by 11 instead of 10 leaves about a byte per arc for the nodes. For 8 MiB this gives
  // 762600 arcs and 190651 nodes, so per below is 3. The + 1 keeps nodes above zero, as it is used
  // as a divisor.
  uint64_t arcs = bytes / 11;
  uint32_t nodes = static_cast<uint32_t>(std::min<uint64_t>(arcs / 4 + 1, 4000000));
  wfst_writer::Network n;
  n.nodes.resize(nodes);
  n.arcs.resize(arcs);
  for (uint64_t a = 0; a < arcs; ++a) {
    n.arcs[a].next = rng() % nodes;
    n.arcs[a].input = 1 + rng() % 6000;
    n.arcs[a].output = (rng() % 8 == 0) ? rng() % 60000 : 0;
    n.arcs[a].weight = static_cast<uint16_t>(rng() % 2048);
  }
  uint64_t per = arcs / nodes;
  for (uint32_t i = 0; i < nodes; ++i) {
    // firstArc is held to 23 bits, at most 8388607. With 3 arcs per node, nodes from 2796203 on
    // would pass that and share the last value.
    n.nodes[i].firstArc = static_cast<uint32_t>(std::min<uint64_t>(i * per, (1u << 23) - 1));
    n.nodes[i].emitting = static_cast<uint16_t>(i * per + per <= arcs ? per : 0);
  }
  n.finals = {0};
  return n;
}

long peak_rss_kb() {
  long kb = 0;
  FILE* f = std::fopen("/proc/self/status", "r");
  char line[256];
  while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld", &kb) == 1) break;
  if (f != nullptr) std::fclose(f);
  return kb;
}

long rss_kb() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f != nullptr) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  // The second statm field counts pages, so 4096-byte pages are multiplied by 4 to get kB. A
  // failed read leaves 0.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Peak memory of one load in a fresh child process, above what the child
// held before it: 1 in units of the plain network is the network itself.
double peak_load_kb(const std::string& path) {
  int fd[2];
  if (pipe(fd) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    // Give back the free heap pages the parent left, then reset the peak
    // resident size (VmHWM) of the child to its current size.
    malloc_trim(0);
    FILE* c = std::fopen("/proc/self/clear_refs", "w");
    if (c != nullptr) {
      std::fputs("5", c);
      std::fclose(c);
    }
    long before = rss_kb();
    NullSink sink;
    std::unique_ptr<WfstNet> net;
    char md5[33];
    WfstContainerLoader::load(path.c_str(), 0, WfstLoadOptions(), &sink, &net, md5);
    // The high-water mark also covers buffers that the loader has already freed, which the current
    // resident size would miss.
    double kb = static_cast<double>(peak_rss_kb() - before);
    if (write(fd[1], &kb, sizeof kb) != sizeof kb) _exit(1);
    // _exit skips the exit handlers and the stdio flush, so output buffered by the parent before
    // the fork is not printed twice.
    _exit(0);
  }
  double kb = -1;
  if (read(fd[0], &kb, sizeof kb) != sizeof kb) kb = -1;
  close(fd[0]);
  close(fd[1]);
  waitpid(pid, nullptr, 0);
  return kb;
}

void ContainerLoad(benchmark::State& state) {
  bool compressed = state.range(0) != 0;
  std::string plain = WfstWriter::NetworkPlain(random_network(net_bytes()));
  std::string path = "/tmp/wfst_res_bench." + std::to_string(getpid());
  WfstWriter::WriteFile(path, WfstWriter::Container({{"WFSTNETRES", plain, compressed, 0}}));
  uint64_t plainSize = plain.size();
  // Assigning a fresh string lets the large buffer go, where clear() would keep its capacity. The
  // size is saved first, and the child forked later does not inherit the plain copy.
  plain = std::string();
  for (auto _ : state) {
    NullSink sink;
    std::unique_ptr<WfstNet> net;
    char md5[33];
    if (WfstContainerLoader::load(path.c_str(), 0, WfstLoadOptions(), &sink, &net, md5) != 0)
      state.SkipWithError("load failed");
    benchmark::DoNotOptimize(net->arcs);
  }
  // Throughput counts plain bytes for both arguments, so compressed and uncompressed loads can be
  // compared directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plainSize));
  state.counters["plain_MB"] = static_cast<double>(plainSize) / (1 << 20);
  // A peak of 8192 kB over an 8 MiB network gives 1.0. A failed measurement returns -1 and shows
  // as a tiny negative ratio.
  state.counters["peak_over_plain"] = peak_load_kb(path) * 1024 / static_cast<double>(plainSize);
  std::remove(path.c_str());
}
BENCHMARK(ContainerLoad)->Arg(1)->Arg(0)->ArgName("compressed")->Unit(benchmark::kMillisecond);

void WordGet(benchmark::State& state) {
  std::mt19937 rng(9);
  std::vector<wfst_writer::Word> words(100000);
  for (size_t i = 0; i < words.size(); ++i) {
    // 1000003 is prime and larger than the word count, so the texts are all different but not in
    // order: i = 1 gives w7919, i = 127 gives w5710.
    words[i].text = "w" + std::to_string(i * 7919 % 1000003);
    words[i].pronunciations = {{static_cast<int16_t>(i % 300)}};
  }
  std::string plain, err;
  WfstWriter::WordsPlain(words, false, {}, &plain, &err);
  WordSymsRes t;
  t.loadMemRes(plain.data(), plain.size());
  size_t i = 0;
  for (auto _ : state) {
    const std::string& w = words[rng() % words.size()].text;
    benchmark::DoNotOptimize(t.get(w.data(), w.size()));
    ++i;
  }
}
BENCHMARK(WordGet);

// A list of 60 phones with every (L, C) group holding 8 right phones.
std::string triphone_list() {
  std::string list = "-\nsil\n";
  // r * 7 stays below 60 for r up to 7, so the eight right phones of a group differ: c = 50 gives
  // 50, 57, 4, 11, 18, 25, 32 and 39.
  for (int l = 0; l < 60; ++l)
    for (int c = 0; c < 60; ++c)
      for (int r = 0; r < 8; ++r)
        list += "p" + std::to_string(l) + "-p" + std::to_string(c) + "+p" +
                std::to_string((c + r * 7) % 60) + "\n";
  return list;
}

void TriphoneTableRss(benchmark::State& state) {
  std::string list = triphone_list(), bin, err;
  WfstWriter::TriphonesBinary(list, &bin, &err);
  double kb = 0;
  for (auto _ : state) {
    long before = rss_kb();
    std::unique_ptr<TriphoneSymsBase> t;
    if (state.range(0) != 0) {
      t.reset(new TriphoneSyms());
      t->load_mem_res(list.data(), list.size());
    } else {
      t.reset(new TriphsymsChineseRes());
      t->load_mem_res(bin.data(), bin.size());
    }
    // Read while the table is still alive. Each round overwrites kb, so the counter reports the
    // last one.
    kb = static_cast<double>(rss_kb() - before);
    benchmark::DoNotOptimize(t->get_triphoneID(1, 2, 3));
  }
  state.counters["rss_kB"] = kb;
  state.counters["triphones"] = 60 * 60 * 8;
}
BENCHMARK(TriphoneTableRss)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("text")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
