// Slot updates and saved grammar networks: time to add 10, 100 and 1,000
// words to a slot of a 5,000-word grammar; network size over 20 successive
// updates (counters: nodes and arcs per added word); loading a saved network
// against compiling the same grammar.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "fsa/fsa_net.h"
#include "fsa/fsa_res_loader.h"
#include "fsa_writer/grammar_text_writer.h"
#include "fsa_writer/lexicon_fixture.h"

namespace {

const int kSlotWords = 5000;
const int kSpareWords = 2000;  // lexicon words the updates add
// Every net that Fixture::net() makes gets this same digest, so the net that saves an image and
// the nets that load it agree on it.
const char kDigest[] = "0123456789abcdef0123456789abcdef";
const char* const kPhones[] = {"aa", "bb", "cc", "dd", "ee", "ff", "gg", "hh"};
const int kPhoneCount = 8;

// Every triphone of the phone set, so the lookups succeed.
std::string triphone_list() {
  // Single phones come first, then 8 x 8 x 8 = 512 triphones such as "aa-bb+cc"; with "-", "sil"
  // and "blank" the list has 523 lines.
  std::string t = "-\nsil\n";
  for (int p = 0; p < kPhoneCount; ++p) t += std::string(kPhones[p]) + "\n";
  t += "blank\n";
  for (int l = 0; l < kPhoneCount; ++l)
    for (int c = 0; c < kPhoneCount; ++c)
      for (int r = 0; r < kPhoneCount; ++r)
        t += std::string(kPhones[l]) + "-" + kPhones[c] + "+" + kPhones[r] + "\n";
  return t;
}

// Pronunciation of word i: 3 to 6 phones from the digits of a number made from i.
std::string pronunciation(int i) {
  std::string p;
  // Word 1 gives v = 7932 and n = 4; the base-8 digits from the lowest are 4, 7, 3, 7, so the
  // result is " ee hh dd hh". The leading space lets the caller append it straight to the word.
  // The largest i, 6999, gives about 55 million, well within an int.
  int v = i * 7919 + 13;
  const int n = 3 + i % 4;
  for (int k = 0; k < n; ++k, v /= kPhoneCount) p += std::string(" ") + kPhones[v % kPhoneCount];
  return p;
}

// Shared input of all the benchmarks here. The lexicon covers the slot words and the spare words
// alike, so an update adds words that already have a pronunciation, while the grammar itself
// starts with the slot words only.
struct Fixture {
  Fixture() {
    std::string words = "-\n<s>\n</s>\nopen\nplease\n";
    const std::vector<std::string> all = letter_words(kSlotWords + kSpareWords);
    for (int i = 0; i < kSlotWords + kSpareWords; ++i) words += all[i] + pronunciation(i) + "\n";
    words += "open aa bb cc\nplease dd ee ff\n";
    std::string err;
    lex = make_lexicon(triphone_list(), words, &err);
    slot.assign(all.begin(), all.begin() + kSlotWords);
    spare.assign(all.begin() + kSlotWords, all.end());
    grammar = GrammarTextWriter()
                  .header()
                  .net_block({{0, 1, "open"}, {1, 2, "<name>"}, {2, 3, "please"}, {1, 3, "<name>"}})
                  .slot("name", slot)
                  .text();
  }
  // Makes an empty net ready to be compiled or loaded. It is handed raw pointers into lex, so the
  // Fixture must outlive it; the static one in fixture() does.
  std::unique_ptr<FsaNet> net() const {
    std::unique_ptr<FsaNet> n(new FsaNet);
    n->setRes(lex->words.get(), lex->triphones.get(), nullptr);
    n->setDependencyDigest(kDigest);
    return n;
  }
  std::unique_ptr<FsaNet> compiled() const {
    std::unique_ptr<FsaNet> n = net();
    Fsa_res_loader parser;
    FSA_LANGUAGE_TYPE language = FSA_LANGUAGE_NONE;
    parser.parseFsaFile(grammar.data(), grammar.size(), language);
    n->buildFsaNet(parser, language);
    return n;
  }
  std::unique_ptr<LexiconFixture> lex;
  std::vector<std::string> slot, spare;
  std::string grammar;
};

// Built on the first call and shared afterwards; the benchmarks call it before their timed loops,
// so making the 7,000-word lexicon is not measured.
const Fixture& fixture() {
  static Fixture f;
  return f;
}

// The buffer is sized from get_fsa_res_size() before saveRes fills it, so the net must not change
// between the two calls.
std::string image_of(FsaNet& n) {
  std::string image(static_cast<size_t>(n.get_fsa_res_size()), '\0');
  int written = 0;
  n.saveRes(&image[0], static_cast<int>(image.size()), written);
  return image;
}

void BM_UpdateSlot(benchmark::State& state) {
  const Fixture& f = fixture();
  const int count = static_cast<int>(state.range(0));
  const std::string text =
      update_list_text(std::vector<std::string>(f.spare.begin(), f.spare.begin() + count));
  std::unique_ptr<FsaNet> base = f.compiled();
  const std::string image = image_of(*base);
  for (auto _ : state) {
    // An update changes the net, so each pass reloads the 5,000-word image with the clock stopped;
    // otherwise later passes would update an ever larger network.
    state.PauseTiming();
    std::unique_ptr<FsaNet> n = f.net();
    n->buildFsaNetFromSaveRes(image.data(), image.size());
    // Must name the slot as the grammar does, and is set before updateRes runs.
    n->set_ResParam("slot_name", "name");
    state.ResumeTiming();
    benchmark::DoNotOptimize(n->updateRes(text.data(), static_cast<int>(text.size())));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_UpdateSlot)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// 20 updates of 50 words each; the counters give the network's growth per
// added word over the first and the last ten updates.
void BM_SuccessiveUpdates(benchmark::State& state) {
  const Fixture& f = fixture();
  const std::string image = image_of(*f.compiled());
  double firstNodes = 0, lastNodes = 0, firstArcs = 0, lastArcs = 0;
  for (auto _ : state) {
    std::unique_ptr<FsaNet> n = f.net();
    n->buildFsaNetFromSaveRes(image.data(), image.size());
    n->set_ResParam("slot_name", "name");
    // Entry 0 is the size before any update and entry u the size after u updates, which makes 21
    // entries.
    std::vector<int32_t> nodes(1, n->fsaRes()->nodeCount), arcs(1, n->fsaRes()->arcCount);
    for (int u = 0; u < 20; ++u) {
      // Each update takes the next 50 spare words, so none repeats a position: update 3 uses 150
      // to 199, and all 20 use 1,000 of the 2,000.
      const std::string text = update_list_text(
          std::vector<std::string>(f.spare.begin() + u * 50, f.spare.begin() + (u + 1) * 50));
      n->updateRes(text.data(), static_cast<int>(text.size()));
      nodes.push_back(n->fsaRes()->nodeCount);
      arcs.push_back(n->fsaRes()->arcCount);
    }
    // Ten updates of 50 words are 500 words; a growth of 1,250 nodes would give 2.5 per word.
    firstNodes = (nodes[10] - nodes[0]) / 500.0;
    lastNodes = (nodes[20] - nodes[10]) / 500.0;
    firstArcs = (arcs[10] - arcs[0]) / 500.0;
    lastArcs = (arcs[20] - arcs[10]) / 500.0;
  }
  state.counters["nodes_per_word_1_10"] = firstNodes;
  state.counters["nodes_per_word_11_20"] = lastNodes;
  state.counters["arcs_per_word_1_10"] = firstArcs;
  state.counters["arcs_per_word_11_20"] = lastArcs;
}
BENCHMARK(BM_SuccessiveUpdates)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CompileGrammar(benchmark::State& state) {
  const Fixture& f = fixture();
  // Covers parsing, building and freeing the net, since the temporary dies at the end of the
  // statement.
  for (auto _ : state) benchmark::DoNotOptimize(f.compiled().get());
}
BENCHMARK(BM_CompileGrammar)->Unit(benchmark::kMillisecond);

// The counterpart of BM_CompileGrammar: both start from a new net of the same fixture, and this
// one fills it from the image instead of from the text.
void BM_LoadSavedNetwork(benchmark::State& state) {
  const Fixture& f = fixture();
  const std::string image = image_of(*f.compiled());
  for (auto _ : state) {
    std::unique_ptr<FsaNet> n = f.net();
    benchmark::DoNotOptimize(n->buildFsaNetFromSaveRes(image.data(), image.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image.size());
}
BENCHMARK(BM_LoadSavedNetwork)->Unit(benchmark::kMillisecond);

}  // namespace
