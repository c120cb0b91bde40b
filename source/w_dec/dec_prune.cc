/*
 * Turns the arc scores of one frame into the score threshold of the next. Each updated arc feeds
 * the histogram and the best score, then update_prune_score reads both once, stores the threshold
 * and empties them for the next frame. The best arc's pointer survives that call, so
 * update_max_path still works after it.
 */
#include "dec_prune.h"

#include <cstring>

namespace VELM_OXA {

DecPrune::DecPrune()
    : nMaxArcScore(SCORE_MIN),
      nLastMaxScore(SCORE_MIN),
      nLastNodeMinScore(SCORE_MIN),
      pHistogram(new uint32_t[kBins]()),
      pMaxScoreArc(nullptr),
      nArcPredictScore(SCORE_MIN),
      nBeam(SCORE_MIN),
      nPruneScore(SCORE_MIN),
      nState(0) {}

void DecPrune::start(int32_t beam, int32_t states) {
  nMaxArcScore = nLastMaxScore = nLastNodeMinScore = SCORE_MIN;
  pMaxScoreArc = nullptr;
  nBeam = beam;
  nPruneScore = SCORE_MIN;
  nState = states;
}

void DecPrune::stop() {
  nMaxArcScore = nLastMaxScore = nLastNodeMinScore = nBeam = nPruneScore = SCORE_MIN;
  pMaxScoreArc = nullptr;
}

void DecPrune::update_prune_score_by_arc(const tagArc* arc, int32_t predictDelta) {
  const int32_t s = arc->nMaxScore;
  if (nMaxArcScore < s) {
    nMaxArcScore = s;
    pMaxScoreArc = const_cast<tagArc*>(arc);
  }
  // A distance of 600 below the previous best falls in bin 2; arcs 2048 units or more below are
  // not counted.
  const int64_t d = int64_t{nLastMaxScore} - s;
  if (d < 0) {
    ++pHistogram[0];
  } else if ((d >> 8) < kBins) {
    ++pHistogram[d >> 8];
  }
  const int64_t p = int64_t{s} - nBeam + dec_score_units(predictDelta);
  if (p > nArcPredictScore) nArcPredictScore = dec_clamp_score(p);
}

void DecPrune::update_prune_score(int32_t beam, int32_t histThreshold) {
  const int64_t cur = nMaxArcScore;
  const int64_t floor = cur - beam;
  int64_t t = nLastMaxScore > floor ? int64_t{nLastMaxScore} : floor;
  const int64_t end = t - int64_t{kBins} * 256;
  int64_t count = 0;
  bool byBeam = false;
  // Walks down until the limit is reached, leaving the bin that reaches it below the threshold.
  // With both bests 25600, beam 2560, limit 1000 and bins 100, 300, 700, it stops at k = 2 with t
  // = 25088, so nBeam shrinks to 512.
  for (int k = 0;; ++k) {
    count += pHistogram[k < kBins ? k : kBins - 1];
    if (count >= histThreshold) break;
    t -= 256;
    if (floor > t) {
      byBeam = true;
      break;
    }
    if (t == end) break;
  }
  if (byBeam) {
    nPruneScore = dec_clamp_score(floor);
    nBeam = beam;
  } else {
    nPruneScore = dec_clamp_score(t);
    nBeam = dec_clamp_score(cur - t);
  }
  nLastMaxScore = nMaxArcScore;
  nLastNodeMinScore = dec_clamp_score(floor);
  std::memset(pHistogram.get(), 0, sizeof(uint32_t) * kBins);
  nMaxArcScore = SCORE_MIN;
  nArcPredictScore = SCORE_MIN;
}

tagPath* DecPrune::update_max_path() const {
  if (pMaxScoreArc == nullptr) return nullptr;
  const int n = nState < 1 ? 1 : nState > kDecMaxStates ? kDecMaxStates : nState;
  int best = n;
  // The strict comparison leaves a tie with the later state; the entry slot 0 is not considered.
  for (int j = n - 1; j >= 1; --j)
    if (pMaxScoreArc->state[j].nScore > pMaxScoreArc->state[best].nScore) best = j;
  return pMaxScoreArc->state[best].pPath;
}

}  // namespace VELM_OXA
