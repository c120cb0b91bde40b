// Lattice generation from hand-made path records: the fixed layout of a
// single path, the beam on alternatives, the ordered stack and its overflow.
#include "lat_gen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using VELM_OXA::LatGen;
using VELM_OXA::path_score_acscore;
using VELM_OXA::tagPath;

// Records stand for their own output label through a table of words.
int32_t label_of(const void* arc) { return *static_cast<const int32_t*>(arc); }

tagPath record(const int32_t* word, float score, float ac, tagPath* prev) {
  tagPath p;
  std::memset(static_cast<void*>(&p), 0, sizeof p);
  p.pArc = word;
  p.nScore = static_cast<int32_t>(score * 256);
  p.nAcouScore = static_cast<int32_t>(ac * 256);
  p.pPrev = prev;
  return p;
}

struct ArcView {
  int from, to, word;
  float score, ac;
  bool operator==(const ArcView& o) const {
    return from == o.from && to == o.to && word == o.word && score == o.score && ac == o.ac;
  }
};

std::vector<ArcView> arcs_of(const LatticeVelm<int>& lat) {
  std::vector<ArcView> v;
  for (size_t n = 0; n < lat.vNodes.size(); ++n)
    for (const LatticeVelmArc<int>* a = lat.vNodes[n].pFirstArc; a != nullptr; a = a->pNext)
      v.push_back(ArcView{static_cast<int>(n), a->nToNode, a->nWordId, a->fScore, a->fAcScore});
  return v;
}

TEST(LatGen, SinglePathLayout) {
  const int32_t w = 7;
  tagPath best = record(&w, 5.0f, 3.0f, nullptr);
  LatticeVelm<int> lat;
  LatGen gen;
  ASSERT_EQ(0, gen.wDecGenerateLattice(1, 2, 3072, &best, &lat, label_of));
  const std::vector<ArcView> expect = {
      {0, 1, 1, 0, 0}, {1, 2, 7, 5.0f, 3.0f}, {2, 3, 2, 0, 0}, {3, -3, 0, 0, 0}};
  EXPECT_EQ(expect, arcs_of(lat));
  EXPECT_EQ(3, lat.nEndNode);
  EXPECT_EQ(4, lat.nArcNum);
  LatticeVelm<int> none;
  EXPECT_EQ(12014, gen.wDecGenerateLattice(1, 2, 3072, nullptr, &none, label_of));
}

// Sentence words read as epsilon; an alternative whose gap equals the beam
// is left out, one just below it is kept.
TEST(LatGen, AlternativesWithinTheBeam) {
  const int32_t a = 5, b = 6, c = 8, end = 2;
  for (int loss : {10, 11}) {
    SCOPED_TRACE(loss);
    tagPath pa = record(&a, 4, 2, nullptr);
    tagPath pc = record(&c, 3, 2, nullptr);
    tagPath pb = record(&b, 9, 6, &pa);
    path_score_acscore alt{pb.nScore - loss, pb.nAcouScore - 1, &pc};
    pb.pAltScores = &alt;
    pb.nAltCount = 1;
    tagPath fin = record(&end, 10, 7, &pb);
    LatticeVelm<int> lat;
    LatGen gen;
    ASSERT_EQ(0, gen.wDecGenerateLattice(1, 2, 11, &fin, &lat, label_of));
    const float altS = (pb.nScore - loss - pc.nScore) / 256.0f;
    const float altA = (pb.nAcouScore - 1 - pc.nAcouScore) / 256.0f;
    const std::vector<ArcView> expect =
        loss == 10 ? std::vector<ArcView>{{0, 1, 1, 0, 0},       {1, 4, 5, 4, 2}, {1, 5, 8, 3, 2},
                                          {2, 6, 2, 0, 0},       {3, 2, 0, 1, 1}, {4, 3, 6, 5, 4},
                                          {5, 3, 6, altS, altA}, {6, -6, 0, 0, 0}}
                   : std::vector<ArcView>{{0, 1, 1, 0, 0}, {1, 4, 5, 4, 2}, {2, 5, 2, 0, 0},
                                          {3, 2, 0, 1, 1}, {4, 3, 6, 5, 4}, {5, -5, 0, 0, 0}};
    EXPECT_EQ(expect, arcs_of(lat));
    EXPECT_EQ(loss == 10 ? 6 : 5, lat.nEndNode);
  }
  EXPECT_EQ(3072, VELM_OXA::lattice_beam(20, 0.6f));
}

// A share that takes the beam past the int range gives the range's end; one
// that is not a number gives 0 (only the best path).
TEST(LatGen, BeamOfAnyShareIsAnInt) {
  const float inf = std::numeric_limits<float>::infinity();
  const int kMax = std::numeric_limits<int>::max();
  const int kMin = std::numeric_limits<int>::min();
  struct Case {
    int32_t beam;
    float share;
    int want;
  } cases[] = {
      {20, 0.6f, 3072},           {20, 0.0f, 0},          {20, -0.5f, -2560}, {20, inf, kMax},
      {20, -inf, kMin},           {20, std::nanf(""), 0}, {20, 1e30f, kMax},  {20, -1e30f, kMin},
      {20, -2147483648.0f, kMin}, {-20, 1e30f, kMin},     {0, inf, 0},        {8388608, 1.0f, kMin},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, VELM_OXA::lattice_beam(c.beam, c.share)) << c.beam << " x " << c.share;
  }
}

TEST(LatGen, StackOrderAndOverflow) {
  LatGen gen;
  std::vector<tagPath> recs(LatGen::kStackSize + 1);
  gen.wPushStack(&recs[0], 5);
  gen.wPushStack(&recs[1], 3);
  gen.wPushStack(&recs[2], 5);
  gen.wPushStack(&recs[3], 9);
  int gap = -1;
  EXPECT_EQ(&recs[1], gen.wPopStack(&gap));
  EXPECT_EQ(3, gap);
  EXPECT_EQ(&recs[0], gen.wPopStack(&gap));  // the earlier of equal gaps first
  EXPECT_EQ(&recs[2], gen.wPopStack(&gap));
  EXPECT_EQ(&recs[3], gen.wPopStack(&gap));
  EXPECT_EQ(nullptr, gen.wPopStack(&gap));
  // Full: the top entry (smallest gap) is lost to the next push.
  for (int i = 0; i < LatGen::kStackSize; ++i) gen.wPushStack(&recs[i], 100 - (i == 0 ? 0 : 1));
  gen.wPushStack(&recs[LatGen::kStackSize], 200);
  EXPECT_EQ(LatGen::kStackSize, gen.count());
  // Equal gaps: record 1 (pushed first) was on top and is gone.
  EXPECT_EQ(&recs[2], gen.wPopStack(&gap));
  tagPath* last = nullptr;
  for (tagPath* p; (p = gen.wPopStack(&gap)) != nullptr;) last = p;
  EXPECT_EQ(&recs[LatGen::kStackSize], last);  // the largest gap lies at the bottom
  EXPECT_EQ(200, gap);
}

// A lattice from arcs (from, to, word, score, acoustic score), end node `end`.
void build(LatticeVelm<int>& lat, const std::vector<ArcView>& arcs, int end) {
  for (const ArcView& a : arcs)
    lat.add_arc(a.from, a.to, a.word, a.score, a.ac, a.score - a.ac, 0, nullptr);
  lat.nEndNode = end;
}

TEST(LatEpsilon, ChainsDuplicatesAndEnd) {
  struct Case {
    const char* name;
    std::vector<ArcView> src;
    int end;
    int ret;
    std::vector<ArcView> dst;
  };
  const Case cases[] = {
      // An epsilon chain 1 -> 2 -> 3 (word 7): one arc with the summed scores.
      {"chain",
       {{0, 1, 1, 0, 0}, {1, 2, 0, 1, 1}, {2, 3, 0, 2, 1}, {3, 4, 7, 4, 2}, {4, -4, 0, 0, 0}},
       4,
       0,
       {{0, 1, 1, 0, 0}, {1, 2, 7, 7, 4}, {2, -2, 0, 0, 0}}},
      // The same target and word twice: the later, better one gives its scores.
      {"duplicate better later",
       {{0, 1, 5, 1, 1}, {0, 1, 5, 3, 2}, {1, -1, 0, 0, 0}},
       1,
       0,
       {{0, 1, 5, 3, 2}, {1, -1, 0, 0, 0}}},
      // A worse later one stays beside the first and is copied too.
      {"duplicate worse later",
       {{0, 1, 5, 3, 2}, {0, 1, 5, 1, 1}, {1, -1, 0, 0, 0}},
       1,
       0,
       {{0, 1, 5, 3, 2}, {0, 1, 5, 1, 1}, {1, -1, 0, 0, 0}}},
      // Only epsilon arcs lead to the end node: it gets no new id.
      {"end not reached",
       {{0, 1, 5, 1, 1}, {1, 2, 0, 1, 1}, {2, -2, 0, 0, 0}},
       2,
       -1,
       {{0, 1, 5, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LatticeVelm<int> src, dst;
    build(src, c.src, c.end);
    EXPECT_EQ(c.ret, VELM_OXA::remove_epsilon_arcs(&src, &dst));
    EXPECT_EQ(c.dst, arcs_of(dst));
    if (c.ret == 0) {
      EXPECT_EQ(c.dst.back().from, dst.nEndNode);
    }
  }
}

// Node 0 closes over two epsilon chains of `chain` arcs each, taken in
// step (each arc met appends the next one), so every epsilon arc met counts
// one sweep: 20 pass, the 21st refuses.
TEST(LatEpsilon, MoreThanTwentySweepsRefused) {
  for (int chain : {10, 11}) {
    SCOPED_TRACE(chain);
    const int end = 300;
    std::vector<ArcView> src;
    for (int base : {0, 100}) {
      src.push_back({0, base + 1, 0, 1, 1});
      for (int k = 1; k < chain; ++k) src.push_back({base + k, base + k + 1, 0, 1, 1});
      src.push_back({base + chain, end, base == 0 ? 3 : 4, 1, 1});
    }
    src.push_back({end, -end, 0, 0, 0});
    LatticeVelm<int> lat, out;
    build(lat, src, end);
    EXPECT_EQ(2 * chain > 20 ? 12015 : 0, VELM_OXA::remove_epsilon_arcs(&lat, &out));
  }
}

// Generation then removal on a path with an alternative: no epsilon arc
// survives and the end node keeps the terminator.
TEST(LatEpsilon, GeneratedLatticeHasNoEpsilonArcs) {
  const int32_t a = 5, b = 6, c = 8, end = 2;
  tagPath pa = record(&a, 4, 2, nullptr);
  tagPath pc = record(&c, 3, 2, nullptr);
  tagPath pb = record(&b, 9, 6, &pa);
  path_score_acscore alt{pb.nScore - 10, pb.nAcouScore - 1, &pc};
  pb.pAltScores = &alt;
  pb.nAltCount = 1;
  tagPath fin = record(&end, 10, 7, &pb);
  LatticeVelm<int> lat, out;
  LatGen gen;
  ASSERT_EQ(0, gen.wDecGenerateLattice(1, 2, 3072, &fin, &lat, label_of));
  ASSERT_EQ(0, VELM_OXA::remove_epsilon_arcs(&lat, &out));
  for (const ArcView& v : arcs_of(out)) EXPECT_TRUE(v.word != 0 || v.to == -out.nEndNode);
  EXPECT_GT(out.nEndNode, 0);
}

}  // namespace
