// A phone app's contact grammar ("call <contact>", "call <contact> on
// mobile", "navigate to <city>") through the public interface, on the
// English lexicon written from the pronunciation dictionary, at 500, 2,000
// and 8,000 contacts (generated names: a first name and a surname, both
// words of the dictionary): the compile (wOxaResourceAdd of the grammar
// text), a slot update adding 100 contacts (wOxaResourceUpdate "FromMemory")
// and a replacement by the whole list with one contact removed and one added
// while a started session holds the grammar in use (wOxaResourceUpdate
// "ReplaceFromMemory": the compile beside it, the swap, and the old
// grammar's release at that session's stop). Beside them, when the build
// found it, PocketSphinx loading the same grammar as JSGF
// (ps_set_jsgf_string and ps_set_search, its decoder and dictionary loaded
// before). The counter "entries" is the list's length.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "en_resources/en_resources.h"
#include "fsa_writer/grammar_text_writer.h"
#include "w_oxa/w_oxa.h"
#include "wfst_writer/wfst_writer.h"

#ifdef OXA_POCKETSPHINX_MODEL
#include <pocketsphinx.h>
#endif

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const char* const kFirstNames[] = {
    "john",    "mary",    "james",   "linda",   "robert",  "susan",   "michael", "karen",
    "william", "nancy",   "david",   "lisa",    "richard", "betty",   "joseph",  "helen",
    "thomas",  "sandra",  "charles", "donna",   "daniel",  "carol",   "matthew", "ruth",
    "anthony", "sharon",  "mark",    "laura",   "paul",    "sarah",   "steven",  "kimberly",
    "andrew",  "deborah", "kenneth", "jessica", "george",  "shirley", "edward",  "cynthia"};
constexpr int kFirstCount = sizeof kFirstNames / sizeof kFirstNames[0];

// The English lexicon and the acoustic model in a fresh directory with the
// grammar decoder's oxa.cfg; surnames and cities taken from the dictionary
// at fixed strides. `error` says what is missing.
struct Inputs {
  std::string dir, error;
  std::vector<std::string> surnames, cities;
  Inputs() {
    const std::string dict_text = read_file(OXA_EN_DICT);
    if (dict_text.empty()) {
      error = std::string("no pronunciation dictionary ") + OXA_EN_DICT;
      return;
    }
    const en_resources::Dictionary dict = en_resources::parse_dictionary(dict_text);
    std::vector<std::string> plain;
    for (const auto& entry : dict) {
      const std::string& w = entry.first;
      if (w.size() < 5 || w.size() > 9) continue;
      bool letters = true;
      for (char c : w) letters = letters && c >= 'a' && c <= 'z';
      if (letters) plain.push_back(w);
    }
    // 8,100 contacts need 203 surnames; 300 cities.
    const size_t stride = plain.size() / 600;
    for (size_t i = 0; i < 600 && stride > 0; ++i)
      (i % 2 == 0 ? surnames : cities).push_back(plain[i * stride]);
    if (surnames.size() < 205) {
      error = "too few dictionary words";
      return;
    }
    std::string lexicon;
    if (!en_resources::lexicon(dict, &lexicon, &error)) return;
    char tmpl[] = "/tmp/grammar_change_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
      error = "no temporary directory";
      return;
    }
    dir = tmpl;
    if (!wfst_writer::WfstWriter::WriteFile(dir + "/lexicon.bin", lexicon) ||
        !wfst_writer::WfstWriter::WriteFile(dir + "/oxa.cfg", en_resources::oxa_cfg(3, true)))
      error = "cannot write " + dir;
  }
  ~Inputs() {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
  // Contact i: first name i mod 40 and surname i div 40.
  std::string contact(int i) const {
    return std::string(kFirstNames[i % kFirstCount]) + " " + surnames[size_t(i / kFirstCount)];
  }
  std::vector<std::string> contacts(int from, int count) const {
    std::vector<std::string> c;
    for (int i = from; i < from + count; ++i) c.push_back(contact(i));
    return c;
  }
};

const Inputs& inputs() {
  static const Inputs in;
  return in;
}

std::string grammar_text(const std::vector<std::string>& contacts) {
  return GrammarTextWriter()
      .header()
      .net_block({{0, 1, "call"},
                  {1, 4, "<contact>"},
                  {1, 2, "<contact>"},
                  {2, 3, "on"},
                  {3, 4, "mobile"},
                  {0, 5, "navigate"},
                  {5, 6, "to"},
                  {6, 4, "<city>"}})
      .slot("contact", contacts)
      .slot("city", inputs().cities)
      .text();
}

std::string update_text(const std::vector<std::string>& contacts) {
  std::string t;
  for (const std::string& c : contacts) t += (t.empty() ? "" : "|") + c;
  return t + ";";
}

OxaResSet key(const char* type, int id) {
  OxaResSet k{};
  k.nResID = id;
  std::strncpy(k.szResType, type, sizeof k.szResType - 1);
  return k;
}

// An engine with the acoustic model and the lexicon loaded.
struct Engine {
  void* handle = nullptr;
  OxaInterface* oxa = nullptr;
  OxaResSet model = key("MLP_XN", 1), lexicon = key("WFST", 2), grammar = key("FSA", 3);
  bool ok = false;
  Engine() {
    if (wOxaInitialize(&handle, inputs().dir.c_str()) != 0) return;
    oxa = static_cast<OxaInterface*>(handle);
    const std::string am = OXA_EN_MODEL;
    const std::string lex = inputs().dir + "/lexicon.bin";
    ok = oxa->wOxaResourceAdd(model, am.c_str(), "FromFile", 0, uint32_t(read_file(am).size()),
                              nullptr, 0, 0) == 0 &&
         oxa->wOxaResourceAdd(lexicon, lex.c_str(), "FromFile", 0, uint32_t(read_file(lex).size()),
                              nullptr, 0, 0) == 0;
  }
  ~Engine() {
    if (oxa == nullptr) return;
    oxa->wOxaResourceDelete(grammar);
    oxa->wOxaResourceDelete(lexicon);
    oxa->wOxaResourceDelete(model);
    wOxaUninitialize(handle);
  }
  int add_grammar(const std::string& text) {
    return oxa->wOxaResourceAdd(grammar, text.data(), "FromMemory", 0, uint32_t(text.size()),
                                &lexicon, 1, 0);
  }
};

using Clock = std::chrono::steady_clock;

void BM_EngineCompile(benchmark::State& state) {
  if (!inputs().error.empty()) return state.SkipWithError(inputs().error.c_str());
  Engine e;
  if (!e.ok) return state.SkipWithError("the engine failed");
  const std::string text = grammar_text(inputs().contacts(0, int(state.range(0))));
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    if (e.add_grammar(text) != 0) return state.SkipWithError("the compile failed");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    e.oxa->wOxaResourceDelete(e.grammar);
  }
  state.counters["entries"] = double(state.range(0));
}

void BM_EngineUpdate100(benchmark::State& state) {
  if (!inputs().error.empty()) return state.SkipWithError(inputs().error.c_str());
  Engine e;
  if (!e.ok) return state.SkipWithError("the engine failed");
  const int n = int(state.range(0));
  const std::string text = grammar_text(inputs().contacts(0, n));
  const std::string added = update_text(inputs().contacts(n, 100));
  for (auto _ : state) {
    if (e.add_grammar(text) != 0 ||
        e.oxa->wOxaResourceSetParameter(e.grammar, "slot_name", "contact") != 0)
      return state.SkipWithError("the compile failed");
    const Clock::time_point t0 = Clock::now();
    if (e.oxa->wOxaResourceUpdate(e.grammar, added.data(), 0, uint32_t(added.size()),
                                  "FromMemory") != 0)
      return state.SkipWithError("the update failed");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    e.oxa->wOxaResourceDelete(e.grammar);
  }
  state.counters["entries"] = double(n);
}

// The replacement's call while a session listens on the old grammar, and
// the stop that frees the old grammar.
void BM_EngineReplaceWhileListening(benchmark::State& state) {
  if (!inputs().error.empty()) return state.SkipWithError(inputs().error.c_str());
  Engine e;
  if (!e.ok) return state.SkipWithError("the engine failed");
  const int n = int(state.range(0));
  // Two lists: one contact removed, another added.
  const std::string texts[2] = {grammar_text(inputs().contacts(0, n)),
                                grammar_text(inputs().contacts(1, n))};
  if (e.add_grammar(texts[0]) != 0) return state.SkipWithError("the compile failed");
  OxaInstBase* session = nullptr;
  if (e.oxa->wOxaCreate(&session) != 0) return state.SkipWithError("no session");
  const OxaResSet set[3] = {e.model, e.lexicon, e.grammar};
  int next = 1;
  for (auto _ : state) {
    if (session->wOxaStart(set, 3) != 0) return state.SkipWithError("the start failed");
    const std::string& text = texts[next];
    next = 1 - next;
    const Clock::time_point t0 = Clock::now();
    if (e.oxa->wOxaResourceUpdate(e.grammar, text.data(), 0, uint32_t(text.size()),
                                  "ReplaceFromMemory") != 0)
      return state.SkipWithError("the replacement failed");
    const Clock::time_point t1 = Clock::now();
    session->wOxaStop();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  e.oxa->wOxaDestroy(session);
  state.counters["entries"] = double(n);
}

#define OXA_SIZES ->Arg(500)->Arg(2000)->Arg(8000)->UseManualTime()->Unit(benchmark::kMillisecond)
BENCHMARK(BM_EngineCompile) OXA_SIZES;
BENCHMARK(BM_EngineUpdate100) OXA_SIZES;
BENCHMARK(BM_EngineReplaceWhileListening) OXA_SIZES;

#ifdef OXA_POCKETSPHINX_MODEL
std::string jsgf(const std::vector<std::string>& contacts) {
  std::string t =
      "#JSGF V1.0;\ngrammar phone;\n"
      "public <command> = call <contact> [on mobile] | navigate to <city>;\n"
      "<contact> = ";
  for (size_t i = 0; i < contacts.size(); ++i) t += (i > 0 ? " | " : "") + contacts[i];
  t += ";\n<city> = ";
  for (size_t i = 0; i < inputs().cities.size(); ++i)
    t += (i > 0 ? " | " : "") + inputs().cities[i];
  return t + ";\n";
}

void BM_PocketSphinxGrammarLoad(benchmark::State& state) {
  if (!inputs().error.empty()) return state.SkipWithError(inputs().error.c_str());
  cmd_ln_t* cfg = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", OXA_POCKETSPHINX_MODEL, "-dict",
                              OXA_POCKETSPHINX_DICT, "-logfn", "/dev/null", nullptr);
  if (cfg == nullptr) return state.SkipWithError("PocketSphinx failed");
  ps_decoder_t* ps = ps_init(cfg);
  cmd_ln_free_r(cfg);
  if (ps == nullptr) return state.SkipWithError("PocketSphinx failed");
  const std::string texts[2] = {jsgf(inputs().contacts(0, int(state.range(0)))),
                                jsgf(inputs().contacts(1, int(state.range(0))))};
  int i = 0;
  for (auto _ : state) {
    // A new name each time: PocketSphinx keeps every search it was given.
    const std::string name = "g" + std::to_string(i);
    const Clock::time_point t0 = Clock::now();
    if (ps_set_jsgf_string(ps, name.c_str(), texts[i % 2].c_str()) != 0 ||
        ps_set_search(ps, name.c_str()) != 0) {
      ps_free(ps);
      return state.SkipWithError("PocketSphinx refused the grammar");
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    ++i;
  }
  ps_free(ps);
  state.counters["entries"] = double(state.range(0));
}
BENCHMARK(BM_PocketSphinxGrammarLoad) OXA_SIZES;
#endif

}  // namespace
