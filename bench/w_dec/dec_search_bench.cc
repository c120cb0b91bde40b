// Decoder search speed per 10 ms frame (9,004 scores, 3 states per arc) on
// networks made at run time, word loops over a lexicon tree of about 10^5
// and 10^6 arcs, and on a compiled grammar with a 5,000-word slot, at beams
// 10/15/20/25 and histogram limits 1000/3000/6000. Then what follows the
// search: the lattice of a 5 s utterance (generation plus epsilon removal)
// against the lattice beam, the slot composition of a word list on grammars
// of growing ambiguity, and the frame cost of the composite decoders
// against their members.
//
// Counters per frame: frame_us (search time), nodes and arcs (active after
// the frame), paths (path records made); per run: pool_kib (the pools' and
// node chunks' memory at the end, which is their peak: pools keep their
// blocks between utterances) and cap_hits (tokens dropped for want of a
// node record plus arc exits beyond the per-frame limit).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dec_composite.h"
#include "fsa/dec_fsa_mgr.h"
#include "fsa/fsa_net.h"
#include "fsa/fsa_res_loader.h"
#include "fsa_writer/grammar_text_writer.h"
#include "fsa_writer/lexicon_fixture.h"
#include "lat_gen.h"
#include "log/log_destination.h"
#include "w_dec_decoder.h"
#include "wfst/tri_phone2_state_id_map.h"
#include "wfst/triphone_syms.h"
#include "wfst/wfst_net.h"
#include "wfst/word_syms_res.h"
#include "wfst_writer/wfst_writer.h"

namespace {

using VELM_OXA::tagArc;
using VELM_OXA::tagPath;
using VELM_OXA::wDecDecoder;

const int kDim = 9004;
const int kStates = 3;
const int kTriphones = 3000;  // 3 x 3000 outputs, the last one (9003) silence
const int kFrames = 300;

void add(std::vector<tagDecResSet>& list, void* res, const char* type) {
  tagDecResSet e;
  std::memset(&e, 0, sizeof e);
  e.pRes = res;
  std::strncpy(e.szResType, type, sizeof e.szResType - 1);
  list.push_back(e);
}

// A word loop: the start node's lexicon tree (first triphones from a set of
// 300, the rest from all 3000, 3 to 6 per word; words sharing a prefix share
// its arcs), each word's last arc carrying the word and its cost into the
// word-end node, which returns to the start by an epsilon arc. The path
// that the scores favour follows random words.
struct LoopNet {
  std::unique_ptr<WfstNet> net;
  std::vector<std::vector<int>> words;  // triphone sequences
  int64_t arcs = 0;
};

std::unique_ptr<LoopNet> loop_net(int64_t targetArcs) {
  std::unique_ptr<LoopNet> out(new LoopNet);
  std::mt19937 rng(static_cast<uint32_t>(targetArcs));
  wfst_writer::Network n;
  // Trie nodes: children by triphone; node 1 is the word end.
  std::vector<std::map<int, int>> kids(2);
  std::vector<std::vector<wfst_writer::NetArc>> arcs(2);
  int64_t count = 1;
  int wordId = 3;
  while (count < targetArcs) {
    const int len = 3 + static_cast<int>(rng() % 4);
    std::vector<int> w;
    w.push_back(1 + static_cast<int>(rng() % 300));
    for (int k = 1; k < len; ++k) w.push_back(1 + static_cast<int>(rng() % kTriphones));
    int at = 0;
    for (int k = 0; k + 1 < len; ++k) {
      auto it = kids[static_cast<size_t>(at)].find(w[static_cast<size_t>(k)]);
      if (it == kids[static_cast<size_t>(at)].end()) {
        const int next = static_cast<int>(kids.size());
        kids.emplace_back();
        arcs.emplace_back();
        kids[static_cast<size_t>(at)][w[static_cast<size_t>(k)]] = next;
        wfst_writer::NetArc a;
        a.next = static_cast<uint32_t>(next);
        a.input = static_cast<uint32_t>(w[static_cast<size_t>(k)]);
        arcs[static_cast<size_t>(at)].push_back(a);
        ++count;
        at = next;
      } else {
        at = it->second;
      }
    }
    wfst_writer::NetArc last;
    last.next = 1;
    last.input = static_cast<uint32_t>(w.back());
    last.output = static_cast<uint32_t>(wordId++ % 500000);
    last.weight = static_cast<uint16_t>(rng() % (8 * 256));
    arcs[static_cast<size_t>(at)].push_back(last);
    ++count;
    out->words.push_back(w);
  }
  n.nodes.resize(kids.size());
  for (size_t v = 0; v < kids.size(); ++v) {
    std::vector<wfst_writer::NetArc>& a = arcs[v];
    std::stable_sort(a.begin(), a.end(),
                     [](const wfst_writer::NetArc& x, const wfst_writer::NetArc& y) {
                       return x.weight < y.weight;
                     });
    n.nodes[v].firstArc = static_cast<uint32_t>(n.arcs.size());
    n.nodes[v].emitting = static_cast<uint16_t>(a.size());
    n.arcs.insert(n.arcs.end(), a.begin(), a.end());
    if (v == 1) {  // the word end: back to the start, one level up
      wfst_writer::NetArc back;
      back.weight = 2 * 256;
      n.arcs.push_back(back);
      n.nodes[v].epsilon = 1;
      n.nodes[v].level = 1;
    }
  }
  n.maxLevel = 1;
  n.finals.push_back(1);
  out->arcs = static_cast<int64_t>(n.arcs.size());
  const std::string bytes = wfst_writer::WfstWriter::NetworkPlain(n);
  char* buf = new char[bytes.size()];
  std::memcpy(buf, bytes.data(), bytes.size());
  out->net.reset(new WfstNet);
  if (out->net->attach(buf, bytes.size()) != 0) return nullptr;
  return out;
}

// Peaked scores along a triphone sequence: the favoured state's output near
// 0 for 1 to 3 frames, a few dozen other outputs one to three units below
// it, everything else four to eight units below (close enough that wide
// beams keep thousands of arcs and the histogram limit decides).
void add_frames(const std::vector<int>& triphones, size_t limit, std::mt19937& rng,
                std::vector<std::vector<int16_t>>* frames, int competitors = 40) {
  for (int t : triphones) {
    for (int j = 0; j < kStates; ++j) {
      const int hold = 1 + static_cast<int>(rng() % 3);
      for (int h = 0; h < hold && frames->size() < limit; ++h) {
        std::vector<int16_t> f(kDim);
        for (int16_t& v : f) v = static_cast<int16_t>(-1024 - static_cast<int>(rng() % 1024));
        for (int k = 0; k < competitors; ++k)
          f[rng() % (kDim - 1)] = static_cast<int16_t>(-256 - static_cast<int>(rng() % 512));
        f[static_cast<size_t>((t - 1) * kStates + j)] = static_cast<int16_t>(rng() % 128);
        frames->push_back(f);
      }
    }
  }
}

// kFrames frames along random words of the first `favoured`.
std::vector<std::vector<int16_t>> word_frames(const std::vector<std::vector<int>>& words,
                                              size_t favoured, std::mt19937& rng) {
  std::vector<std::vector<int16_t>> frames;
  while (frames.size() < static_cast<size_t>(kFrames))
    add_frames(words[rng() % favoured], kFrames, rng, &frames);
  return frames;
}

struct Stats {
  double frameUs = 0, nodes = 0, arcs = 0, paths = 0, poolKib = 0, capHits = 0;
};

template <class T>
double pool_kib(const wDecDecoder<T>& d) {
  return (d.pathPool->block_count() * 4096.0 * sizeof(tagPath) +
          d.scorePool->block_count() * 4096.0 * sizeof(VELM_OXA::path_score_acscore) +
          d.arcPool->block_count() * 4096.0 * sizeof(tagArc) +
          static_cast<double>(d.nodePool->bytes())) /
         1024.0;
}

// One utterance: the frames, the final pass, a reset.
template <class T>
void utterance(wDecDecoder<T>& dec, const std::vector<std::vector<int16_t>>& frames, Stats* s) {
  double nodes = 0, arcs = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (const std::vector<int16_t>& f : frames) {
    dec.wDecProcessFrame(f.data(), false);
    nodes += dec.nActiveNodes;
    arcs += dec.nActiveArcs;
  }
  dec.wDecProcessFrame(nullptr, true);
  const double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  const double n = static_cast<double>(frames.size());
  s->frameUs += us / n;
  s->nodes += nodes / n;
  s->arcs += arcs / n;
  s->paths += static_cast<double>(dec.nPathRecords) / n;
  s->capHits += static_cast<double>(dec.nDroppedTokens + dec.nFrameArcsCapHits);
  dec.wDecReset();
}

template <class T>
void run(benchmark::State& state, wDecDecoder<T>& dec, std::vector<tagDecResSet>& entries,
         CFG_OXA_DEC cfg, const std::vector<std::vector<int16_t>>& frames) {
  cfg.BeamThreshold = static_cast<int32_t>(state.range(1));
  cfg.HistogramThreshold = static_cast<int32_t>(state.range(2));
  if (dec.wDecStart(entries.data(), static_cast<int>(entries.size()), 0, &cfg) != 0) {
    state.SkipWithError("start refused");
    return;
  }
  Stats s;
  utterance(dec, frames, &s);  // warm-up
  s = Stats();
  int64_t runs = 0;
  for (auto _ : state) {
    utterance(dec, frames, &s);
    ++runs;
  }
  const double r = runs > 0 ? static_cast<double>(runs) : 1.0;
  state.counters["frame_us"] = s.frameUs / r;
  state.counters["nodes"] = s.nodes / r;
  state.counters["arcs"] = s.arcs / r;
  state.counters["paths"] = s.paths / r;
  state.counters["cap_hits"] = s.capHits / r;
  state.counters["pool_kib"] = pool_kib(dec);
  dec.wDecStop();
}

TriPhone2StateIdMap& state_map() {
  static TriPhone2StateIdMap map;
  if (map.stateUnits.empty()) {
    for (int i = 0; i < kTriphones * kStates; ++i) map.stateUnits.push_back(i);
    map.stateUnitCount = map.stateUnits.size();
  }
  return map;
}

CFG_OXA_DEC config() {
  CFG_OXA_DEC c;
  c.state_count = kStates;
  c.nDimSplitStep = kDim;
  return c;
}

// The start list of a loop network (empty word and triphone tables).
std::vector<tagDecResSet> loop_entries(LoopNet& net) {
  static TriphoneSyms tri;
  static WordSymsRes words;
  std::vector<tagDecResSet> entries;
  add(entries, net.net.get(), "WFST_NET");
  add(entries, &state_map(), "RES_MAP");
  add(entries, &words, "WORDSYMS");
  add(entries, &tri, "TRIPHONESYMS");
  return entries;
}

void BM_NetworkSearch(benchmark::State& state) {
  static std::map<int64_t, std::unique_ptr<LoopNet>> nets;
  std::unique_ptr<LoopNet>& net = nets[state.range(0)];
  if (!net) net = loop_net(state.range(0));
  std::vector<tagDecResSet> entries = loop_entries(*net);
  std::mt19937 rng(99);
  const std::vector<std::vector<int16_t>> frames = word_frames(net->words, 2000, rng);
  wDecDecoder<WfstNet> dec;
  run(state, dec, entries, config(), frames);
  state.counters["net_arcs"] = static_cast<double>(net->arcs);
}

void grid(benchmark::internal::Benchmark* b, const std::vector<int64_t>& sizes) {
  for (int64_t size : sizes)
    for (int64_t beam : {10, 15, 20, 25})
      for (int64_t hist : {1000, 3000, 6000}) b->Args({size, beam, hist});
}

BENCHMARK(BM_NetworkSearch)
    ->Apply([](benchmark::internal::Benchmark* b) {
      grid(b, {100000, 1000000});
    })
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

// A grammar: "a" <slot of 5,000 words> "b", over a lexicon of letter words
// with two or three phones each of 30 phones.
struct SlotGrammar {
  std::unique_ptr<LexiconFixture> lex;
  FsaNet net;
  DecFsaNetMgr mgr;
  TriPhone2StateIdMap map;
  std::vector<std::vector<int>> words;  // triphone sequences of the slot's words
};

std::unique_ptr<SlotGrammar> slot_grammar() {
  std::unique_ptr<SlotGrammar> g(new SlotGrammar);
  std::string phones = "-\nsil\n";
  for (int p = 0; p < 30; ++p) phones += "sil-p" + std::to_string(p) + "+sil\n";
  const std::vector<std::string> letters = letter_words(5000);
  std::string list = "-\n<s>\n</s>\na p0\nb p1\n";
  std::mt19937 rng(5000);
  for (const std::string& w : letters) {
    list += w;
    std::vector<int> tri;
    const int len = 2 + static_cast<int>(rng() % 2);
    for (int k = 0; k < len; ++k) {
      const int p = static_cast<int>(rng() % 30);
      list += " p" + std::to_string(p);
      tri.push_back(2 + p);  // line ids: "sil" 1, then the phones
    }
    list += "\n";
    g->words.push_back(tri);
  }
  std::string err;
  g->lex = make_lexicon(phones, list, &err);
  if (!g->lex) return nullptr;
  std::vector<GrammarNetLine> lines = {{0, 1, "a"}, {1, 2, "<s0>"}, {2, 3, "b"}};
  GrammarTextWriter text;
  text.header().net_block(lines).slot("s0", letters);
  Fsa_res_loader parser;
  FSA_LANGUAGE_TYPE language = FSA_LANGUAGE_NONE;
  if (parser.parseFsaFile(text.text().data(), text.text().size(), language) != 0) return nullptr;
  g->net.setRes(g->lex->words.get(), g->lex->triphones.get(), nullptr);
  if (g->net.buildFsaNet(parser, language) != 0) return nullptr;
  tagDecResSet e;
  std::memset(&e, 0, sizeof e);
  e.pRes = g->net.getInnerRes();
  if (g->mgr.set_FsaMgr_res(&e, 1) != 0) return nullptr;
  for (int i = 0; i < 32 * kStates; ++i) g->map.stateUnits.push_back(i);
  g->map.stateUnitCount = g->map.stateUnits.size();
  return g;
}

void BM_GrammarSearch(benchmark::State& state) {
  static std::unique_ptr<SlotGrammar> g = slot_grammar();
  if (!g) {
    state.SkipWithError("grammar did not compile");
    return;
  }
  std::vector<tagDecResSet> entries;
  add(entries, &g->mgr, "FSA_NET");
  add(entries, &g->map, "RES_MAP");
  add(entries, g->lex->words.get(), "WORDSYMS");
  add(entries, g->lex->triphones.get(), "TRIPHONESYMS");
  // One sentence: "a", a word of the slot, "b".
  std::mt19937 rng(7);
  std::vector<int> sentence = {2};
  const std::vector<int>& w = g->words[rng() % g->words.size()];
  sentence.insert(sentence.end(), w.begin(), w.end());
  sentence.push_back(3);
  std::vector<std::vector<int16_t>> frames;
  add_frames(sentence, kFrames, rng, &frames);
  CFG_OXA_DEC c = config();
  c.decoderNetType = "fsa";
  wDecDecoder<DecFsaNetMgr> dec;
  run(state, dec, entries, c, frames);
  state.counters["net_arcs"] =
      static_cast<double>(static_cast<const FsaRes*>(g->net.getInnerRes())->arcCount);
}

BENCHMARK(BM_GrammarSearch)
    ->Apply([](benchmark::internal::Benchmark* b) { grid(b, {5000}); })
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

// --- Lattices ---

// The 10^5-arc loop decoded over 500 frames (5 s) at the default beam, with
// range(1) competing outputs close to the favoured one in each frame; then
// per iteration the lattice of the final path at LatticeBeamThreshold =
// range(0) / 10 and its epsilon removal, in storage kept between runs.
void BM_LatticeAndEpsilonRemoval(benchmark::State& state) {
  static std::unique_ptr<LoopNet> net = loop_net(100000);
  std::vector<tagDecResSet> entries = loop_entries(*net);
  std::mt19937 rng(99);
  std::vector<std::vector<int16_t>> frames;
  while (frames.size() < 500)
    add_frames(net->words[rng() % 2000], 500, rng, &frames, static_cast<int>(state.range(1)));
  static wDecDecoder<WfstNet> dec;  // the path records stay while the benchmark runs
  CFG_OXA_DEC c = config();
  if (dec.bRunning) dec.wDecStop();
  if (dec.wDecStart(entries.data(), static_cast<int>(entries.size()), 0, &c) != 0) {
    state.SkipWithError("start refused");
    return;
  }
  for (const std::vector<int16_t>& f : frames) dec.wDecProcessFrame(f.data(), false);
  dec.wDecProcessFrame(nullptr, true);
  const float latticeBeam = static_cast<float>(state.range(0)) / 10.0f;
  const int beam = VELM_OXA::lattice_beam(c.BeamThreshold, latticeBeam);
  VELM_OXA::LatGen gen;
  LatticeVelm<int> raw, out;
  VELM_OXA::EpsRemovalWork work;
  double rawArcs = 0, arcs = 0, nodes = 0;
  for (auto _ : state) {
    raw.reset();
    out.reset();
    gen.wDecGenerateLattice(1, 2, beam, dec.pMaxPath, &raw,
                            &VELM_OXA::DecNet<WfstNet>::output_label);
    VELM_OXA::remove_epsilon_arcs(&raw, &out, &work);
    rawArcs = raw.nArcNum;
    arcs = out.nArcNum;
    nodes = static_cast<double>(out.vNodes.size());
  }
  state.counters["raw_arcs"] = rawArcs;
  state.counters["arcs"] = arcs;
  state.counters["nodes"] = nodes;
  dec.wDecStop();
}

BENCHMARK(BM_LatticeAndEpsilonRemoval)
    ->ArgsProduct({{0, 2, 6, 10, 20}, {40, 9000}})
    ->Unit(benchmark::kMicrosecond);

// Slot composition of a 20-word list on a layered word network: each of
// range(0) nodes per layer reaches every node of the next layer with the
// same word, so range(0)^20 paths accept the list; the breadth-first
// composition visits range(0) x 20 states.
void BM_SlotComposition(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int layers = 20;
  FsaRes res;
  res.slotNames = {"s0", "s1", "s2"};
  res.wordNet.assign(static_cast<size_t>(width * layers + 2), WordNetNodeMin());
  // Node 0 starts; layer l's nodes are 1 + (l - 1) * width ..; the end node last.
  const int32_t endNode = width * layers + 1;
  auto node = [&](int layer, int k) { return layer == 0 ? 0 : 1 + (layer - 1) * width + k; };
  for (int l = 0; l < layers; ++l)
    for (int k = 0; k < (l == 0 ? 1 : width); ++k)
      for (int j = 0; j < width; ++j)
        res.wordNet[static_cast<size_t>(node(l, k))].push_back(
            WordNetArcMin{3, static_cast<uint16_t>(j % 3), node(l + 1, j), 0});
  for (int k = 0; k < width; ++k)
    res.wordNet[static_cast<size_t>(node(layers, k))].push_back(WordNetArcMin{2, 255, endNode, 0});
  const std::vector<int> list(static_cast<size_t>(layers), 3);
  std::vector<std::string> names;
  for (auto _ : state) {
    names.clear();
    benchmark::DoNotOptimize(res.wordnet_compose(list, names));
  }
  state.counters["names"] = static_cast<double>(names.size());
  state.counters["paths_log2"] = layers * std::log2(static_cast<double>(width));
}

BENCHMARK(BM_SlotComposition)->RangeMultiplier(2)->Range(1, 32)->Unit(benchmark::kMicrosecond);

// --- Composite decoders ---

// Frame cost of range(0): 0 the network decoder alone (10^5-arc loop), 1 the
// grammar decoder alone (5,000-word slot), 2 the network-and-grammars
// composite over both, 3 the grammars-only composite with the grammar as
// main and dialect grammar; 4 and 5 the members of 2 and 3 as single
// decoders driven side by side by hand (what the composites add is the
// difference). The same frames for all. Logging is off: with info lines on,
// a composite also writes one or two lines per frame.
void BM_CompositeFrame(benchmark::State& state) {
  LogDestination::SetLogDestination(-1, nullptr);
  static std::unique_ptr<LoopNet> net = loop_net(100000);
  static std::unique_ptr<SlotGrammar> g = slot_grammar();
  if (!net || !g) {
    state.SkipWithError("fixtures failed");
    return;
  }
  // One decoder of a kind with its start list.
  auto start = [&](const std::string& type) -> std::unique_ptr<DecInst> {
    std::vector<tagDecResSet> entries;
    if (type != "fsa" && type != "multifsa") add(entries, net->net.get(), "WFST_NET");
    if (type != "wfst") add(entries, &g->mgr, "FSA_NET");
    if (type == "multifsa") {
      add(entries, &g->mgr, "FSA_DIALECT_NET");
      add(entries, g->lex->words.get(), "WORDSYMS_DIALECT");
    }
    add(entries, &state_map(), "RES_MAP");
    add(entries, g->lex->words.get(), "WORDSYMS");
    add(entries, g->lex->triphones.get(), "TRIPHONESYMS");
    CFG_OXA_DEC c = config();
    c.decoderNetType = type;
    std::unique_ptr<DecInst> dec;
    if (type == "wfst") dec.reset(new wDecDecoder<WfstNet>());
    if (type == "fsa") dec.reset(new wDecDecoder<DecFsaNetMgr>());
    if (type == "wfst_fsa") dec.reset(new VELM_OXA::WfstFsaInst());
    if (type == "multifsa") dec.reset(new VELM_OXA::MultiFsaInst());
    if (type == "wfst_fsa" || type == "multifsa")
      *static_cast<VELM_OXA::DecCompositeInst*>(dec.get())->cfg = c;
    if (dec->wDecStart(entries.data(), static_cast<int>(entries.size()), 0, &c) != 0)
      return nullptr;
    return dec;
  };
  static const std::vector<std::vector<std::string>> kinds = {
      {"wfst"}, {"fsa"}, {"wfst_fsa"}, {"multifsa"}, {"wfst", "fsa"}, {"fsa", "fsa"}};
  std::vector<std::unique_ptr<DecInst>> decs;
  for (const std::string& type : kinds[static_cast<size_t>(state.range(0))]) {
    decs.push_back(start(type));
    if (!decs.back()) {
      state.SkipWithError("start refused");
      return;
    }
  }
  std::mt19937 rng(99);
  const std::vector<std::vector<int16_t>> frames = word_frames(net->words, 2000, rng);
  auto utterance = [&] {
    for (const std::vector<int16_t>& f : frames)
      for (std::unique_ptr<DecInst>& d : decs) d->wDecProcessFrame(f.data(), false);
    for (std::unique_ptr<DecInst>& d : decs) {
      d->wDecProcessFrame(nullptr, true);
      d->wDecReset();
    }
  };
  utterance();  // warm-up
  double us = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    utterance();
    us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["frame_us"] =
      us / static_cast<double>(state.iterations()) / static_cast<double>(frames.size());
  for (std::unique_ptr<DecInst>& d : decs) d->wDecStop();
}

BENCHMARK(BM_CompositeFrame)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace
