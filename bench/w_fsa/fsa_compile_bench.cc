// Grammar compile: time and peak memory for one slot of 100 to 5,000 words
// and for 1 to 128 slots of 100 words, and, on the same grammars written as
// word acceptors, the OpenFst command line tools (fstcompile, fstrmepsilon,
// fstdeterminize, fstminimize) when they are installed. Then grammars that
// are cheap to write and expensive to build, refused or compiled, each by
// one of the compile's bounds (word arcs, phone nodes, triphone nodes) and
// the biggest of each kind that it takes: every one should end within 10 s
// and 512 MB.
//
// Counters: peak_rss_kib is the growth of the process's peak resident set
// over one compile; compiled is 1 for a grammar compiled, 0 for one refused;
// ratio_openfst_to_compile compares wall times (the tools run as four processes, whose start-up
// alone openfst_startup_ms gives, and ratio_net_of_startup leaves out).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fsa/fsa_net.h"
#include "fsa/fsa_res_loader.h"
#include "fsa_writer/grammar_text_writer.h"
#include "fsa_writer/lexicon_fixture.h"

namespace {

const char kPhones[] = "-\nsil\naa\nbb\nss\niy\nzz\nkk\nee\noo\nuu\nblank\n";
const char* const kPhoneNames[] = {"aa", "bb", "ss", "iy", "zz", "kk", "ee", "oo", "uu"};

// A lexicon of `count` letter words plus "a", "b" and the three symbols;
// every word gets two or three phones from its letters.
const LexiconFixture& lexicon(int count) {
  static std::map<int, std::unique_ptr<LexiconFixture>> cache;
  std::unique_ptr<LexiconFixture>& slot = cache[count];
  if (!slot) {
    std::string list = "-\n<s>\n</s>\na aa\nb bb\n";
    for (const std::string& w : letter_words(count)) {
      list += w;
      for (size_t i = 0; i < w.size() && i < 3; ++i)
        list += std::string(" ") + kPhoneNames[static_cast<size_t>(w[i]) % 9];
      list += "\n";
    }
    std::string err;
    slot = make_lexicon(kPhones, list, &err);
    if (!slot) std::fprintf(stderr, "lexicon: %s\n", err.c_str());
  }
  return *slot;
}

// `slots` slots of `words` words in a row between "a" and "b"; every fourth
// slot may be left out (an epsilon line beside it). Slots hold disjoint
// words, so the word acceptor determinizes without blowing up.
std::string grammar(int slots, int words) {
  std::vector<GrammarNetLine> lines;
  lines.push_back({0, 1, "a"});
  for (int s = 0; s < slots; ++s) {
    lines.push_back({1 + s, 2 + s, "<s" + std::to_string(s) + ">"});
    if (s % 4 == 3) lines.push_back({1 + s, 2 + s, "-"});
  }
  lines.push_back({1 + slots, 2 + slots, "b"});
  GrammarTextWriter w;
  w.header().net_block(lines);
  const std::vector<std::string> all = letter_words(slots * words);
  for (int s = 0; s < slots; ++s) {
    auto first = all.begin() + static_cast<ptrdiff_t>(s) * words;
    w.slot("s" + std::to_string(s), std::vector<std::string>(first, first + words));
  }
  return w.text();
}

int compile_once(const std::string& text, const LexiconFixture& lex) {
  Fsa_res_loader parser;
  FSA_LANGUAGE_TYPE language = FSA_LANGUAGE_NONE;
  if (parser.parseFsaFile(text.data(), text.size(), language) != 0) return -1;
  FsaNet net;
  net.setRes(lex.words.get(), lex.triphones.get(), nullptr);
  return net.buildFsaNet(parser, language);
}

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.compare(0, key.size(), key) == 0)
      return std::strtol(line.c_str() + key.size(), nullptr, 10);
  return -1;
}

// Growth of the peak resident set over one compile: free heap pages go back
// to the system first, then the peak is reset (Linux: clear_refs 5).
double peak_growth_kib(const std::string& text, const LexiconFixture& lex) {
  malloc_trim(0);
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long before = status_kib("VmRSS");
  compile_once(text, lex);
  const long peak = status_kib("VmHWM");
  return before < 0 || peak < 0 ? -1.0 : static_cast<double>(peak - before);
}

double seconds_of_compile(const std::string& text, const LexiconFixture& lex) {
  const auto t0 = std::chrono::steady_clock::now();
  compile_once(text, lex);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void run_compile(benchmark::State& state, int slots, int words) {
  const LexiconFixture& lex = lexicon(slots * words);
  const std::string text = grammar(slots, words);
  if (compile_once(text, lex) != 0) {
    state.SkipWithError("compile failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(compile_once(text, lex));
  state.counters["peak_rss_kib"] = peak_growth_kib(text, lex);
}

void BM_CompileOneSlot(benchmark::State& state) {
  run_compile(state, 1, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_CompileOneSlot)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_CompileSlots(benchmark::State& state) {
  run_compile(state, static_cast<int>(state.range(0)), 100);
}
BENCHMARK(BM_CompileSlots)->RangeMultiplier(4)->Range(1, 128)->Unit(benchmark::kMillisecond);

// A lexicon of the 26 one-letter words and "the"; a letter has `phones`
// phones (0: two or three, as a speaking lexicon spells letters).
const LexiconFixture& letter_lexicon(int phones) {
  static std::map<int, std::unique_ptr<LexiconFixture>> cache;
  std::unique_ptr<LexiconFixture>& lex = cache[phones];
  if (!lex) {
    std::string list = "-\n<s>\n</s>\nthe zz aa\n";
    for (int c = 0; c < 26; ++c) {
      list += std::string(1, static_cast<char>('a' + c));
      const int n = phones > 0 ? phones : 2 + c % 2;
      for (int k = 0; k < n; ++k) list += std::string(" ") + kPhoneNames[(c + k * (c % 4 + 1)) % 9];
      list += "\n";
    }
    std::string err;
    lex = make_lexicon(kPhones, list, &err);
    if (!lex) std::fprintf(stderr, "lexicon: %s\n", err.c_str());
  }
  return *lex;
}

// One slot of `entries` different entries of 31 one-letter words, named on
// `lines` lines in a row with "the" between them: some 300 KB of text for
// 5,000 entries, which expand to entries x 31 x lines word arcs.
std::string letter_chain_grammar(int lines, int entries) {
  std::vector<GrammarNetLine> net;
  for (int i = 0; i < lines; ++i) {
    net.push_back({2 * i, 2 * i + 1, "<s>"});
    if (i + 1 < lines) net.push_back({2 * i + 1, 2 * i + 2, "the"});
  }
  std::vector<std::string> words;
  uint32_t state = 20261218;
  for (int e = 0; e < entries; ++e) {
    std::string w;
    for (int k = 0; k < 31; ++k) {
      state = state * 1664525u + 1013904223u;
      w += (k ? " " : "") + std::string(1, static_cast<char>('a' + (state >> 16) % 26));
    }
    words.push_back(w);
  }
  GrammarTextWriter w;
  w.header().net_block(net);
  w.slot("s", words);
  return w.text();
}

// Refused or compiled, the time and the peak memory it took (compiled 1, or
// 0 when refused).
void run_refused_or_compiled(benchmark::State& state, const std::string& text,
                             const LexiconFixture& lex) {
  int rc = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rc = compile_once(text, lex));
  state.counters["compiled"] = rc == 0 ? 1 : 0;
  state.counters["text_kib"] = static_cast<double>(text.size()) / 1024;
  state.counters["peak_rss_kib"] = peak_growth_kib(text, lex);
}

// The slot of 5,000 entries of 31 one-letter words on 1, 2, 13 and 24 lines
// in a row (2 to 24 are refused), and the biggest such grammars the compile
// takes: 4,800 entries on 2 lines of one-phone letters (word arcs) and 4,500
// on 2 lines of letters of 2 or 3 phones (phone nodes).
void BM_CompileLetterChain(benchmark::State& state) {
  run_refused_or_compiled(
      state,
      letter_chain_grammar(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))),
      letter_lexicon(static_cast<int>(state.range(2))));
}
BENCHMARK(BM_CompileLetterChain)
    ->ArgNames({"lines", "entries", "phones"})
    ->Args({1, 5000, 0})
    ->Args({2, 5000, 0})
    ->Args({13, 5000, 0})
    ->Args({24, 5000, 0})
    ->Args({2, 4800, 1})
    ->Args({2, 4500, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Few words of many phones: one line of entries of 31 letters of 96 phones
// each, up to the phone node bound.
void BM_CompileLongWords(benchmark::State& state) {
  run_refused_or_compiled(state, letter_chain_grammar(1, static_cast<int>(state.range(0))),
                          letter_lexicon(96));
}
BENCHMARK(BM_CompileLongWords)
    ->Arg(150)
    ->Arg(200)
    ->Arg(250)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Many triphone nodes from few words: two slots of `words` one-phone words
// side by side (about 2 x words^2 triphone nodes), up to the triphone node
// bound.
void BM_CompileOnePhoneSlots(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  static std::map<int, std::unique_ptr<LexiconFixture>> cache;
  const std::vector<std::string> all = letter_words(2 * n);
  std::unique_ptr<LexiconFixture>& lex = cache[n];
  if (!lex) {
    std::string list = "-\n<s>\n</s>\n", err;
    for (size_t i = 0; i < all.size(); ++i) list += all[i] + " " + kPhoneNames[i % 9] + "\n";
    lex = make_lexicon(kPhones, list, &err);
  }
  GrammarTextWriter w;
  w.header().net_block({{0, 1, "<a>"}, {1, 2, "<b>"}});
  w.slot("a", std::vector<std::string>(all.begin(), all.begin() + n));
  w.slot("b", std::vector<std::string>(all.begin() + n, all.end()));
  run_refused_or_compiled(state, w.text(), *lex);
}
BENCHMARK(BM_CompileOnePhoneSlots)
    ->Arg(600)
    ->Arg(700)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The grammar as a word acceptor in OpenFst's text form: the net lines with
// every slot line replaced by one arc per word; labels are word ids + 1
// (0 is OpenFst's epsilon).
std::string acceptor_text(const std::string& text, const LexiconFixture& lex) {
  Fsa_res_loader parser;
  FSA_LANGUAGE_TYPE language = FSA_LANGUAGE_NONE;
  parser.parseFsaFile(text.data(), text.size(), language);
  std::map<std::string, std::vector<int>> slots;
  for (const SlotBlockLine& b : parser.slotBlocks)
    for (const std::string& w : b.words)
      slots[b.name].push_back(lex.words->get(w.data(), w.size()) + 1);
  std::ostringstream out;
  std::map<int, bool> leaves;
  for (const NetBlockLine& l : parser.netLines) {
    leaves[l.from] = true;
    if (!leaves.count(l.to)) leaves[l.to] = false;
  }
  for (const NetBlockLine& l : parser.netLines) {
    if (l.isSlot) {
      for (int id : slots[l.label]) out << l.from << ' ' << l.to << ' ' << id << '\n';
    } else {
      const int id = l.label == "-" ? 0 : lex.words->get(l.label.data(), l.label.size()) + 1;
      out << l.from << ' ' << l.to << ' ' << id << '\n';
    }
  }
  for (const auto& n : leaves)
    if (!n.second) out << n.first << '\n';
  return out.str();
}

bool have_openfst() {
  return std::system(
             "command -v fstcompile fstrmepsilon fstdeterminize fstminimize >/dev/null 2>&1") == 0;
}

// Runs the OpenFst pipeline on `dir`/g.txt; wall seconds, or -1 on failure.
double run_openfst(const std::string& dir) {
  const std::string cmd = "fstcompile --acceptor " + dir +
                          "/g.txt | fstrmepsilon | fstdeterminize | "
                          "fstminimize > " +
                          dir + "/g.fst";
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = std::system(cmd.c_str());
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return rc == 0 ? s : -1.0;
}

void run_openfst_bench(benchmark::State& state, int slots, int words) {
  if (!have_openfst()) {
    state.SkipWithError("OpenFst tools not installed");
    return;
  }
  const LexiconFixture& lex = lexicon(slots * words);
  const std::string text = grammar(slots, words);
  char dirTemplate[] = "/tmp/fsa_bench_XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string dir = dirTemplate;
  // The four processes' start-up alone, on a one-arc acceptor.
  { std::ofstream(dir + "/g.txt") << "0 1 1\n1\n"; }
  double startup = run_openfst(dir);
  for (int i = 0; i < 2; ++i) startup = std::min(startup, run_openfst(dir));
  { std::ofstream(dir + "/g.txt") << acceptor_text(text, lex); }
  double ours = 0, theirs = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const double s = run_openfst(dir);
    if (s < 0) {
      state.SkipWithError("OpenFst pipeline failed");
      break;
    }
    state.SetIterationTime(s);
    theirs += s;
    ours += seconds_of_compile(text, lex);
    ++n;
  }
  std::remove((dir + "/g.txt").c_str());
  std::remove((dir + "/g.fst").c_str());
  rmdir(dir.c_str());
  if (n > 0 && ours > 0) {
    state.counters["openfst_startup_ms"] = startup * 1e3;
    state.counters["ratio_openfst_to_compile"] = theirs / ours;
    // Net of the start-up of the four processes.
    state.counters["ratio_net_of_startup"] = (theirs - n * startup) / ours;
  }
}

void BM_OpenFstOneSlot(benchmark::State& state) {
  run_openfst_bench(state, 1, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_OpenFstOneSlot)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_OpenFstSlots(benchmark::State& state) {
  run_openfst_bench(state, static_cast<int>(state.range(0)), 100);
}
BENCHMARK(BM_OpenFstSlots)
    ->RangeMultiplier(4)
    ->Range(1, 128)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
