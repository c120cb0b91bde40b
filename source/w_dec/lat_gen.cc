/*
 * Expands back-pointer records in order of loss: pop one, write its incoming arcs, push the
 * predecessors not yet expanded. The record map drives this, the magnitude of a value being the
 * node id and a negative sign meaning already expanded. Record scores are running totals, so an
 * arc carries the difference between two records. Each call resets the stack count, map and
 * counters, so one object serves successive calls but not overlapping ones.
 */
#include "lat_gen.h"

#include "dec/w_dec_api.h"
#include "log/logging.h"
#include "util/saturate.h"

namespace VELM_OXA {

namespace {

float score_of(int32_t v) { return static_cast<float>(v) / 256.0f; }

}  // namespace

// The share comes from the configuration file or a session parameter as any
// float: a product beyond the int range is held at its end, and one that is
// not a number gives 0 (the best path alone).
int lattice_beam(int32_t beamThreshold, float latticeBeamThreshold) {
  // Shifted as unsigned because the value may be negative. A threshold of 10 with share 0.5 gives
  // 2560 * 0.5 = 1280, or 5.0 once divided by 256 like the scores.
  const int32_t shifted = static_cast<int32_t>(static_cast<uint32_t>(beamThreshold) << 8);
  return sp::trunc_sat<int>(static_cast<float>(shifted) * latticeBeamThreshold);
}

LatGen::LatGen() : stack_(new Entry[kStackSize]()), count_(0), counter_(0), highest_(0) {}

int LatGen::wPushStack(tagPath* path, int gap) {
  int i;
  if (count_ < kStackSize) {
    i = count_++;
  } else {
    i = kStackSize - 1;  // the top entry is lost
  }
  // Equal gaps move up too, so the earlier push pops first: adding 10 to 30, 10, 5 gives 30, new
  // 10, old 10, 5.
  while (i > 0 && stack_[i - 1].gap <= gap) {
    stack_[i] = stack_[i - 1];
    --i;
  }
  stack_[i] = Entry{path, gap};
  return 0;
}

tagPath* LatGen::wPopStack(int* gap) {
  if (count_ == 0) return nullptr;
  const Entry& e = stack_[--count_];
  if (gap != nullptr) *gap = e.gap;
  return e.path;
}

int32_t LatGen::filter_label(const void* arc, int label1, int label2, OutputLabel label) {
  if (arc == nullptr) return 0;
  const int32_t w = label(arc);
  return w == label1 || w == label2 ? 0 : w;
}

int32_t LatGen::id_of(tagPath* p) {
  // A value of 0 marks a record without a number yet. The result is negative for an expanded
  // record, and callers rely on that sign.
  int32_t& id = ids_.find_or_insert(key(p), 0);
  if (id == 0 && p != nullptr) {
    id = ++counter_;
    if (counter_ > highest_) highest_ = counter_;
  }
  return id;
}

int LatGen::wDecGenerateLattice(int beginWord, int endWord, int beam, tagPath* bestPath,
                                LatticeVelm<int>* lattice, OutputLabel label) {
  if (bestPath == nullptr) {
    LOG(INFO) << "wDecGenerateLattice | wDecGenerateLattice | pMaxPath = NULL";
    return dec_err::kInvParaVal;
  }
  count_ = 0;
  ids_.clear();
  ids_.find_or_insert(key(bestPath), 2);
  counter_ = 2;
  highest_ = 0;
  wPushStack(bestPath, 0);
  for (;;) {
    int gap = 0;
    tagPath* p = wPopStack(&gap);
    if (p == nullptr) break;
    const int32_t c = ids_.find_or_insert(key(p), 0);
    // A record can be pushed by several successors before its first pop; later pops stop here.
    if (c < 0) continue;
    const int32_t word = filter_label(p->pArc, beginWord, endWord, label);
    tagPath* q = p->pPrev;
    if (q == nullptr) {
      lattice->add_arc(1, c, word, score_of(p->nScore), score_of(p->nAcouScore),
                       score_of(p->nScore) - score_of(p->nAcouScore), 0, nullptr);
    } else {
      const int32_t idq = id_of(q);
      const float s = score_of(p->nScore - q->nScore);
      const float a = score_of(p->nAcouScore - q->nAcouScore);
      lattice->add_arc(idq < 0 ? -idq : idq, c, word, s, a, s - a, 0, nullptr);
      // The best predecessor adds no loss, so it inherits the gap unchanged.
      if (idq > 0) wPushStack(q, gap);
    }
    // A non-positive beam keeps only the best path: no alternative passes.
    for (int k = static_cast<int>(p->nAltCount) - 1; k >= 0 && beam > 0; --k) {
      const path_score_acscore& alt = p->pAltScores[k];
      // With gap 100, record score 5000 and alternative 4700, the new gap is 400: kept under a
      // beam of 401, cut at 400.
      const int64_t newGap = static_cast<int64_t>(gap) + (p->nScore - alt.nScore);
      if (newGap >= beam || alt.pPath == nullptr) continue;
      const int32_t ida = id_of(alt.pPath);
      const float s = score_of(alt.nScore - alt.pPath->nScore);
      const float a = score_of(alt.nAcScore - alt.pPath->nAcouScore);
      lattice->add_arc(ida < 0 ? -ida : ida, c, word, s, a, s - a, 0, nullptr);
      if (ida > 0) wPushStack(alt.pPath, static_cast<int>(newGap));
    }
    // Looked up afresh, as inserts made by id_of may have moved the table.
    ids_.find_or_insert(key(p), 0) = -c;
  }
  // Ids 0 to 2 are reserved, so the end is 3 when no other record was numbered, and 8 when the
  // highest id is 7.
  const int32_t end = highest_ + 1 < 3 ? 3 : highest_ + 1;
  lattice->add_arc(2, end, endWord, 0, 0, 0, 0, nullptr);
  lattice->add_arc(end, -end, 0, 0, 0, 0, 0, nullptr);
  lattice->add_arc(0, 1, beginWord, 0, 0, 0, 0, nullptr);
  lattice->nEndNode = end;
  return 0;
}

}  // namespace VELM_OXA
