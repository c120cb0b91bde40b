// wDecDecoder<T>: the frame-synchronous token-passing search (per frame: the
// node walk from the highest level down, the threshold update, the arc
// exits and the silence arc; after the last frame the final pass and the
// final path) and its per-frame debug line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "dec/w_dec_api.h"
#include "dec_guard.h"
#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "w_dec_decoder.h"

namespace VELM_OXA {

namespace {

const int kMaxFrameSplit = 4;
const int32_t kMaxDimSplitStep = 15004;
const off_t kMaxDumpBytes = off_t{16} << 20;

// A node's best token.
void set_token(tagNode* node, tagPath* path, int32_t score, int32_t acScore, int32_t stateAcSum,
               int32_t stateCount) {
  node->nScore = score;
  node->nAcScore = acScore;
  node->nStateAcSum = stateAcSum;
  node->nStateCount = stateCount;
  node->pWPath = path;
}

}  // namespace

// Runs on every processed frame because the configuration is read anew each time. The first two
// limits hold even before the start; the last check needs bRunning, as checkedStates_ and
// checkedDim_ come from the start. A step larger than checkedDim_ passes, a smaller one fails:
// mapped state ids could then index past a frame's scores.
template <class T>
int wDecDecoder<T>::frame_config_error() {
  const CFG_OXA_DEC& c = *this->cfg;
  if (c.nFrameSplit > kMaxFrameSplit) {
    LOG(ERROR) << " nFrameSplit is larger more than 4" << error_ret(dec_err::kInvParaVal);
    return dec_err::kInvParaVal;
  }
  if (c.nDimSplitStep > kMaxDimSplitStep) {
    LOG(ERROR) << "  nDimSplitStep is larger more than 15004" << error_ret(dec_err::kInvParaVal);
    return dec_err::kInvParaVal;
  }
  // The start checked every state id against the score width and the map
  // against the states per arc: frames must keep to both.
  if (this->bRunning &&
      (this->nState_ != checkedStates_ || c.nDimSplitStep < checkedDim_ || c.nDialects < 0)) {
    LOG(ERROR) << "wDecProcessFrame | states per arc " << this->nState_ << " or scores per frame "
               << c.nDimSplitStep << " (+" << c.nDialects << ") differ from what the start checked"
               << error_ret(dec_err::kInvParaVal);
    return dec_err::kInvParaVal;
  }
  return 0;
}

// Without last, one call decodes nFrameSplit frames that lie one after another in scores, and the
// result is that of the final one. With last, a single frame is taken whatever nFrameSplit says,
// followed by the final pass. A null scores pointer is allowed and passed on as null.
template <class T>
int wDecDecoder<T>::wDecProcessFrame(const short* scores, bool last) {
  return dec_guarded("wDecProcessFrame", [&] {
    PerfLogRpt perf("wDecProcessFrame");
    if (this->nState_ > kDecMaxStates) {
      LOG(ERROR) << "  nState_ is larger more than 3" << error_ret(dec_err::kInvParaVal);
      return dec_err::kInvParaVal;
    }
    if (this->nState_ < 1) {
      LOG(ERROR) << "  nState_ is smaller than 1" << error_ret(dec_err::kInvParaVal);
      return dec_err::kInvParaVal;
    }
    // Either of the two low bits skips the whole call with 0, before bFirstFrame, bLastFrame or
    // any search state changes.
    if (this->cfg->DecSkipMask & 3) return 0;
    this->bFirstFrame = 0;
    if (const int bad = frame_config_error()) return bad;
    int ret = 0;
    if (last) {
      ret = wDecProcessFrameDNN(scores, true);
    } else {
      // The distance between frames includes the dialect scores: with nDimSplitStep 3000 and
      // nDialects 4, frame 2 begins at scores + 6008.
      const int64_t step = int64_t{this->cfg->nDimSplitStep} + this->cfg->nDialects;
      for (int i = 0; i < this->cfg->nFrameSplit; ++i)
        ret = wDecProcessFrameDNN(scores != nullptr ? scores + i * step : nullptr, false);
    }
    this->bLastFrame = last;
    return ret;
  });
}

// Runs one frame, and with last also the final pass. Null scores skip the frame part, so a call
// with null and last only closes the utterance on the tokens already held. A decoder that is not
// running logs an error but still returns 0.
template <class T>
int wDecDecoder<T>::wDecProcessFrameDNN(const short* scores, bool last) {
  if (!this->bRunning) {
    LOG(ERROR) << "Decoder is not running" << error_ret(0);
    return 0;
  }
  if (scores != nullptr) {
    ++this->frameCount;
    this->pMaxPath = nullptr;
    // Must come before the walk, which compares each arc's last state with the predicted score to
    // choose the arcs that may exit.
    seed_predict_score(scores);
    int count = 0;
    walk_levels(scores, false, &count);
    this->pMaxPath = prune->update_max_path();
    prune->update_prune_score(dec_score_units(this->cfg->BeamThreshold),
                              this->cfg->HistogramThreshold);
    // Exits wait until the whole walk is done and the threshold is updated. Tokens they place in
    // nodes are therefore first seen by the next frame's walk; placed earlier, they could cross
    // two emitting arcs on one frame of scores.
    exit_arcs(count);
    extend->update_sil_arc(scores);
    this->phoneLoop.step(scores);
  }
  if (this->cfg->debug_on) dumpErrStr();
  if (!last) return 0;
  walk_levels(nullptr, true, nullptr);
  final_path();
  return 0;
}

// Guesses this frame's pruning level before any arc has been advanced, by moving last frame's best
// arc on by one frame. Without such an arc, as after a frame that left none, nArcPredictScore is
// not changed here. pMaxScoreArc is cleared so that last frame's winner does not stay on as this
// frame's.
template <class T>
void wDecDecoder<T>::seed_predict_score(const short* scores) {
  const tagArc* a = prune->pMaxScoreArc;
  prune->pMaxScoreArc = nullptr;
  if (a == nullptr) return;
  // The previous frame's best arc, advanced on a copy by this frame's scores.
  int32_t s[kDecMaxStates + 1];
  // The copy leaves the arc itself untouched, since the walk will advance it by the same scores
  // later.
  for (int j = 0; j <= kDecMaxStates; ++j) s[j] = a->state[j].nScore;
  int64_t best = SCORE_MIN;
  // Downward order lets s[j - 1] still hold last frame's score when state j reads it.
  for (int j = this->nState_; j >= 1; --j) {
    if (j != 1 && s[j - 1] <= SCORE_MIN) continue;
    int32_t v = s[j - 1];
    if (s[j] > SCORE_MIN && s[j] > v) v = s[j];
    s[j] = v + scores[a->nStateId[j]];
    if (s[j] > best) best = s[j];
  }
  // With best 5000, nBeam 1200 and a scaled delta of 100 the prediction is 3900. The sum is formed
  // in 64 bits because best may still be SCORE_MIN, from which a 32-bit subtraction could wrap.
  prune->nArcPredictScore =
      dec_clamp_score(best - prune->nBeam + dec_score_units(this->cfg->nPredictScoreDelta));
}

// Visits every level's node list from the top down. In the normal pass count runs on from node to
// node, so each node appends its exit arcs to frameArcs behind those of the nodes before it. The
// final pass needs neither scores nor count and moves tokens over epsilon arcs only.
template <class T>
void wDecDecoder<T>::walk_levels(const short* scores, bool finalPass, int* count) {
  const int top = Net::top_level(this->net);
  if (top < 0) return;
  const int32_t threshold = prune->get_prune_score();
  const int32_t epsThreshold =
      dec_clamp_score(int64_t{threshold} + dec_score_units(this->cfg->nPredictScoreDelta));
  // A top level beyond the lists is cut to the last one. The list size is read when a level
  // begins, so nodes that epsilon arcs add to a lower level are still visited in this pass.
  for (int level = top < kDecLevels ? top : kDecLevels - 1; level >= 0; --level) {
    std::vector<tagNode*>& list = activeLists[level];
    size_t end = list.size();
    for (size_t i = 0; i < end;) {
      tagNode* node = list[i];
      // A node marked dead and not revived by a token since is removed here. The last entry takes
      // its place and i stays, so that entry is looked at next: with five nodes and i at 1, entry
      // 4 moves to 1 and end becomes 4. The id goes back to the pool first, while the node still
      // holds it.
      if (node->bDead) {
        nodePool->recycleOffsetItem(node->iNode);
        list[i] = list.back();
        list.pop_back();
        if (end > list.size()) end = list.size();
        --nActiveNodes;
        continue;
      }
      ++i;
      if (!finalPass) {
        *count += wPropagateCurNode(node, scores, frameArcs.get(), *count);
        continue;
      }
      // Final pass: tokens follow the remaining epsilon arcs, silence copies
      // those of the node they copy.
      if (node->nScore > SCORE_MIN && node->nScore >= threshold) {
        if (node->nAltCount > 0) freeze_tokens(node);
        const uint32_t id = node->iNode;
        typename Net::View v;
        // A silence copy has no arcs of its own in the network; its id is mapped back to the node
        // it copies. With nodeCount_ 1000, copy 1043 reads the arcs of node 42.
        Net::view(this->net, node->bSilCopy ? id - nodeCount_ - 1 : id, &v);
        walk_epsilon(node, v.eps, epsThreshold);
      }
      // The score is kept, unlike in a normal visit, because final_path still compares the nodes
      // by it.
      node->nAltCount = 0;
    }
  }
}

// Passes the node's token over its epsilon arcs without using up a frame: the acoustic score,
// state sum and state count go on unchanged, and only the total takes the arc weight and any word
// reward. Callers freeze the alternatives first, so that the token handed on carries them through
// its path.
template <class T>
void wDecDecoder<T>::walk_epsilon(tagNode* node, typename Net::Iter eps, int32_t threshold) {
  const int32_t wordBonus = dec_word_bonus(this->cfg->word_bonus);
  for (; !eps.done(); eps.next()) {
    const Arc* e = eps.get();
    int64_t score = int64_t{node->nScore} - Net::weight(e);
    const int32_t word = Net::output(e);
    int hot = 0;
    if (word != 0) score += int64_t{extend->reward_hot_word(node->pWPath, hot, word)} + wordBonus;
    // Epsilon groups are ordered by weight: the first weak arc ends the walk.
    if (score < threshold || score <= SCORE_MIN) break;
    const int32_t s = dec_clamp_score(score);
    // Only an arc with a word gets a record of its own. Over other epsilon arcs the token keeps
    // the node's record, so the chain does not grow with each arc crossed.
    tagPath* path = node->pWPath;
    if (word != 0)
      path = new_path(e, hot, 0, s, node->nAcScore, node->nStateCount, node->nStateAcSum,
                      node->pWPath);
    wPropagateTokenToNodeDNN(Net::to(e), path, s, node->nAcScore, node->nStateAcSum,
                             node->nStateCount);
  }
}

// Advances the arcs from link onward that get no new token, and frees those that fell below the
// threshold. count is the number of exit arcs from earlier nodes and appended the number from this
// one; the updated appended is returned. Working on the pointer that leads to an arc makes
// unlinking the same at the head and in the middle of the list.
template <class T>
int wDecDecoder<T>::visit_pruned_arcs(tagNode* node, tagArc** link, const short* scores,
                                      int32_t threshold, tagArc** arcs, int count, int appended,
                                      bool stopAtSilence) {
  while (*link != nullptr) {
    tagArc* a = *link;
    // The silence arc is left for step B.4, which may put a fresh token into it before it is
    // advanced; advancing it here too would apply the frame's scores twice.
    if (stopAtSilence && a->bSilArc) break;
    // nMaxScore still dates from the arc's last advance, so an arc is judged before this frame's
    // scores are added.
    if (a->nMaxScore > SCORE_MIN && a->nMaxScore >= threshold) {
      if (wPropagateCurArcDNN(a, scores)) {
        if (count + appended < kFrameArcs) {
          arcs[count + appended++] = a;
        } else {
          // An arc that finds frameArcs full stays active and has been advanced; it only misses
          // its exit in this frame.
          ++nFrameArcsCapHits;
        }
      }
      link = &a->pNext;
    } else {
      *link = a->pNext;
      // The flag must follow the list, as B.4 reuses a silence arc only when it is set.
      if (a->bSilArc) node->bHasSilArc = 0;
      arcPool->Free(a);
      --nActiveArcs;
    }
  }
  return appended;
}

// Makes an arc whose token has already taken this frame's score a in state 1, so it must not be
// advanced again in the same frame. A null e makes a silence arc on the blank triphone. The caller
// links the arc into the node's list and, for silence, sets its flag and destination.
template <class T>
tagArc* wDecDecoder<T>::new_arc(tagNode* node, const Arc* e, int32_t entry, int32_t a,
                                int32_t base) {
  tagArc* na = arcPool->Malloc();
  ++nActiveArcs;
  const int n = this->nState_;
  const int32_t triphone = e != nullptr ? Net::input(e) : this->nBlankTriphone;
  na->pArc = e;
  na->iDestNode = 0;
  na->nNodeBase = base;
  na->bSilArc = 0;
  na->pNext = nullptr;
  na->nStateId[0] = 0;
  for (int j = 1; j <= kDecMaxStates; ++j)
    na->nStateId[j] = j <= n ? static_cast<int16_t>(map_state(triphone, j)) : 0;
  for (int j = 0; j <= kDecMaxStates; ++j) {
    na->state[j].nScore = na->state[j].nAcScore = SCORE_MIN;
    na->state[j].pPath = nullptr;
    na->stateInfo[j] = tagStateInfo{0, 0, 0, 0};
  }
  // entry already has the arc weight taken off, while the acoustic score counts only a. A node at
  // 1000, a weight of 30 and a of 50 give a total of 1020, with 50 added to the acoustic score.
  na->state[1].nScore = na->nMaxScore = entry + a;
  na->state[1].nAcScore = na->nMaxAcScore = node->nAcScore + a;
  na->state[1].pPath = node->pWPath;
  na->stateInfo[1] =
      tagStateInfo{node->nStateAcSum, a, 1, static_cast<uint16_t>(node->nStateCount + 1)};
  return na;
}

// Spends the node's token on its arcs and returns how many exit arcs it wrote to arcs from index
// count on. Every path out leaves nScore at SCORE_MIN, so a node holds a token only between its
// arrival and the next visit.
template <class T>
int wDecDecoder<T>::wPropagateCurNode(tagNode* node, const short* scores, tagArc** arcs,
                                      int count) {
  // Read once, so all arcs of this node are measured against the same value even if new arcs
  // change the pruning state meanwhile.
  const int32_t threshold = prune->get_prune_score();
  int appended = 0;
  auto pass_on = [&](tagArc* a) {
    if (count + appended < kFrameArcs) {
      arcs[count + appended++] = a;
    } else {
      ++nFrameArcsCapHits;
    }
  };

  // A. The node's token is pruned: only its arcs go on.
  if (node->nScore < threshold || node->nScore <= SCORE_MIN) {
    if (scores != nullptr)
      appended = visit_pruned_arcs(node, &node->pArcList, scores, threshold, arcs, count, 0, false);
    // The node is only marked; the next walk removes it, and a token that arrives before then
    // clears the mark and keeps it.
    if (node->pArcList == nullptr) node->bDead = 1;
    node->nScore = SCORE_MIN;
    node->nAltCount = 0;
    return appended;
  }

  // B.1 Several tokens: one record holds them all.
  if (node->nAltCount > 0) freeze_tokens(node);
  if (scores == nullptr) {
    node->nScore = SCORE_MIN;
    node->nAltCount = 0;
    return 0;
  }
  const uint32_t id = node->iNode;
  typename Net::View v;
  Net::view(this->net, node->bSilCopy ? id - nodeCount_ - 1 : id, &v);
  const int n = this->nState_;
  const int32_t delta = this->cfg->nPredictScoreDelta;

  // B.3 Emitting arcs, walked together with the node's active arcs (same order).
  tagArc** link = &node->pArcList;
  bool stopped = false;
  for (typename Net::Iter it = v.emit; !it.done(); it.next()) {
    const Arc* e = it.get();
    const int32_t entry = node->nScore - Net::weight(e);
    // link leads to the first active arc not yet matched. New arcs go in just before it, so the
    // list keeps the network's order and a single pass over both is enough.
    tagArc* cur = *link;
    const bool active = cur != nullptr && cur->pArc == e;
    if (entry < threshold) {
      // In an ordered network the later arcs cannot do better. With a node score of 1000,
      // threshold 900 and weights 50, 120 and 130, the second entry is 880 and the third is not
      // tried.
      if (Net::kOrdered) {
        stopped = true;
        break;
      }
      // Unordered chain: no token for this arc; its active arc only goes on.
      if (active) {
        if (cur->nMaxScore > SCORE_MIN && cur->nMaxScore >= threshold) {
          if (wPropagateCurArcDNN(cur, scores)) pass_on(cur);
          link = &cur->pNext;
        } else {
          *link = cur->pNext;
          arcPool->Free(cur);
          --nActiveArcs;
        }
      }
      continue;
    }
    if (active) {
      // The token waits in state 0, where wPropagateCurArcDNN lets it into state 1 only if it
      // beats the token already there.
      cur->state[0].nScore = entry;
      cur->state[0].nAcScore = node->nAcScore;
      cur->state[0].pPath = node->pWPath;
      cur->stateInfo[0] =
          tagStateInfo{node->nStateAcSum, 0, 1, static_cast<uint16_t>(node->nStateCount)};
      if (wPropagateCurArcDNN(cur, scores)) pass_on(cur);
      link = &cur->pNext;
      continue;
    }
    const int32_t a = scores[map_state(Net::input(e), 1)];
    if (threshold < entry + a) {
      tagArc* na = new_arc(node, e, entry, a, v.base);
      na->pNext = cur;
      *link = na;
      link = &na->pNext;
      prune->update_prune_score_by_arc(na, delta);
      // With more than one state per arc the last state still holds SCORE_MIN here, and exit_arcs
      // passes over such arcs, so only a one-state arc can leave in the frame it is made.
      if (na->state[n].nScore > prune->get_arc_predict_score()) pass_on(na);
    }
  }
  if (stopped) {
    appended = visit_pruned_arcs(node, link, scores, threshold, arcs, count, appended, true);
    while (*link != nullptr && !(*link)->bSilArc) link = &(*link)->pNext;
  }

  // B.4 Silence copies stop here; other nodes get the silence arc.
  if (node->bSilCopy) {
    node->nScore = SCORE_MIN;
    node->nAltCount = 0;
    return appended;
  }
  // A node with epsilon arcs but no emitting ones gets no silence arc. The loop above ran on a
  // copy of the iterator, so v.emit still stands at its start and shows whether there were any.
  if (this->bHasBlankTriphone && !(v.emit.done() && !v.eps.done())) {
    while (*link != nullptr && !(*link)->bSilArc) link = &(*link)->pNext;
    if (node->bHasSilArc && *link != nullptr) {
      tagArc* s = *link;
      s->state[0].nScore = node->nScore;
      s->state[0].nAcScore = node->nAcScore;
      s->state[0].pPath = node->pWPath;
      s->stateInfo[0] =
          tagStateInfo{node->nStateAcSum, 0, 1, static_cast<uint16_t>(node->nStateCount)};
      if (wPropagateCurArcDNN(s, scores)) pass_on(s);
    } else {
      const int32_t a = scores[map_state(this->nBlankTriphone, 1)];
      if (threshold < node->nScore + a) {
        tagArc* na = new_arc(node, nullptr, node->nScore, a, 0);
        na->bSilArc = 1;
        // Silence leads to the node's copy, or back to the node itself when it has no arcs. With
        // nodeCount_ 1000, node 42 leads to 1043.
        na->iDestNode =
            v.noArcs ? static_cast<int32_t>(id) : static_cast<int32_t>(id) + nodeCount_ + 1;
        *link = na;
        node->bHasSilArc = 1;
        prune->update_prune_score_by_arc(na, delta);
        if (na->state[n].nScore > prune->get_arc_predict_score()) pass_on(na);
      }
    }
  }

  // B.5 Epsilon arcs pass the token on within the frame.
  walk_epsilon(node, v.eps, dec_clamp_score(int64_t{threshold} + dec_score_units(delta)));

  // B.6 The node waits for new tokens.
  if (node->pArcList == nullptr) node->bDead = 1;
  // The token is dropped only after the epsilon walk, which still reads it. exit_arcs may fill the
  // node again later in this frame.
  node->nScore = SCORE_MIN;
  node->nAltCount = 0;
  return appended;
}

// Advances all states of one arc by one frame and tells whether its last state beats the predicted
// score, which makes it a candidate for exit_arcs. It must run at most once per arc and frame.
template <class T>
bool wDecDecoder<T>::wPropagateCurArcDNN(tagArc* arc, const short* scores) {
  const int n = this->nState_;
  int32_t best = SCORE_MIN;
  int32_t bestAc = SCORE_MIN;
  // From the last state down, so that state j - 1 still holds last frame's token; upward, one
  // token could run through the whole arc in a single frame.
  for (int j = n; j >= 1; --j) {
    tagArcState& s = arc->state[j];
    const tagArcState& p = arc->state[j - 1];
    // On a tie the token already in the state stays.
    if (p.nScore > s.nScore) {
      // The token moves on from the state before.
      tagStateInfo& info = arc->stateInfo[j];
      const tagStateInfo& prev = arc->stateInfo[j - 1];
      if (j == 1) {
        info.nStateAcSum = prev.nStateAcSum;
      } else {
        // The state being left adds its mean positive score to the sum: nStateAcSum 200 with
        // nPosAcSum 90 over 3 frames becomes 230. State 0 is no real state, so entering state 1
        // copies the sum as it is.
        info.nStateAcSum =
            prev.nStateAcSum + (prev.nFrames != 0 ? prev.nPosAcSum / prev.nFrames : 0);
      }
      info.nPosAcSum = 0;
      info.nFrames = 0;
      info.nStateCount = static_cast<uint16_t>(prev.nStateCount + 1);
      s = p;
    }
    if (s.nScore > SCORE_MIN) {
      const int32_t a = scores[arc->nStateId[j]];
      s.nScore += a;
      s.nAcScore += a;
      tagStateInfo& info = arc->stateInfo[j];
      ++info.nFrames;
      // Negative scores are left out of the sum but their frames count: 40, -10 and 30 give 70
      // over 3 frames, a mean of 23.
      if (a > 0) info.nPosAcSum += a;
      if (s.nScore > best) {
        best = s.nScore;
        bestAc = s.nAcScore;
      }
    }
  }
  arc->nMaxScore = best;
  arc->nMaxAcScore = bestAc;
  // The entry token is valid for one frame only; left here, it would compete for state 1 again in
  // the next.
  arc->state[0].nScore = SCORE_MIN;
  arc->state[0].pPath = nullptr;
  arc->stateInfo[0] = tagStateInfo{0, 0, 0, 0};
  prune->update_prune_score_by_arc(arc, this->cfg->nPredictScoreDelta);
  return arc->state[n].nScore > prune->get_arc_predict_score();
}

// Appends one record to a token's history. prev links back towards the start of the utterance, and
// several tokens may share the same earlier records, so a record already linked from elsewhere
// must not be changed.
template <class T>
tagPath* wDecDecoder<T>::new_path(const void* arc, int hotState, int altCount, int32_t score,
                                  int32_t acScore, int32_t stateCount, int32_t stateAcSum,
                                  tagPath* prev) {
  tagPath* p = pathPool->Malloc();
  ++nPathRecords;
  p->pArc = arc;
  p->nHotState = static_cast<uint16_t>(hotState);
  // frameCount was raised before the walk, so the first frame is stored as 0. Only the low 12 bits
  // are kept: frame 4097 is stored as 0 again.
  p->nFrame = static_cast<uint16_t>((this->frameCount - 1) & 0xFFF);
  p->nAltCount = static_cast<uint16_t>(altCount);
  p->nScore = score;
  p->nAcouScore = acScore;
  p->nStateCount = static_cast<uint16_t>(stateCount);
  p->nStateAcSum = stateAcSum;
  p->pAltScores = nullptr;
  p->pPrev = prev;
  return p;
}

// Moves a node's alternatives into a record without an arc, placed in front of the best path, so
// that every token leaving the node shares them through one pointer. nAltCount is not cleared
// here; each caller must do so before the node takes new tokens, or the old alternatives would be
// mixed with the new.
template <class T>
void wDecDecoder<T>::freeze_tokens(tagNode* node) {
  const int k = node->nAltCount;
  path_score_acscore* alts = scorePool->Malloc(static_cast<uint64_t>(k));
  for (int i = 0; i < k; ++i)
    alts[i] = path_score_acscore{node->nAltScore[i], node->nAltAcScore[i], node->pAltPath[i]};
  tagPath* p =
      new_path(nullptr, node->pWPath != nullptr ? node->pWPath->nHotState : 0, k, node->nScore,
               node->nAcScore, node->nStateCount, node->nStateAcSum, node->pWPath);
  p->pAltScores = alts;
  node->pWPath = p;
}

// Moves tokens from the last states of the collected arcs into their destination nodes. The arcs
// stay active and keep their own token, so one arc can send a token out in several successive
// frames.
template <class T>
void wDecDecoder<T>::exit_arcs(int count) {
  const int n = this->nState_;
  const int32_t threshold = dec_clamp_score(int64_t{prune->get_prune_score()} +
                                            dec_score_units(this->cfg->nPredictScoreDelta));
  const int32_t wordBonus = dec_word_bonus(this->cfg->word_bonus);
  tagArc** arcs = frameArcs.get();
  for (int k = 0; k < count; ++k) {
    const tagArc* a = arcs[k];
    const tagArcState last = a->state[n];
    if (last.nScore <= threshold || last.nScore <= SCORE_MIN) continue;
    const tagStateInfo& info = a->stateInfo[n];
    // The last state has not been left inside the arc, so its mean is added here: a sum of 230
    // with 80 over 2 frames gives 270.
    const int32_t stateAcSum =
        info.nStateAcSum + (info.nFrames > 0 ? info.nPosAcSum / info.nFrames : 0);
    const int32_t stateCount = info.nStateCount;
    const Arc* e = static_cast<const Arc*>(a->pArc);
    const int32_t dest = a->bSilArc ? a->iDestNode : a->nNodeBase + Net::to(e);
    tagPath* path = last.pPath;
    int32_t score = last.nScore;
    // An arc without input and output labels makes no record; its token goes on with the path it
    // came with.
    if (a->bSilArc || Net::input(e) != 0 || Net::output(e) != 0) {
      int hot = last.pPath != nullptr ? last.pPath->nHotState : 0;
      const int32_t word = a->bSilArc ? 0 : Net::output(e);
      if (word != 0) {
        hot = 0;
        score = dec_clamp_score(int64_t{score} + extend->reward_hot_word(last.pPath, hot, word) +
                                wordBonus);
      }
      path = new_path(a->pArc, hot, 0, score, last.nAcScore, stateCount, stateAcSum, last.pPath);
    }
    wPropagateTokenToNodeDNN(dest, path, score, last.nAcScore, stateAcSum, stateCount);
  }
}

// Offers a token to a node, which keeps the best one in its main fields and up to maxAlt others
// sorted by falling score. A node that is not active is taken from the pool and entered in the
// list of its level.
template <class T>
void wDecDecoder<T>::wPropagateTokenToNodeDNN(int32_t id, tagPath* path, int32_t score,
                                              int32_t acScore, int32_t stateAcSum,
                                              int32_t stateCount) {
  tagNode* node = nodePool->find(static_cast<uint32_t>(id));
  if (node != nullptr) {
    node->bDead = 0;
    const int maxAlt = this->nAltMax < 0            ? 0
                       : this->nAltMax > kDecMaxAlt ? kDecMaxAlt
                                                    : this->nAltMax;
    const int k = node->nAltCount;
    // The node is active but holds no token, so leftover alternatives are dropped and the new
    // token simply becomes the best.
    if (node->nScore <= SCORE_MIN) {
      node->nAltCount = 0;
    } else if (node->nScore >= score) {
      // An alternative, ahead of the alternatives it does not lose to.
      int pos = k;
      if (k < maxAlt) {
        node->nAltCount = k + 1;
      } else {
        // When the alternatives are full, the last one gives way unless it is better. With maxAlt
        // 3 and alternatives 90, 70 and 50, a token of 80 drops 50 and leaves 90, 80 and 70.
        if (k == 0 || node->nAltScore[k - 1] > score) return;
        pos = k - 1;
      }
      for (; pos > 0 && node->nAltScore[pos - 1] <= score; --pos) {
        node->nAltScore[pos] = node->nAltScore[pos - 1];
        node->nAltAcScore[pos] = node->nAltAcScore[pos - 1];
        node->pAltPath[pos] = node->pAltPath[pos - 1];
      }
      node->nAltScore[pos] = score;
      node->nAltAcScore[pos] = acScore;
      node->pAltPath[pos] = path;
      return;
    } else if (maxAlt > 0) {
      // The old best becomes the first alternative.
      const int kept = k + 1 < maxAlt ? k + 1 : maxAlt;
      for (int i = kept - 1; i > 0; --i) {
        node->nAltScore[i] = node->nAltScore[i - 1];
        node->nAltAcScore[i] = node->nAltAcScore[i - 1];
        node->pAltPath[i] = node->pAltPath[i - 1];
      }
      node->nAltScore[0] = node->nScore;
      node->nAltAcScore[0] = node->nAcScore;
      node->pAltPath[0] = node->pWPath;
      node->nAltCount = kept;
    }
    set_token(node, path, score, acScore, stateAcSum, stateCount);
    return;
  }
  std::vector<tagNode*>& list = activeLists[level_of(static_cast<uint32_t>(id))];
  // Room is made before the pool gives out a node. If push_back failed afterwards, the node would
  // be active in the pool but in no list, and no walk would recycle it.
  if (list.size() == list.capacity()) list.reserve(2 * list.capacity() + 1);
  node = nodePool->NewWNode(static_cast<size_t>(id));
  // The pool has no node left: the token is lost and counted, and decoding goes on with the nodes
  // it has.
  if (node == nullptr) {
    ++nDroppedTokens;
    return;
  }
  node->iNode = static_cast<uint32_t>(id);
  node->nAltCount = 0;
  node->bDead = 0;
  set_token(node, path, score, acScore, stateAcSum, stateCount);
  node->pArcList = nullptr;
  node->bSilCopy = id > nodeCount_ ? 1 : 0;
  node->bHasSilArc = 0;
  list.push_back(node);
  ++nActiveNodes;
}

// Chooses the result and leaves it in pMaxPath, where null means no result. The best final node at
// or above the minimum score comes first, and of equal ones the earlier in finalIds_ wins. A best
// node with id 0 is noted as pFinalNode but gives no path of its own.
template <class T>
void wDecDecoder<T>::final_path() {
  const int32_t minScore = prune->get_last_node_min_score();
  tagNode* best = nullptr;
  for (int32_t f : finalIds_) {
    tagNode* node = nodePool->find(static_cast<uint32_t>(f));
    if (node == nullptr || node->nScore <= SCORE_MIN || node->nScore < minScore) continue;
    if (best == nullptr || node->nScore > best->nScore) best = node;
  }
  tagPath* candidate = nullptr;
  if (best != nullptr && best->iNode != 0) {
    if (best->bDead)
      LOG(ERROR) << "Build final path: final node should not be flagged as 1, please check decoder";
    // The final record carries the node's best token: its scores count every
    // arc the token crossed, also epsilon arcs after its last record.
    const int k = best->nAltCount;
    path_score_acscore* alts = scorePool->Malloc(static_cast<uint64_t>(k));
    for (int i = 0; i < k; ++i)
      alts[i] = path_score_acscore{best->nAltScore[i], best->nAltAcScore[i], best->pAltPath[i]};
    candidate = new_path(nullptr, 0, k, best->nScore, best->nAcScore, best->nStateCount,
                         best->nStateAcSum, best->pWPath);
    candidate->pAltScores = alts;
    // The alternatives now belong to the record.
    best->nAltCount = 0;
    best->pWPath = candidate;
    this->pFinalNode = best;
  } else {
    // No final node qualifies: the network decoder ends on the last frame's best arc.
    const tagArc* arc = prune->get_max_score_arc();
    if (Net::kKind == kDecKindWfst && this->pMaxPath != nullptr && arc != nullptr)
      candidate = new_path(arc->pArc, 0, 0, arc->nMaxScore, arc->nMaxAcScore, 0, 0, this->pMaxPath);
    if (best != nullptr) this->pFinalNode = best;
  }
  // The result must not score below pure silence. An acoustic score of -5000 with a penalty of 10
  // over 200 frames gives -3000, which loses to a silence score of -2500. pFinalNode stays set
  // even when the path is dropped.
  if (candidate != nullptr && this->cfg->bUseSilDecode) {
    const int32_t sil = extend->get_sil_arc_nAcScore();
    const int64_t own =
        int64_t{candidate->nAcouScore} + int64_t{this->cfg->nSilDecodePenalty} * this->frameCount;
    if (own < sil) {
      LOG(INFO) << "wDecProcessFrameDNN | prune by sil arc, sil_arc_.nAcScore = " << sil
                << ", pMaxPath->nAcouScore = " << candidate->nAcouScore;
      candidate = nullptr;
    }
  }
  this->pMaxPath = candidate;
}

// Appends one line of counters per frame while debug_on is set. The file is opened and closed each
// time, and a failure is only logged, so decoding does not depend on it.
template <class T>
void wDecDecoder<T>::dumpErrStr() {
  // The file is named after the base name of the session id, in the
  // working directory: the id cannot name another place.
  const std::string id(this->sid);
  const size_t cut = id.find_last_of("/\\");
  std::string base = cut == std::string::npos ? id : id.substr(cut + 1);
  struct stat st;
  if (id.empty() || (::stat(id.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
    base.clear();
  } else {
    // The last extension is dropped as well: a session id of a/b/s1.wav writes to
    // s1_decErrStr.txt.
    base = std::filesystem::path(base).stem().string();
  }
  const std::string name = base + "_decErrStr.txt";
  // A symbolic link under this name is refused, and a new file can be read and written by its
  // owner only.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    LOG(ERROR) << "Dump file open failed, file name: " << name;
    return;
  }
  // Only a regular file below 16 MiB is written to. The size is checked before the write, so the
  // file may end up to one line above the limit.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < kMaxDumpBytes) {
    char line[128];
    const int len =
        std::snprintf(line, sizeof line, "Frame num: %d, active node num: %d, active arc num: %d\n",
                      this->frameCount, nActiveNodes, nActiveArcs);
    if (len > 0 && ::write(fd, line, static_cast<size_t>(len)) != len)
      LOG(ERROR) << "Dump file write failed, file name: " << name;
  }
  ::close(fd);
}

// The members defined here, for both decoder kinds.
#define OXA_DEC_SEARCH_MEMBERS(T)                                                              \
  template int wDecDecoder<T>::frame_config_error();                                           \
  template int wDecDecoder<T>::wDecProcessFrame(const short*, bool);                           \
  template int wDecDecoder<T>::wDecProcessFrameDNN(const short*, bool);                        \
  template void wDecDecoder<T>::seed_predict_score(const short*);                              \
  template void wDecDecoder<T>::walk_levels(const short*, bool, int*);                         \
  template void wDecDecoder<T>::walk_epsilon(tagNode*, typename DecNet<T>::Iter, int32_t);     \
  template int wDecDecoder<T>::visit_pruned_arcs(tagNode*, tagArc**, const short*, int32_t,    \
                                                 tagArc**, int, int, bool);                    \
  template tagArc* wDecDecoder<T>::new_arc(tagNode*, const typename DecNet<T>::Arc*, int32_t,  \
                                           int32_t, int32_t);                                  \
  template int wDecDecoder<T>::wPropagateCurNode(tagNode*, const short*, tagArc**, int);       \
  template bool wDecDecoder<T>::wPropagateCurArcDNN(tagArc*, const short*);                    \
  template tagPath* wDecDecoder<T>::new_path(const void*, int, int, int32_t, int32_t, int32_t, \
                                             int32_t, tagPath*);                               \
  template void wDecDecoder<T>::freeze_tokens(tagNode*);                                       \
  template void wDecDecoder<T>::exit_arcs(int);                                                \
  template void wDecDecoder<T>::wPropagateTokenToNodeDNN(int32_t, tagPath*, int32_t, int32_t,  \
                                                         int32_t, int32_t);                    \
  template void wDecDecoder<T>::final_path();                                                  \
  template void wDecDecoder<T>::dumpErrStr();

// The template bodies are in this source file, so other units can link only against what is
// instantiated here. A member added above needs its line in the list, with the same signature.
OXA_DEC_SEARCH_MEMBERS(WfstNet)
OXA_DEC_SEARCH_MEMBERS(DecFsaNetMgr)

#undef OXA_DEC_SEARCH_MEMBERS

}  // namespace VELM_OXA
