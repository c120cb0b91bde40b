// Phone-level and triphone-level stages of the grammar compile alone, on
// merged word networks made directly: one slot of 100 to 5,000 words, and 1
// to 128 slots of 100 words in a row, between the words "a" and "b".
// Counters: phone_nodes (after expansion), triphone_nodes, triphone_arcs.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fsa/fsa_net.h"
#include "fsa_writer/lexicon_fixture.h"
#include "util/fix_element_mem_pool.h"

namespace {

// Pronunciations below draw only on the nine phones of kPhoneNames; "-", "sil" and "blank" are in
// the phone list but in no word.
const char kPhones[] = "-\nsil\naa\nbb\nss\niy\nzz\nkk\nee\noo\nuu\nblank\n";
const char* const kPhoneNames[] = {"aa", "bb", "ss", "iy", "zz", "kk", "ee", "oo", "uu"};

// Words "w<i>" with two or three phones each, from the digits of i.
const LexiconFixture& lexicon(int count) {
  // Kept for the whole run, because the library may call a benchmark several times while it
  // settles the iteration count. Entries are never erased, so the returned reference stays valid.
  static std::map<int, std::unique_ptr<LexiconFixture>> cache;
  std::unique_ptr<LexiconFixture>& slot = cache[count];
  if (!slot) {
    std::string list = "<eps>\n<s>\n</s>\n-\na aa\nb bb\n";
    for (int i = 0; i < count; ++i) {
      list += "w" + std::to_string(i);
      const int phones = 2 + i % 2;
      // Takes base-9 digits of i, lowest first: w11 is odd and gets three phones, digits 2, 1, 0,
      // so "ss bb aa". Words can sound alike: w0 and w162 are both "aa aa".
      for (int k = 0, v = i; k < phones; ++k, v /= 9) list += std::string(" ") + kPhoneNames[v % 9];
      list += "\n";
    }
    std::string err;
    slot = make_lexicon(kPhones, list, &err);
  }
  return *slot;
}

// Arcs are allocated from the pool and linked into the nodes, so the pool has to live as long as
// the nodes are read. The node vector must already cover both ends of an arc when arc() is called.
struct WordNet {
  std::unique_ptr<FixElementMemPool<tagFsaWordNetArc>> pool;
  std::vector<tagFsaWordNetNode> nodes;
  void arc(int from, int to, int32_t word, uint8_t wordEnd, uint8_t slot) {
    tagFsaWordNetArc* a = pool->Malloc();
    *a = tagFsaWordNetArc();
    a->inWordId = a->outWordId = word;
    a->from = from;
    a->to = to;
    a->wordEnd = wordEnd;
    a->slotIndex = slot;
    linkWordArc(nodes, a);
  }
};

// 0 -a-> 1 -slot 0-> 2 ... -slot n-1-> n+1 -b-> n+2 -</s>-> n+3.
void make_net(const LexiconFixture& lex, int slots, int words, WordNet* net) {
  net->pool.reset(new FixElementMemPool<tagFsaWordNetArc>(512, 1, 1));
  // Two slots, for example, need six nodes: 0 to 1 for "a", 1 to 3 for the slots, 4 after "b" and
  // 5 after "</s>".
  net->nodes.assign(static_cast<size_t>(slots) + 4, tagFsaWordNetNode());
  auto id = [&lex](const std::string& w) { return lex.words->get(w.data(), w.size()); };
  // Words outside a slot carry 255 as slot index; the slots here number at most 128, so their
  // indexes end at 127 and cannot collide with it.
  net->arc(0, 1, id("a"), 1, 255);
  for (int s = 0; s < slots; ++s)
    for (int i = 0; i < words; ++i)
      net->arc(1 + s, 2 + s, id("w" + std::to_string(s * words + i)), 1, static_cast<uint8_t>(s));
  net->arc(slots + 1, slots + 2, id("b"), 1, 255);
  net->arc(slots + 2, slots + 3, id("</s>"), 0, 255);
}

void run(benchmark::State& state, int slots, int words) {
  const LexiconFixture& lex = lexicon(slots * words);
  const int32_t eps = lex.words->get("-", 1), start = lex.words->get("<s>", 3);
  int64_t phoneNodes = 0, triNodes = 0, triArcs = 0;
  for (auto _ : state) {
    // Building the word net and the FsaNet is left out of the time; every pass gets fresh ones, so
    // the stages never run on an already expanded network.
    state.PauseTiming();
    WordNet wn;
    make_net(lex, slots, words, &wn);
    std::unique_ptr<FsaNet> net(new FsaNet);
    net->setRes(lex.words.get(), lex.triphones.get(), nullptr);
    std::vector<tagFsaPhoneNetNode> phones;
    std::vector<PhoneArcSet> inArcs;
    state.ResumeTiming();
    net->expandWordLevelNet2PhoneLevelNet(eps, net->silPhoneId(), wn.nodes, phones, inArcs);
    // Read before mergePhoneLevelNet, so the counter shows the size that the merge has to work on.
    phoneNodes = static_cast<int64_t>(phones.size());
    net->mergePhoneLevelNet(phones, inArcs);
    net->get_phonenet_info();
    if (net->expandPhoneLevelNet2TriphLevelNet(start) != 0) state.SkipWithError("triphone stage");
    net->getTriphoneNetOutArc_finalNodeCount();
    triNodes = net->fsaRes()->nodeCount;
    triArcs = net->fsaRes()->arcCount;
    // Freeing the FsaNet is kept out of the measured time.
    state.PauseTiming();
    net.reset();
    state.ResumeTiming();
  }
  // The values come from the last pass; each pass builds the same network, so one is enough.
  state.counters["phone_nodes"] = static_cast<double>(phoneNodes);
  state.counters["triphone_nodes"] = static_cast<double>(triNodes);
  state.counters["triphone_arcs"] = static_cast<double>(triArcs);
}

void BM_PhoneTriphoneOneSlot(benchmark::State& state) {
  run(state, 1, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_PhoneTriphoneOneSlot)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_PhoneTriphoneSlots(benchmark::State& state) {
  run(state, static_cast<int>(state.range(0)), 100);
}
BENCHMARK(BM_PhoneTriphoneSlots)->RangeMultiplier(4)->Range(1, 128)->Unit(benchmark::kMillisecond);

}  // namespace
