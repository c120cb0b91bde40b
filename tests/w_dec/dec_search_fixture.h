// Fixtures of the decoder search tests: networks from AT&T text (numeric
// labels) through the network writer, grammars compiled from text, state
// maps, score streams along a target path, and a plain Viterbi search over
// the same graph written from the description of the search (time-expanded
// dynamic programming, no pruning), which the decoder's best path must match
// when its beam is wide.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dec_records.h"
#include "fsa/dec_fsa_mgr.h"
#include "fsa/fsa_net.h"
#include "fsa/fsa_res.h"
#include "fsa/fsa_res_loader.h"
#include "fsa_writer/grammar_text_writer.h"
#include "fsa_writer/lexicon_fixture.h"
#include "w_dec_decoder.h"
#include "wfst/tri_phone2_state_id_map.h"
#include "wfst/triphone_syms.h"
#include "wfst/wfst_net.h"
#include "wfst/word_syms_res.h"
#include "wfst_writer/wfst_writer.h"

namespace dec_test {

using VELM_OXA::SCORE_MIN;
using VELM_OXA::tagPath;
using VELM_OXA::wDecDecoder;

const int kDim = 16;  // scores per frame in the small fixtures

// A triphone table of `count` triphones (lines x1..xN, ids 1..count), with a
// blank triphone as id count + 1 when asked.
inline std::unique_ptr<TriphoneSyms> triphone_table(int count, bool blank) {
  std::string list = "-\n";
  for (int i = 1; i <= count; ++i) list += "x" + std::to_string(i) + "\n";
  if (blank) list += "blank\n";
  std::unique_ptr<TriphoneSyms> t(new TriphoneSyms);
  EXPECT_EQ(0, t->load_mem_res(list.data(), list.size()));
  return t;
}

// A map of `triphones` triphones with `states` states each; entry i names
// output (i * 7 + 3) % dim unless `units` are given.
inline std::unique_ptr<TriPhone2StateIdMap> state_map(int triphones, int states, int dim = kDim) {
  std::unique_ptr<TriPhone2StateIdMap> m(new TriPhone2StateIdMap);
  for (int i = 0; i < triphones * states; ++i) m->stateUnits.push_back((i * 7 + 3) % dim);
  m->stateUnitCount = m->stateUnits.size();
  return m;
}

// A network decoder's inputs.
// One resource entry of a decoder start.
inline tagDecResSet dec_entry(void* res, const char* type) {
  tagDecResSet e;
  std::memset(&e, 0, sizeof e);
  e.pRes = res;
  std::strncpy(e.szResType, type, sizeof e.szResType - 1);
  return e;
}

struct WfstInputs {
  wfst_writer::Network plain;
  std::unique_ptr<WfstNet> net;
  std::unique_ptr<TriPhone2StateIdMap> map;
  std::unique_ptr<TriphoneSyms> triphones;
  WordSymsRes words;  // read by results only
  std::vector<tagDecResSet> entries;

  // The entries as a session lists them, plus `extra`.
  void make_entries(const std::vector<tagDecResSet>& extra = {}) {
    entries.clear();
    add(net.get(), "WFST_NET");
    add(map.get(), "RES_MAP");
    add(&words, "WORDSYMS");
    add(triphones.get(), "TRIPHONESYMS");
    entries.insert(entries.end(), extra.begin(), extra.end());
  }
  void add(void* res, const char* type) { entries.push_back(dec_entry(res, type)); }
};

inline std::unique_ptr<WfstNet> attach(const wfst_writer::Network& plain) {
  const std::string bytes = wfst_writer::WfstWriter::NetworkPlain(plain);
  char* buf = new char[bytes.size()];
  std::memcpy(buf, bytes.data(), bytes.size());
  std::unique_ptr<WfstNet> net(new WfstNet);
  EXPECT_EQ(0, net->attach(buf, bytes.size()));
  return net;
}

// A network from AT&T text whose input labels are triphone ids 1..triphones.
inline std::unique_ptr<WfstInputs> wfst_inputs(const std::string& att, int triphones, int states,
                                               bool blank = false) {
  std::unique_ptr<WfstInputs> in(new WfstInputs);
  std::string err;
  EXPECT_TRUE(wfst_writer::WfstWriter::NetworkFromAtt(att, {}, {}, &in->plain, &err)) << err;
  in->net = attach(in->plain);
  in->map = state_map(triphones + (blank ? 1 : 0), states);
  in->triphones = triphone_table(triphones, blank);
  in->make_entries();
  return in;
}

// A decoder configuration that never prunes the fixtures' best path.
inline CFG_OXA_DEC wide_config(int states, int dim = kDim) {
  CFG_OXA_DEC c;
  c.state_count = states;
  c.nDimSplitStep = dim;
  c.BeamThreshold = 1000;
  c.HistogramThreshold = 1 << 30;
  return c;
}

// --- The plain Viterbi search ---

// One arc of the searched graph; input 0 is an epsilon arc.
struct RefArc {
  int from;
  int to;
  int input;
  int output;
  int64_t weight;  // cost, subtracted
};

struct RefGraph {
  int nodes = 0;
  std::vector<RefArc> arcs;
  std::vector<int> finals;
  // Silence copies (ids above `originals`) follow the epsilon arcs of the
  // node they copy only after the last frame.
  int originals = 0;
};

// The graph the network decoder searches: the network's arcs, and with a
// blank triphone a silence arc at every node that is not left by epsilon
// arcs alone, into the node itself (no arcs) or into its silence copy, a
// node with the same emitting arcs.
inline RefGraph graph_of(const wfst_writer::Network& net, int blank) {
  RefGraph g;
  const int n = static_cast<int>(net.nodes.size());
  g.originals = n;
  g.nodes = blank > 0 ? 2 * n + 1 : n;
  for (int v = 0; v < n; ++v) {
    const wfst_writer::NetNode& node = net.nodes[v];
    for (int k = 0; k < node.emitting + node.epsilon; ++k) {
      const wfst_writer::NetArc& a = net.arcs[node.firstArc + k];
      g.arcs.push_back({v, static_cast<int>(a.next), static_cast<int>(a.input),
                        static_cast<int>(a.output), a.weight});
      if (blank > 0 && k < node.emitting)
        g.arcs.push_back({v + n + 1, static_cast<int>(a.next), static_cast<int>(a.input),
                          static_cast<int>(a.output), a.weight});
    }
    if (blank > 0 && !(node.emitting == 0 && node.epsilon > 0)) {
      const bool none = node.emitting == 0 && node.epsilon == 0;
      g.arcs.push_back({v, none ? v : v + n + 1, blank, 0, 0});
    }
  }
  for (int32_t f : net.finals) g.finals.push_back(f);
  return g;
}

// The graph the grammar decoder searches: the start node's entry arcs and
// every network's chains, in global ids.
inline RefGraph graph_of(const DecFsaNetMgr& m) {
  RefGraph g;
  g.nodes = 1;
  for (int i = 0; i < m.nNetCount; ++i) g.nodes += static_cast<int>(m.nNetNodeCount[i]);
  g.originals = g.nodes;
  for (int i = 0; i < m.nNetCount; ++i) {
    const int base = static_cast<int>(m.nNetStart[i]);
    g.arcs.push_back({0, base, 0, 0, 0});
    const FsaRes& res = *m.pNets[i];
    for (int v = 0; v < static_cast<int>(m.nNetNodeCount[i]); ++v) {
      const tagFsaTriphoneNetNode& node = res.nodes[static_cast<size_t>(v)];
      for (const tagFsaTriphoneNetArc* a = node.arcCount() > 0 ? node.arcs : nullptr; a != nullptr;
           a = a->next) {
        const int out =
            a->label() == static_cast<int32_t>(tagFsaTriphoneNetArc::kLabelMask) ? 0 : a->label();
        g.arcs.push_back({base + v, base + a->to(), a->triphone(), out, a->weight});
      }
    }
    for (int32_t f : res.finalNodes) g.finals.push_back(base + f);
  }
  return g;
}

// One word of a best path: its id, the frame of its record, and the path's
// total and acoustic score there.
struct WordEnd {
  int word;
  int frame;
  int64_t score;
  int64_t ac;
  bool operator==(const WordEnd& o) const {
    return word == o.word && frame == o.frame && score == o.score && ac == o.ac;
  }
};

struct RefResult {
  bool found = false;
  int64_t score = 0;
  int64_t ac = 0;
  std::vector<WordEnd> words;
};

inline std::ostream& operator<<(std::ostream& o, const WordEnd& w) {
  return o << "{" << w.word << " @" << w.frame << " " << w.score << "/" << w.ac << "}";
}

// Viterbi over `frames` with `states` states per arc; `map` gives the output
// of state j of triphone t at (t - 1) * states + j - 1. Every arc with a
// word adds `wordBonus` to the score of the token that crosses it.
inline RefResult viterbi(const RefGraph& g, const std::vector<std::vector<int16_t>>& frames,
                         int states, const std::vector<int32_t>& map, int64_t wordBonus = 0) {
  const int64_t kDead = std::numeric_limits<int64_t>::min() / 4;
  struct Tok {
    int64_t score;
    int64_t ac;
    int hist;  // index into `hist` of the last word, -1 for none
  };
  struct Hist {
    int prev;
    WordEnd word;
  };
  std::vector<Hist> hist;
  const Tok dead{kDead, 0, -1};
  std::vector<Tok> node(static_cast<size_t>(g.nodes), dead);
  std::vector<std::vector<Tok>> st(g.arcs.size(), std::vector<Tok>(states + 1, dead));
  auto word_at = [&](const Tok& t, int word, int frame) {
    Tok r = t;
    if (word != 0) {
      hist.push_back({t.hist, WordEnd{word, frame, t.score, t.ac}});
      r.hist = static_cast<int>(hist.size()) - 1;
    }
    return r;
  };
  // Epsilon arcs to the fixpoint (they form no cycle).
  auto closure = [&](int frame, bool last) {
    for (bool changed = true; changed;) {
      changed = false;
      for (const RefArc& a : g.arcs) {
        if (a.input != 0) continue;
        for (int from : {a.from, a.from + g.originals + 1}) {
          if (from != a.from && (!last || from >= g.nodes)) continue;
          const Tok& t = node[static_cast<size_t>(from)];
          if (t.score == kDead) continue;
          Tok n = t;
          n.score -= a.weight;
          if (a.output != 0) n.score += wordBonus;
          if (n.score > node[static_cast<size_t>(a.to)].score) {
            node[static_cast<size_t>(a.to)] = word_at(n, a.output, frame);
            changed = true;
          }
        }
      }
    }
  };
  node[0] = Tok{0, 0, -1};
  const int total = static_cast<int>(frames.size());
  for (int t = 0; t < total; ++t) {
    closure(t, false);
    std::vector<Tok> exits(static_cast<size_t>(g.nodes), dead);
    for (size_t k = 0; k < g.arcs.size(); ++k) {
      const RefArc& a = g.arcs[k];
      if (a.input == 0) continue;
      std::vector<Tok>& s = st[k];
      for (int j = states; j >= 1; --j) {
        Tok src = s[j];
        Tok in = dead;
        if (j == 1) {
          const Tok& n = node[static_cast<size_t>(a.from)];
          if (n.score != kDead) in = Tok{n.score - a.weight, n.ac, n.hist};
        } else {
          in = s[j - 1];
        }
        if (in.score != kDead && in.score > src.score) src = in;
        if (src.score != kDead) {
          const int16_t v =
              frames[static_cast<size_t>(t)]
                    [static_cast<size_t>(map[static_cast<size_t>((a.input - 1) * states + j - 1)])];
          src.score += v;
          src.ac += v;
        }
        s[j] = src;
      }
      const Tok& last = s[states];
      if (last.score != kDead) {
        Tok e = last;
        if (a.output != 0) e.score += wordBonus;
        e = word_at(e, a.output, t);
        if (e.score > exits[static_cast<size_t>(a.to)].score) exits[static_cast<size_t>(a.to)] = e;
      }
    }
    node = exits;
  }
  closure(total - 1, true);
  RefResult r;
  for (int f : g.finals) {
    const Tok& t = node[static_cast<size_t>(f)];
    if (t.score == kDead || (r.found && t.score <= r.score)) continue;
    r.found = true;
    r.score = t.score;
    r.ac = t.ac;
    r.words.clear();
    for (int h = t.hist; h >= 0; h = hist[static_cast<size_t>(h)].prev)
      r.words.push_back(hist[static_cast<size_t>(h)].word);
    std::reverse(r.words.begin(), r.words.end());
  }
  return r;
}

// The decoder's final path in the same form.
template <class T>
RefResult decoded(const wDecDecoder<T>& dec) {
  RefResult r;
  const tagPath* p = dec.pMaxPath;
  if (p == nullptr) return r;
  r.found = true;
  r.score = p->nScore;
  r.ac = p->nAcouScore;
  for (; p != nullptr; p = p->pPrev) {
    if (p->pArc == nullptr) continue;
    const int w = VELM_OXA::DecNet<T>::output_label(p->pArc);
    if (w != 0) r.words.push_back(WordEnd{w, p->nFrame, p->nScore, p->nAcouScore});
  }
  std::reverse(r.words.begin(), r.words.end());
  return r;
}

// --- Score streams ---

// Frames along a random path of the graph from node 0: each arc's states
// are held 1 to 3 frames; the outputs of the state being held get `plus`,
// every other output `-minus`, and each value a random share of `noise`.
inline std::vector<std::vector<int16_t>> target_frames(const RefGraph& g, int states,
                                                       const std::vector<int32_t>& map, int count,
                                                       std::mt19937& rng, int plus = 600,
                                                       int minus = 300, int noise = 200,
                                                       int dim = kDim) {
  std::vector<std::vector<int>> out(static_cast<size_t>(g.nodes));
  for (size_t k = 0; k < g.arcs.size(); ++k)
    if (g.arcs[k].input != 0)
      out[static_cast<size_t>(g.arcs[k].from)].push_back(static_cast<int>(k));
  std::vector<std::vector<int>> eps(static_cast<size_t>(g.nodes));
  for (size_t k = 0; k < g.arcs.size(); ++k)
    if (g.arcs[k].input == 0)
      eps[static_cast<size_t>(g.arcs[k].from)].push_back(static_cast<int>(k));
  std::vector<std::vector<int16_t>> frames;
  int at = 0;
  while (static_cast<int>(frames.size()) < count) {
    // Epsilon moves while the node has no emitting arc, or by chance.
    while (!eps[static_cast<size_t>(at)].empty() &&
           (out[static_cast<size_t>(at)].empty() || rng() % 3 == 0))
      at = g.arcs[static_cast<size_t>(
                      eps[static_cast<size_t>(at)][rng() % eps[static_cast<size_t>(at)].size()])]
               .to;
    int unitOf[4] = {-1, -1, -1, -1};
    int arc = -1;
    if (!out[static_cast<size_t>(at)].empty()) {
      arc = out[static_cast<size_t>(at)][rng() % out[static_cast<size_t>(at)].size()];
      for (int j = 1; j <= states; ++j)
        unitOf[j] =
            map[static_cast<size_t>((g.arcs[static_cast<size_t>(arc)].input - 1) * states + j - 1)];
    }
    for (int j = 1; j <= states && static_cast<int>(frames.size()) < count; ++j) {
      const int hold = 1 + static_cast<int>(rng() % 3);
      for (int h = 0; h < hold && static_cast<int>(frames.size()) < count; ++h) {
        std::vector<int16_t> f(static_cast<size_t>(dim));
        for (int u = 0; u < dim; ++u)
          f[static_cast<size_t>(u)] = static_cast<int16_t>((u == unitOf[j] ? plus : -minus) +
                                                           static_cast<int>(rng() % (noise + 1)));
        frames.push_back(f);
      }
    }
    if (arc >= 0) at = g.arcs[static_cast<size_t>(arc)].to;
    if (arc < 0 && eps[static_cast<size_t>(at)].empty()) at = 0;  // a dead end: start again
  }
  return frames;
}

// Runs the decoder over the frames and the final pass.
template <class T>
void decode(wDecDecoder<T>& dec, const std::vector<std::vector<int16_t>>& frames) {
  for (const std::vector<int16_t>& f : frames) ASSERT_EQ(0, dec.wDecProcessFrame(f.data(), false));
  ASSERT_EQ(0, dec.wDecProcessFrame(nullptr, true));
}

// --- Grammars ---

// Phone aa has a triphone only before bb: before ff it falls back to the
// silence triphone and its cost, so the chain after a first "aa" mixes
// costs.
const char kGrammarTriphones[] =
    "-\nsil\nsil-aa+bb\nsil-bb+sil\nsil-cc+sil\nsil-dd+sil\nsil-ee+sil\nsil-ff+sil\n";
const char kGrammarWords[] =
    "-\n<s>\n</s>\nalpha aa bb\nbeta cc\ngamma dd ee\ndelta aa ff\nomega ee\nzeta bb cc dd\n";
const int kGrammarTriphoneCount = 7;

// Compiled grammars over one lexicon.
struct GrammarInputs {
  std::unique_ptr<LexiconFixture> lex;
  std::vector<std::unique_ptr<FsaNet>> grammars;
  DecFsaNetMgr mgr;
  std::unique_ptr<TriPhone2StateIdMap> map;
  std::vector<tagDecResSet> entries;

  void add(void* res, const char* type) { entries.push_back(dec_entry(res, type)); }
};

inline std::unique_ptr<GrammarInputs> grammar_inputs(const std::vector<std::string>& texts,
                                                     int states) {
  std::unique_ptr<GrammarInputs> in(new GrammarInputs);
  std::string err;
  in->lex = make_lexicon(kGrammarTriphones, kGrammarWords, &err);
  EXPECT_TRUE(in->lex != nullptr) << err;
  std::vector<tagDecResSet> nets;
  for (const std::string& text : texts) {
    std::unique_ptr<FsaNet> net(new FsaNet);
    net->setRes(in->lex->words.get(), in->lex->triphones.get(), nullptr);
    Fsa_res_loader parser;
    FSA_LANGUAGE_TYPE language = FSA_LANGUAGE_NONE;
    EXPECT_EQ(0, parser.parseFsaFile(text.data(), text.size(), language)) << text;
    EXPECT_EQ(0, net->buildFsaNet(parser, language)) << text;
    tagDecResSet e;
    std::memset(&e, 0, sizeof e);
    e.pRes = net->getInnerRes();
    nets.push_back(e);
    in->grammars.push_back(std::move(net));
  }
  EXPECT_EQ(0, in->mgr.set_FsaMgr_res(nets.data(), static_cast<int>(nets.size())));
  in->map = state_map(kGrammarTriphoneCount, states);
  in->add(&in->mgr, "FSA_NET");
  in->add(in->map.get(), "RES_MAP");
  in->add(in->lex->words.get(), "WORDSYMS");
  in->add(in->lex->triphones.get(), "TRIPHONESYMS");
  return in;
}

}  // namespace dec_test
