// The alignment search and its result: worked cases of the step rules (two
// steps per frame, self-loops, ties, absent units, final nodes) and a property
// over random word sequences and random paths through their networks, whose
// evidence must align back to exactly the path.
#include "fa_def.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "fa_test_fixture.h"
#include "wfst/word_syms_res.h"

using namespace fatest;

namespace VELM_OXA {

// Runs the search of an instance on a hand-made state network.
class FAInstPeer {
 public:
  static PathInfo* search(FAInst& inst, FADecodeNet* net, const FAFea* fea) {
    inst.pFAFea = fea;
    inst.pScoreBuf.assign(static_cast<size_t>(fea->nDim), 0);
    inst.pDecNet = net;
    PathInfo* best = nullptr;
    inst.doFADecoder(net, best);
    return best;
  }
};

}  // namespace VELM_OXA

using VELM_OXA::FAArc;
using VELM_OXA::FADecodeNet;
using VELM_OXA::FAInst;
using VELM_OXA::FAInstPeer;
using VELM_OXA::FANode;
using VELM_OXA::PathInfo;

namespace {

const int kNone = -32768;

// Words of the fixture lexicon.
const int32_t A = 2, BD = 7;

struct Case {
  const char* name;
  std::vector<int32_t> ids;
  int states;
  std::vector<std::vector<std::pair<int, int>>> frames;
  std::vector<Seg> want;
  int score;
};

}  // namespace

// Worked cases. Word a alone is the triphone a-a+sil, which falls back to the
// silence triphone (units 10, 11, 12) named after its first triple's centre a.
TEST(FAInst, WorkedCases) {
  auto t = make_tables();
  const Case cases[] = {
      // One frame runs two steps: the state earns its score twice.
      {"one frame", {A}, 1, {{{10, 77}}}, {{0, A, 1, "a", 10, 0, 0, 154}}, 154},
      // A unit the frame does not list scores -32768 at each step.
      {"absent unit", {A}, 1, {{{20, 5}}}, {{0, A, 1, "a", 10, 0, 0, 2 * kNone}}, 2 * kNone},
      // After step 2 the second state's score equals that of the record at its
      // source: it keeps its own path (entered at step 1 from the 100 record),
      // so the first state's segment earns 100, not 200.
      {"self-loop on a tie",
       {A},
       2,
       {{{10, 100}, {11, 100}}, {{11, 50}, {20, 0}}},
       {{0, A, 1, "a", 10, 0, 0, 100}, {0, A, 1, "a", 11, 1, 1, 200}},
       300},
      // State 11 is entered at step 2 of frame 0 and left at once: it begins
      // one frame after the state before it ended, and ends in frame 0.
      {"state within one frame",
       {A},
       3,
       {{{10, 100}, {11, 100}}, {{12, 100}, {20, 0}}},
       {{0, A, 1, "a", 10, 0, 0, 100},
        {0, A, 1, "a", 11, 1, 0, 100},
        {0, A, 1, "a", 12, 1, 1, 200}},
       400},
      // Two final nodes (bd ends in b or in d): the better one wins, whichever
      // is made last; on equal scores the lower node (the b path).
      {"final b better",
       {A, BD},
       1,
       {{{20, 100}, {10, 50}}, {{50, 100}, {60, 50}}},
       {{0, A, 2, "a", 20, 0, 0, 200}, {1, BD, 5, "b", 50, 1, 1, 200}},
       400},
      {"final d better",
       {A, BD},
       1,
       {{{20, 50}, {10, 100}}, {{50, 50}, {60, 100}}},
       {{0, A, 1, "a", 10, 0, 0, 200}, {1, BD, 6, "d", 60, 1, 1, 200}},
       400},
      {"final tie",
       {A, BD},
       1,
       {{{20, 100}, {10, 100}}, {{50, 100}, {60, 100}}},
       {{0, A, 2, "a", 20, 0, 0, 200}, {1, BD, 5, "b", 50, 1, 1, 200}},
       400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inst inst(t.get(), c.states);
    Evidence ev(c.frames, c.states, kDim);
    ASSERT_EQ(inst.process(c.ids, ev.fea), 0);
    const FARslt* r = inst.result();
    EXPECT_EQ(flatten(r), c.want);
    EXPECT_EQ(r->nScore, c.score);
    EXPECT_EQ(r->nFrameNum, static_cast<int>(c.frames.size()));
    EXPECT_EQ(r->nStateNum, static_cast<int>(c.want.size()));
    EXPECT_EQ(r->nStateNum, c.states * r->nTriphNum);
  }
}

// Without frames, or with a final node farther than the frames reach, no path
// ends: 19014, one line, an empty result.
TEST(FAInst, NoPathReachesTheEnd) {
  auto t = make_tables();
  for (int frames : {0, 1}) {
    Inst inst(t.get(), 3);
    std::vector<std::vector<std::pair<int, int>>> f(frames, {{20, 1}});
    Evidence ev(f, 3, kDim);
    std::string log = stderr_of([&] { EXPECT_EQ(inst.process({A, A, A}, ev.fea), 19014); });
    EXPECT_EQ(log.find("ERROR"), log.rfind("ERROR")) << log;
    EXPECT_NE(log.find(" para pFinalPathInfo is NULL. OxaErr_Fa_InvParaVal=19014"),
              std::string::npos)
        << log;
    const FARslt* r = inst.result();
    EXPECT_EQ(r->pWordHead, nullptr);
    EXPECT_EQ(r->nWordNum, 0);
  }
}

// Equal scores at one node in one step: the record keeps the arc met first,
// the lower source node before a higher one, the newer arc of a node before
// an older one.
TEST(FAInst, TiesKeepTheArcMetFirst) {
  auto arc = [](int unit, int target) {
    FAArc a = FAArc();
    a.nId = unit;
    a.nTarget = static_cast<int16_t>(target);
    a.nTriphId = 100 + unit;
    a.nScore = VELM_OXA::kFAScoreNone;
    return a;
  };
  Evidence ev({{{1, 10}, {2, 10}, {3, 10}, {4, 10}, {5, 10}, {6, 10}}}, 1, 8);
  {
    // 0 -> 1 (unit 1), 0 -> 2 (unit 2), 1 -> 3 (unit 3), 2 -> 3 (unit 4).
    std::vector<FAArc> arcs = {arc(1, 1), arc(2, 2), arc(3, 3), arc(4, 3)};
    arcs[0].pNext = &arcs[1];
    FANode nodes[4] = {{2, 0, &arcs[0]}, {1, 0, &arcs[2]}, {1, 0, &arcs[3]}, {0, 0, nullptr}};
    FADecodeNet net = {4, nodes};
    FAInst inst;
    PathInfo* best = FAInstPeer::search(inst, &net, &ev.fea);
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->nId, 3);
    EXPECT_EQ(best->nScore, 20);
    ASSERT_NE(best->pPrev, nullptr);
    EXPECT_EQ(best->pPrev->nId, 1);
  }
  {
    // Node 0 holds two arcs to node 1; the head of its list is the newer.
    std::vector<FAArc> arcs = {arc(6, 1), arc(5, 1)};
    arcs[0].pNext = &arcs[1];
    FANode nodes[2] = {{2, 0, &arcs[0]}, {0, 0, nullptr}};
    FADecodeNet net = {2, nodes};
    FAInst inst;
    PathInfo* best = FAInstPeer::search(inst, &net, &ev.fea);
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->nId, 6);
    EXPECT_EQ(best->nTriphId, 106);
  }
}

// A second process replaces the whole result in the same header; evidence
// with more units makes the score vector larger.
TEST(FAInst, SecondProcessReplacesTheResult) {
  auto t = make_tables();
  FAInst inst;
  std::vector<tagFAResSet> set = t->set(1);
  ASSERT_EQ(inst.start(set.data(), 3), 0);
  Evidence first({{{20, 100}, {10, 50}}, {{50, 100}, {60, 50}}}, 1, kDim);
  const int32_t two[] = {A, BD};
  ASSERT_EQ(inst.doFAProcess(two, 2, &first.fea), 0);
  const FARslt* header = inst.result();
  ASSERT_EQ(header->nWordNum, 2);
  EXPECT_EQ(inst.scoreCapacity(), static_cast<size_t>(kDim));

  Evidence second({{{10, 3}, {4999, 9}}}, 1, 5000);
  const int32_t one[] = {A};
  ASSERT_EQ(inst.doFAProcess(one, 1, &second.fea), 0);
  EXPECT_EQ(inst.result(), header);
  EXPECT_EQ(flatten(header), (std::vector<Seg>{{0, A, 1, "a", 10, 0, 0, 6}}));
  EXPECT_EQ(header->nFrameNum, 1);
  EXPECT_EQ(header->nScore, 6);
  EXPECT_EQ(inst.scoreCapacity(), 5000u);

  // A smaller evidence keeps the vector.
  ASSERT_EQ(inst.doFAProcess(one, 1, &first.fea), 0);
  EXPECT_EQ(inst.scoreCapacity(), 5000u);
  // Stop clears the result, start clears it too and keeps what it does not name.
  inst.stop();
  EXPECT_EQ(header->pWordHead, nullptr);
  EXPECT_EQ(header->nWordNum, 0);
  ASSERT_EQ(inst.doFAProcess(one, 1, &second.fea), 0);
  ASSERT_EQ(inst.start(set.data(), 0), 0);
  EXPECT_EQ(header->nWordNum, 0);
  EXPECT_EQ(inst.doFAProcess(one, 1, &second.fea), 0);
}

namespace {

// A random network of the property: phones sil, markers m0..m11 (word k's
// pronunciations all begin with mk, so a phone string splits into words one
// way) and p0..p3. The triphone list holds sil-C+sil for every phone and a
// random third of the other triples; the state map is a permutation, so every
// (triphone, state) has its own unit for any S.
struct RandomTables {
  explicit RandomTables(std::mt19937& rng) {
    names.push_back("sil");
    for (int i = 0; i < 12; ++i) names.push_back("m" + std::to_string(i));
    for (int i = 0; i < 4; ++i) names.push_back("p" + std::to_string(i));
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::string list = "-\nsil\n";
    int id = 2;
    std::bernoulli_distribution keep(1.0 / 3);
    for (const std::string& l : sorted)
      for (const std::string& c : sorted)
        for (const std::string& r : sorted)
          if ((l == "sil" && r == "sil" && c != "sil") || keep(rng)) {
            const std::string line = l + "-" + c + "+" + r;
            list += line + "\n";
            ids[line] = id++;
          }
    std::vector<int16_t> units(static_cast<size_t>(4 * id));
    std::iota(units.begin(), units.end(), 0);
    std::shuffle(units.begin(), units.end(), rng);
    dim = 4 * id;
    tables = make_tables(list, "-\n", id, units);
    stateUnits = units;
  }

  // The triphone table's contract, from the list text: the silence triphone
  // for a silence between two other phones, else the listed triple; then the
  // fall-backs sil-C+sil and the silence triphone.
  int triphone(const std::string& l, const std::string& c, const std::string& r) const {
    auto find = [&](const std::string& a, const std::string& b, const std::string& d) {
      if (b == "sil" && a != "sil" && d != "sil") return 1;
      auto it = ids.find(a + "-" + b + "+" + d);
      return it == ids.end() ? -1 : it->second;
    };
    int id = find(l, c, r);
    if (id < 0) id = find("sil", c, "sil");
    return id < 0 ? 1 : id;
  }

  std::vector<std::string> names;
  std::map<std::string, int> ids;
  std::unique_ptr<Tables> tables;
  std::vector<int16_t> stateUnits;
  int dim = 0;
};

struct Phone {
  std::string name;
  int word;
};

}  // namespace

TEST(FAInst, RandomPathsAlignBackExactly) {
  std::mt19937 rng(20240545);
  RandomTables net(rng);
  const std::vector<std::string>& phones = net.tables->lex->phones;
  auto phoneId = [&](const std::string& n) {
    return static_cast<int16_t>(std::find(phones.begin(), phones.end(), n) - phones.begin());
  };
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

  for (int iter = 0; iter < 50; ++iter) {
    const int n = pick(3, 12), S = pick(1, 3);
    // Words: word k at position k, 1 or 2 pronunciations (the first word 1).
    std::vector<std::vector<std::vector<std::string>>> prons(n);
    std::vector<wfst_writer::Word> words(1);
    words[0].text = "-";
    for (int k = 0; k < n; ++k) {
      const int count = k == 0 ? 1 : pick(1, 2);
      while (static_cast<int>(prons[k].size()) < count) {
        std::vector<std::string> p = {"m" + std::to_string(k)};
        for (int j = pick(0, 3); j > 0; --j) {
          std::string ph;
          do ph = "p" + std::to_string(pick(0, 3));
          while (ph == p.back());
          p.push_back(ph);
        }
        if (std::find(prons[k].begin(), prons[k].end(), p) == prons[k].end()) prons[k].push_back(p);
      }
      wfst_writer::Word w;
      w.text = "w" + std::to_string(k);
      for (const auto& p : prons[k]) {
        w.pronunciations.emplace_back();
        for (const std::string& ph : p) w.pronunciations.back().push_back(phoneId(ph));
      }
      words.push_back(w);
    }
    std::string plain, err;
    ASSERT_TRUE(wfst_writer::WfstWriter::WordsPlain(words, false, {}, &plain, &err)) << err;
    WordSymsRes table;
    ASSERT_EQ(table.loadMemRes(plain.data(), plain.size()), 0);

    // A path: a pronunciation per word, a silence before some inner words.
    std::vector<Phone> path;
    for (int k = 0; k < n; ++k) {
      if (k >= 2 && k <= n - 2 && pick(0, 1)) path.push_back({"sil", k});
      for (const std::string& ph : prons[k][pick(0, static_cast<int>(prons[k].size()) - 1)])
        path.push_back({ph, k});
    }
    // Its triphones, states and evidence: each state held 1 or 2 frames, its
    // unit the best of the frame, three lower distractors.
    struct Want {
      int word, triph;
      std::vector<std::pair<int, int>> states;  // unit, end frame
    };
    std::vector<Want> want;
    std::vector<std::vector<std::pair<int, int>>> frames;
    int score = 0;
    for (size_t i = 0; i < path.size(); ++i) {
      const std::string& l = path[i == 0 ? 0 : i - 1].name;
      const std::string& r = i + 1 < path.size() ? path[i + 1].name : "sil";
      const int triph = net.triphone(l, path[i].name, r);
      want.push_back({path[i].word, triph, {}});
      for (int k = 0; k < S; ++k) {
        const int u = net.stateUnits[static_cast<size_t>((triph - 1) * S + k)];
        for (int d = pick(1, 2); d > 0; --d) {
          const int v = pick(-200, 800);
          std::vector<std::pair<int, int>> f = {{u, v}};
          for (int j = 0; j < 3; ++j) {
            int other;
            do other = pick(0, net.dim - 1);
            while (other == u);
            f.push_back({other, std::max(-32767, v - 1 - pick(0, 500))});
          }
          std::shuffle(f.begin(), f.end(), rng);
          frames.push_back(f);
          score += 2 * v;
        }
        want.back().states.push_back({u, static_cast<int>(frames.size()) - 1});
      }
    }

    Evidence ev(frames, S, net.dim);
    std::vector<int32_t> ids(n);
    std::iota(ids.begin(), ids.end(), 1);
    Inst inst;
    std::vector<tagFAResSet> set = net.tables->set(S);
    set[0].pRes = &table;
    ASSERT_EQ(wFAStart(inst.h, set.data(), 3), 0);
    ASSERT_EQ(inst.process(ids, ev.fea), 0) << "case " << iter;
    const FARslt* res = inst.result();
    EXPECT_EQ(res->nScore, score);
    EXPECT_EQ(res->nStateNum, S * res->nTriphNum);
    EXPECT_EQ(res->nTriphNum, static_cast<int>(want.size()));

    // Word by word, the path's triphones, states and end frames.
    size_t next = 0;
    int word = 0, end = -1, sum = 0;
    for (const FARsltWord* w = res->pWordHead; w != nullptr; w = w->pNext, ++word) {
      EXPECT_EQ(w->nWordId, word + 1);
      for (const FARsltTriph* tr = w->pTriphHead; tr != nullptr; tr = tr->pNext, ++next) {
        ASSERT_LT(next, want.size()) << "case " << iter;
        EXPECT_EQ(want[next].word, word) << "case " << iter << " triphone " << next;
        EXPECT_EQ(tr->nTriphId, want[next].triph) << "case " << iter << " triphone " << next;
        ASSERT_EQ(tr->nStateNum, S);
        for (int k = 0; k < S; ++k) {
          const FARsltState& st = tr->stState[k];
          EXPECT_EQ(st.nStateId, want[next].states[k].first);
          EXPECT_EQ(st.nEndFrame, want[next].states[k].second) << "case " << iter;
          EXPECT_EQ(st.nBeginFrame, end + 1);
          end = st.nEndFrame;
          sum += st.nScore;
        }
      }
    }
    EXPECT_EQ(word, n);
    EXPECT_EQ(next, want.size());
    EXPECT_EQ(end, static_cast<int>(frames.size()) - 1);
    EXPECT_EQ(sum, res->nScore);
    if (HasFailure()) break;
  }
}
