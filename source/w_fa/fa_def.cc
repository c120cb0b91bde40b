/*
 * Aligns a word sequence to frames of evidence and turns the winning path into linked word,
 * triphone and state records. doFAProcess clears the previous run, checks the input, has the
 * builder make the network, searches it and cuts the path. Between steps the search state lives in
 * the arcs (score and entry record) and in one record per node. The result points into pools owned
 * by the instance, so it holds only until the next start, stop or doFAProcess.
 */
#include "fa_def.h"

#include <algorithm>

#include "log/logging.h"
#include "wfst/tri_phone2_state_id_map.h"
#include "wfst/triphone_syms_base.h"
#include "wfst/word_syms_res.h"

namespace VELM_OXA {

namespace {

using fa_err::kInvParaVal;
using fa_err::kNotSupported;

int refuse(const char* what, int64_t value) {
  LOG(ERROR) << "FAProcess error: " << what << " = " << value << error_ret(kInvParaVal);
  return kInvParaVal;
}

}  // namespace

FAInst::FAInst()
    : pPathPool(256, 1, 1),
      pTriphPool(256, 1, 1),
      pWordPool(128, 1, 1),
      pBuildNet(3),
      pDecNet(nullptr),
      pWordSyms(nullptr),
      pTriphSyms(nullptr),
      pStateMap(nullptr),
      nStateMapCount(0),
      pFARslt(),
      pFAFea(nullptr) {}

FAInst::~FAInst() {}

// A later entry of the same kind replaces an earlier one, and kinds not listed keep their previous
// binding. Only pointers are kept, so the tables must outlive their use here.
int FAInst::start(const tagFAResSet* pResSet, int n) {
  int ret = 0;
  for (int i = 0; i < n; ++i) {
    const tagFAResSet& e = pResSet[i];
    switch (e.nType) {
      case 1:
        pWordSyms = static_cast<const WordSymsRes*>(e.pRes);
        break;
      case 2:
        pTriphSyms = static_cast<const TriphoneSymsBase*>(e.pRes);
        break;
      case 3: {
        const TriPhone2StateIdMap* map = static_cast<const TriPhone2StateIdMap*>(e.pRes);
        pStateMap = map != nullptr ? map->stateUnits.data() : nullptr;
        // Takes the smaller of the stated count and the real vector size, since getStatesofTriph
        // checks against this limit: a stated 300 over 200 entries gives 200.
        nStateMapCount =
            map != nullptr ? std::min<uint64_t>(map->stateUnitCount, map->stateUnits.size()) : 0;
        break;
      }
      default:
        ret = kNotSupported;
        break;
    }
  }
  pBuildNet.setRes(pWordSyms, pTriphSyms, pStateMap, nStateMapCount);
  stop();
  return ret;
}

int FAInst::stop() {
  // The result goes first: making the tables again may fail.
  pDecNet = nullptr;
  pFARslt = FARslt();
  pPathPool.reset();
  pTriphPool.reset();
  pWordPool.reset();
  pBuildNet.clearTables();
  return 0;
}

int FAInst::checkInput(const int32_t* wordsID, int nWordCount, const FAFea* fea) const {
  if (fea->nStatePerTriph < 1 || fea->nStatePerTriph > FA_MAX_STATE_PER_TRIPH)
    return refuse("nStatePerTriph outside 1..4", fea->nStatePerTriph);
  if (fea->nFrameNum < 0) return refuse("nFrameNum < 0", fea->nFrameNum);
  if (fea->nFrameNum > kMaxFrames) return refuse("nFrameNum > 16383", fea->nFrameNum);
  if (fea->nTopN < 0) return refuse("nTopN < 0", fea->nTopN);
  if (fea->nDim < 1) return refuse("nDim < 1", fea->nDim);
  if (fea->nFrameNum > 0 && fea->pFrameData == nullptr)
    return refuse("pFrameData is NULL, nFrameNum", fea->nFrameNum);
  // A frame is nTopN unit ids followed by their nTopN scores. transAcScore uses the ids as indices
  // into the score buffer, so each must lie in 0..nDim-1 before the search starts.
  const size_t width = 2 * static_cast<size_t>(fea->nTopN);
  for (int32_t f = 0; f < fea->nFrameNum; ++f) {
    const int16_t* ids = fea->pFrameData + f * width;
    for (int32_t i = 0; i < fea->nTopN; ++i) {
      if (ids[i] < 0 || ids[i] >= fea->nDim) {
        LOG(ERROR) << "FAProcess error: unit id " << ids[i] << " of frame " << f
                   << " is outside 0.." << fea->nDim - 1 << error_ret(kInvParaVal);
        return kInvParaVal;
      }
    }
  }
  if (pWordSyms != nullptr) {
    for (int w = 0; w < nWordCount; ++w) {
      if (wordsID[w] < 0 || static_cast<uint64_t>(wordsID[w]) >= pWordSyms->pronunciations.size()) {
        LOG(ERROR) << "FAProcess error: word id " << wordsID[w] << " at position " << w
                   << " is outside the word table" << error_ret(kInvParaVal);
        return kInvParaVal;
      }
    }
  }
  return 0;
}

int FAInst::doFAProcess(const int32_t* wordsID, int nWordCount, const FAFea* pFeaVec) {
  // Clearing first means a refused call leaves an empty result. It also empties the network: with
  // unbound tables the build returns 0 without making one, no path is found and getFAResult
  // refuses.
  stop();
  int ret = checkInput(wordsID, nWordCount, pFeaVec);
  if (ret != 0) return ret;
  pFAFea = pFeaVec;
  if (pScoreBuf.size() < static_cast<size_t>(pFeaVec->nDim))
    std::vector<int16_t>(static_cast<size_t>(pFeaVec->nDim)).swap(pScoreBuf);
  ret = buildFADecNet(wordsID, nWordCount);
  if (ret != 0) {
    LOG(ERROR) << "buildFADecNet Error" << error_ret(ret);
    pFAFea = nullptr;
    return ret;
  }
  pDecNet = pBuildNet.decNet();
  PathInfo* best = nullptr;
  doFADecoder(pDecNet, best);
  ret = getFAResult(wordsID, nWordCount, best);
  pFAFea = nullptr;
  return ret;
}

int FAInst::buildFADecNet(const int32_t* wordsID, int nWordCount) {
  return pBuildNet.build(wordsID, nWordCount, pFAFea->nStatePerTriph, pFAFea->nDim);
}

// Units the frame does not list get -32768, the lowest score, so they stay possible but cost the
// most. If an id is listed twice, the later score wins.
int FAInst::transAcScore(const int16_t* frame, int32_t nTopN, int16_t* scores, int32_t nDim) const {
  std::fill_n(scores, nDim, static_cast<int16_t>(-32768));
  for (int32_t i = 0; i < nTopN; ++i) scores[frame[i]] = frame[nTopN + i];
  return 0;
}

int FAInst::doFADecoder(const FADecodeNet* net, PathInfo*& best) {
  best = nullptr;
  std::vector<PathInfo*> records(static_cast<size_t>(net->nNodeNum), nullptr);
  const int32_t nTopN = pFAFea->nTopN;
  const int16_t* frame = pFAFea->pFrameData;
  for (int32_t f = 0; f < pFAFea->nFrameNum; ++f, frame += 2 * static_cast<size_t>(nTopN)) {
    // Both steps of a frame read the same scores.
    transAcScore(frame, nTopN, pScoreBuf.data(), pFAFea->nDim);
    // Two steps let a path cross two states in one frame, so 10 frames carry at most 20 states. If
    // even the shortest way to a final node is longer, best stays null.
    for (int step = 0; step < 2; ++step) {
      updateArcInfo(pScoreBuf.data(), records.data());
      // The vector must be emptied here: arcs may just have kept these records as their entry
      // points, and updatePAthInfo would otherwise overwrite them in place.
      std::fill(records.begin(), records.end(), nullptr);
      updatePAthInfo(f, records.data());
    }
  }
  // The best final record of the last step; ties go to the lower node.
  for (int32_t n = 0; n < net->nNodeNum; ++n) {
    PathInfo* r = records[n];
    if (net->pNode[n].nArcNum == 0 && r != nullptr && (best == nullptr || r->nScore > best->nScore))
      best = r;
  }
  return 0;
}

// An arc's score is that of the best path now in its state. The path stays, or enters from the
// node's record of the previous step if that scored higher before s is added. With a record at
// -40, an arc at -50 and s = -5, the arc becomes -45 with a new pPath; on equal scores the path
// stays and pPath is kept.
int FAInst::updateArcInfo(const int16_t* scores, PathInfo* const* records) {
  const FANode* nodes = pDecNet->pNode;
  for (int32_t n = 0; n < pDecNet->nNodeNum; ++n) {
    PathInfo* prev = n == 0 ? nullptr : records[n];
    if (n != 0 && prev == nullptr) continue;
    for (FAArc* a = nodes[n].pArc; a != nullptr; a = a->pNext) {
      const int32_t s = scores[a->nId];
      if (n == 0) {
        a->nScore = a->nScore == kFAScoreNone ? s : a->nScore + s;
        a->pPath = nullptr;
      } else if (prev->nScore > a->nScore) {
        a->nScore = prev->nScore + s;
        a->pPath = prev;
      } else {
        a->nScore += s;
      }
    }
  }
  return 0;
}

int FAInst::updatePAthInfo(int32_t frame, PathInfo** records) {
  const FANode* nodes = pDecNet->pNode;
  for (int32_t n = 0; n < pDecNet->nNodeNum; ++n) {
    for (const FAArc* a = nodes[n].pArc; a != nullptr; a = a->pNext) {
      if (a->nScore == kFAScoreNone) continue;
      PathInfo*& r = records[a->nTarget];
      // Only a strictly better arc replaces the record, so on a tie the arc met first keeps the
      // node.
      if (r != nullptr && a->nScore <= r->nScore) continue;
      if (r == nullptr) r = pPathPool.Malloc();
      r->nId = a->nId;
      r->nFrame = frame;
      r->nScore = a->nScore;
      r->nTriphId = a->nTriphId;
      r->nWordIdx = a->nWordIdx;
      // pPath is the record by which the path entered this state, so steps spent looping add
      // nothing to the chain: it holds one record for each state passed.
      r->pPrev = a->pPath;
    }
  }
  return 0;
}

int FAInst::getFAResult(const int32_t* wordsID, int nWordCount, const PathInfo* best) {
  if (best == nullptr) {
    LOG(ERROR) << " para pFinalPathInfo is NULL. OxaErr_Fa_InvParaVal=" << kInvParaVal;
    return kInvParaVal;
  }
  const int32_t S = pFAFea->nStatePerTriph;
  std::vector<const PathInfo*> path;
  for (const PathInfo* r = best; r != nullptr; r = r->pPrev) path.push_back(r);
  std::reverse(path.begin(), path.end());
  const size_t N = path.size();

  // The header is written last, so a failure on the way leaves it cleared.
  size_t p = 0;
  int32_t total = 0;
  FARsltWord* head = nullptr;
  FARsltWord* tail = nullptr;
  for (int w = 0; w < nWordCount; ++w) {
    FARsltWord* word = pWordPool.Malloc();
    *word = FARsltWord();
    word->nWordId = wordsID[w];
    if (p < N) {
      size_t c = 0;
      while (p + c < N && path[p + c]->nWordIdx == w) ++c;
      // Each triphone takes S consecutive states, so 6 records of one word with S = 3 give 2
      // triphones. A word without records stays in the list with nTriphNum 0.
      const int32_t count = static_cast<int32_t>(c / static_cast<size_t>(S));
      for (int32_t t = 0; t < count; ++t) {
        FARsltTriph* tr = pTriphPool.Malloc();
        *tr = FARsltTriph();
        tr->nTriphId = path[p]->nTriphId;
        const std::vector<int32_t>* phones = pBuildNet.triphPhones(tr->nTriphId);
        tr->szPhone = phones != nullptr && pTriphSyms != nullptr
                          ? pTriphSyms->get_phone(static_cast<int>((*phones)[1]))
                          : nullptr;
        tr->nStateNum = S;
        for (int32_t k = 0; k < S; ++k) {
          const PathInfo* r = path[p + k];
          FARsltState& st = tr->stState[k];
          st.nStateId = r->nId;
          st.nBeginFrame = p + k == 0 ? 0 : path[p + k - 1]->nFrame + 1;
          st.nEndFrame = r->nFrame;
          // Path scores are cumulative, so the difference is the state's own share: -10, -25, -27
          // give -10, -15, -2, which add up to the total in the header.
          st.nScore = r->pPrev != nullptr ? r->nScore - r->pPrev->nScore : r->nScore;
        }
        if (word->pTriphTail != nullptr)
          word->pTriphTail->pNext = tr;
        else
          word->pTriphHead = tr;
        word->pTriphTail = tr;
        p += static_cast<size_t>(S);
      }
      word->nTriphNum = count;
    }
    if (tail != nullptr)
      tail->pNext = word;
    else
      head = word;
    tail = word;
    total += word->nTriphNum;
  }
  pFARslt.pWordHead = head;
  pFARslt.pWordTail = tail;
  pFARslt.nFrameNum = pFAFea->nFrameNum;
  pFARslt.nWordNum = nWordCount;
  pFARslt.nTriphNum = total;
  pFARslt.nStateNum = static_cast<int32_t>(N);
  pFARslt.nScore = best->nScore;
  return 0;
}

}  // namespace VELM_OXA
