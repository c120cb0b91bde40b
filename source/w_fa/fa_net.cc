/*
 * Builds the search network of a word sequence in three levels: a graph of phones, a graph of
 * triphones over it, and a graph of states in which a triphone arc becomes a chain. build runs the
 * levels in that order; each reads the node table of the level before, which is freed once the
 * next level is done. Nodes are named by index, while the arcs of all levels come from one pool
 * and live until clearTables. The state graph has a node count above 0 only after a complete
 * build.
 */
#include "fa_net.h"

#include <algorithm>
#include <cstdint>

#include "fa/w_fa_api.h"
#include "log/logging.h"
#include "wfst/triphone_syms_base.h"
#include "wfst/word_syms_res.h"

namespace VELM_OXA {

namespace {

const int kBuildFailed = -1;

// The arc `index` places from the head of a node's list, or null.
const FAArc* arc_at(const FAArc* arc, int index) {
  // Triphone nodes name phone arcs by index. That works only once the phone level is finished,
  // because pushArc adds at the head and shifts the indices of the others.
  for (; arc != nullptr && index > 0; --index) arc = arc->pNext;
  return arc;
}

int too_much(const char* level, const char* what) {
  LOG(ERROR) << level << " Error: Too much " << what << error_ret(kBuildFailed);
  return kBuildFailed;
}

}  // namespace

FABuildNet::FABuildNet(int32_t statesPerTriph)
    : pPhoneNode(new FANode[kPhoneNodeMax]()),
      pTriphNode(new FATriphNode[kTriphNodeMax]()),
      pStateNode(new FANode[kStateNodeMax]()),
      pDecNet{0, pStateNode.get()},
      nStatePerTriph(statesPerTriph),
      pWordSyms(nullptr),
      pTriphSyms(nullptr),
      pStateMap(nullptr),
      pArcPool(128, 1, 1),
      nStateMapCount_(0),
      nDim_(0),
      nSilPhone_(-1) {}

FABuildNet::~FABuildNet() {}

void FABuildNet::setRes(const WordSymsRes* words, const TriphoneSymsBase* triphones,
                        const int32_t* stateMap, uint64_t stateCount) {
  pWordSyms = words;
  pTriphSyms = triphones;
  pStateMap = stateMap;
  nStateMapCount_ = stateMap != nullptr ? stateCount : 0;
  nSilPhone_ = triphones != nullptr ? triphones->get_phone("sil") : -1;
}

void FABuildNet::clearTables() {
  if (!pPhoneNode) pPhoneNode.reset(new FANode[kPhoneNodeMax]);
  if (!pTriphNode) pTriphNode.reset(new FATriphNode[kTriphNodeMax]);
  std::fill_n(pPhoneNode.get(), kPhoneNodeMax, FANode());
  std::fill_n(pTriphNode.get(), kTriphNodeMax, FATriphNode());
  std::fill_n(pStateNode.get(), kStateNodeMax, FANode());
  // The nodes are wiped before the pool is reset, so no node keeps a pointer to an arc that may be
  // handed out again.
  pArcPool.reset();
  pDecNet.nNodeNum = 0;
  pDecNet.pNode = pStateNode.get();
}

int FABuildNet::build(const int32_t* wordsID, int32_t nWordCount, int32_t statesPerTriph,
                      int32_t nDim) {
  // An unbound builder reports 0 and leaves the network as it was; FAInst empties it beforehand,
  // so its search runs on 0 nodes.
  if (!bound()) return 0;
  setShape(statesPerTriph, nDim);
  clearTables();
  mapTriphPhone.clear();
  if (nSilPhone_ < 0) {
    LOG(ERROR) << "buildFADecNet Error: the triphone table has no sil phone"
               << error_ret(kBuildFailed);
    return kBuildFailed;
  }
  int32_t phoneNum = 0;
  if (BuildWord2PhoneLevelNet(wordsID, nWordCount, pPhoneNode.get(), phoneNum) != 0) {
    LOG(ERROR) << "BuildWord2PhoneLevelNet Error" << error_ret(kBuildFailed);
    return kBuildFailed;
  }
  int32_t triphNum = 0;
  if (ExpandPhoneNet2TriphNet(pPhoneNode.get(), pTriphNode.get(), triphNum) != 0) {
    LOG(ERROR) << "ExpandPhoneNet2TriphNet Error" << error_ret(kBuildFailed);
    return kBuildFailed;
  }
  pPhoneNode.reset();
  int32_t stateNum = 0;
  if (BuildStateLevelNet(pTriphNode.get(), pStateNode.get(), stateNum) != 0) {
    LOG(ERROR) << "BuildStateLevelNet Error" << error_ret(kBuildFailed);
    return kBuildFailed;
  }
  pTriphNode.reset();
  pDecNet.nNodeNum = stateNum;
  return 0;
}

FAArc* FABuildNet::newArc(int32_t id, int16_t target, int16_t wordIdx, int32_t triphId) {
  FAArc* a = pArcPool.Malloc();
  a->nId = id;
  a->nTarget = target;
  a->nWordIdx = wordIdx;
  a->nTriphId = triphId;
  a->nScore = kFAScoreNone;
  a->pPath = nullptr;
  a->pNext = nullptr;
  return a;
}

// Index 0 is the arc pushed last, so a list runs in the reverse order of pushing.
void FABuildNet::pushArc(FANode* node, FAArc* arc) {
  arc->pNext = node->pArc;
  node->pArc = arc;
  ++node->nArcNum;
}

int FABuildNet::BuildWord2PhoneLevelNet(const int32_t* wordsID, int32_t nWordCount,
                                        FANode* phoneNode, int32_t& nodeNum) {
  const char* kLevel = "BuildWord2PhoneLevelNet";
  if (wordsID == nullptr || nWordCount < 1 || nWordCount > INT16_MAX || pWordSyms == nullptr) {
    LOG(ERROR) << kLevel << " Error: no word sequence" << error_ret(kBuildFailed);
    return kBuildFailed;
  }
  const int32_t n = nWordCount;
  int32_t start = 0;  // the queue of word ends holds one node at a time
  int32_t nextFree = 1;
  std::vector<int16_t> run, silRun;
  for (int32_t w = 0; w < n; ++w) {
    const int32_t id = wordsID[w];
    if (id < 0 || static_cast<uint64_t>(id) >= pWordSyms->pronunciations.size()) {
      LOG(ERROR) << kLevel << " Error: word id " << id << " at position " << w
                 << " is outside the word table" << error_ret(kBuildFailed);
      return kBuildFailed;
    }
    const PhnPhoneID& pron = pWordSyms->pronunciations[id];
    // Only positions 2..n-2 get a second run with a leading silence beside the plain one: of 5
    // words these are positions 2 and 3, of 3 words none. The silence carries the index of the
    // word it precedes.
    const bool withSilence = w >= 2 && w <= n - 2;
    int32_t wordEnd = -1;
    const int16_t* p = pron.phones;
    for (uint32_t r = 0; r < pron.count; ++r) {
      run.clear();
      while (*p != kPronunciationEnd) run.push_back(*p++);
      ++p;
      if (run.empty()) continue;  // an empty pronunciation adds no arc
      if (BuildOneArc(phoneNode, run, wordEnd, nextFree, start, w) != 0) return kBuildFailed;
      if (withSilence) {
        silRun.assign(1, static_cast<int16_t>(nSilPhone_));
        silRun.insert(silRun.end(), run.begin(), run.end());
        if (BuildOneArc(phoneNode, silRun, wordEnd, nextFree, start, w) != 0) return kBuildFailed;
      }
    }
    if (wordEnd == -1) {
      LOG(ERROR) << kLevel << " Error: word id " << id << " at position " << w
                 << " has no pronunciation" << error_ret(kBuildFailed);
      return kBuildFailed;
    }
    start = wordEnd;
  }

  // Closing: the first phone follows itself (its first arc serves only as the
  // left context of the copy), and a silence after the last word's end gives
  // the last phone its right context.
  const int32_t N = nextFree;
  // For a single word with phones a, b the nodes so far are 0 to 2 and N is 3. After closing, the
  // path visits nodes 0, 3, 1, 2, 4 over the phones a, a, b, sil, and nodeNum is 5.
  if (N + 1 >= kPhoneNodeMax) return too_much(kLevel, "node");
  // The head arc belongs to the first word's last non-empty pronunciation, and the triphone level
  // starts from this arc alone.
  FAArc* head = phoneNode[0].pArc;
  // The copy must take head's target before head is redirected to N.
  pushArc(&phoneNode[N], newArc(head->nId, head->nTarget, head->nWordIdx, -1));
  head->nTarget = static_cast<int16_t>(N);
  pushArc(&phoneNode[start],
          newArc(nSilPhone_, static_cast<int16_t>(N + 1), static_cast<int16_t>(n - 1), -1));
  nodeNum = N + 2;
  return 0;
}

// Lays a run of phones from start to the word's common end. The first run creates wordEnd and
// later runs are bent to it. With start 0, wordEnd 2 and nextFree 3, a run of three phones makes
// arcs 0 to 3, 3 to 4 and 4 to 5; the last is then turned to node 2, and node 5 is the next one
// used.
int FABuildNet::BuildOneArc(FANode* phoneNode, const std::vector<int16_t>& phones, int32_t& wordEnd,
                            int32_t& nextFree, int32_t& start, int32_t wordIdx) {
  const char* kLevel = "BuildWord2PhoneLevelNet";
  const int32_t m = static_cast<int32_t>(phones.size());
  if (m == 0) return 0;
  // A single phone after the first run goes straight to the word's end and takes no node.
  const bool direct = m == 1 && wordEnd != -1;
  if (!direct && nextFree + m - 1 >= kPhoneNodeMax) return too_much(kLevel, "node");
  // Arc indices are 10-bit fields of the triphone keys.
  if (phoneNode[start].nArcNum >= 1024) return too_much(kLevel, "arc");
  const int16_t w = static_cast<int16_t>(wordIdx);
  pushArc(&phoneNode[start],
          newArc(phones[0], static_cast<int16_t>(direct ? wordEnd : nextFree), w, -1));
  for (int32_t j = 1; j < m; ++j) {
    pushArc(&phoneNode[nextFree], newArc(phones[j], static_cast<int16_t>(nextFree + 1), w, -1));
    ++nextFree;
  }
  if (wordEnd == -1) {
    wordEnd = nextFree;
    ++nextFree;
  } else if (phoneNode[nextFree - 1].nArcNum > 0) {
    // This run ends at the word's end; its own end node stays free.
    phoneNode[nextFree - 1].pArc->nTarget = static_cast<int16_t>(wordEnd);
  }
  return 0;
}

int64_t FABuildNet::makeKey(int16_t leftNode, int16_t leftArc, int16_t centreNode,
                            int16_t centreArc) {
  // Shifts of 30, 20, 10 and 0 keep the fields apart while the arc indices and the centre node are
  // below 1024. Left (3, 0) with centre (1, 0) gives 3 * 2^30 + 1024.
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(leftNode)) << 30 |
                              static_cast<uint64_t>(static_cast<int64_t>(leftArc)) << 20 |
                              static_cast<uint64_t>(static_cast<int64_t>(centreNode)) << 10 |
                              static_cast<uint64_t>(static_cast<int64_t>(centreArc)));
}

int32_t FABuildNet::checkTriNodeExist(const FATriphNode* triphNode, int32_t count, int16_t leftNode,
                                      int16_t leftArc, int16_t centreNode,
                                      int16_t centreArc) const {
  // Keys are unique among the nodes made, so the index of the node made with
  // a key is the first node that holds it.
  const int64_t key = makeKey(leftNode, leftArc, centreNode, centreArc);
  auto it = triphByKey_.find(key);
  if (it != triphByKey_.end() && it->second < count && triphNode[it->second].nKey == key)
    return it->second;
  // count is the index the next new node will get, so the caller recognises a miss by target ==
  // count.
  return count;
}

// Falls back from the exact context to the centre phone between silences, then to the silence
// triphone. If the id is still below 1, getStatesofTriph refuses it later.
int FABuildNet::triphoneOf(int left, int centre, int right) const {
  int id = pTriphSyms->get_triphoneID(left, centre, right);
  if (id == -1) id = pTriphSyms->get_triphoneID(nSilPhone_, centre, nSilPhone_);
  if (id == -1) id = pTriphSyms->get_siltriphoneID();
  return id;
}

int FABuildNet::ExpandPhoneNet2TriphNet(const FANode* phoneNode, FATriphNode* triphNode,
                                        int32_t& nodeNum) {
  const char* kLevel = "ExpandPhoneNet2TriphNet";
  const FAArc* first = phoneNode[0].pArc;
  if (first == nullptr || pTriphSyms == nullptr || phoneNode[first->nTarget].pArc == nullptr) {
    LOG(ERROR) << kLevel << " Error: the phone level has no start" << error_ret(kBuildFailed);
    return kBuildFailed;
  }
  FATriphNode& t0 = triphNode[0];
  t0 = FATriphNode();
  t0.nLeftNode = 0;
  t0.nLeftArc = 0;
  t0.nCentreNode = first->nTarget;
  t0.nCentreArc = 0;
  t0.nKey = makeKey(0, 0, t0.nCentreNode, 0);
  triphByKey_.clear();
  triphByKey_.emplace(t0.nKey, 0);
  std::vector<int32_t> queue(1, 0);
  int32_t count = 1;
  // A triphone node is a pair of phone arcs, left and centre, and gets one arc for each phone arc
  // that may follow. Phones a, b give the triphones (a, a, b) and (a, b, sil), then a node whose
  // centre is the closing silence. Nothing follows that one, so it has no arcs and becomes the
  // final node: the closing silence serves as right context and is not aligned itself.
  for (size_t q = 0; q < queue.size(); ++q) {
    FATriphNode& T = triphNode[queue[q]];
    const FAArc* leftArc = arc_at(phoneNode[T.nLeftNode].pArc, T.nLeftArc);
    const FAArc* centreArc = arc_at(phoneNode[T.nCentreNode].pArc, T.nCentreArc);
    const int32_t pl = leftArc->nId;
    const int32_t pc = centreArc->nId;
    const int16_t R = centreArc->nTarget;
    int16_t r = 0;
    for (const FAArc* a = phoneNode[R].pArc; a != nullptr; a = a->pNext, ++r) {
      const int32_t id = triphoneOf(pl, pc, a->nId);
      // Several contexts can fall back to one id; the phones of the first one met are kept.
      if (mapTriphPhone.find(id) == mapTriphPhone.end())
        mapTriphPhone.emplace(id, std::vector<int32_t>{pl, pc, a->nId});
      int32_t target = checkTriNodeExist(triphNode, count, T.nCentreNode, T.nCentreArc, R, r);
      if (target == count) {
        if (count >= kTriphNodeMax) return too_much(kLevel, "node");
        FATriphNode& made = triphNode[count];
        made = FATriphNode();
        made.nLeftNode = T.nCentreNode;
        made.nLeftArc = T.nCentreArc;
        made.nCentreNode = R;
        made.nCentreArc = r;
        made.nKey = makeKey(T.nCentreNode, T.nCentreArc, R, r);
        triphByKey_.emplace(made.nKey, count);
        queue.push_back(count);
        ++count;
      }
      // The arc takes the word of its centre phone, so at a word boundary the last phone stays
      // with its own word.
      FAArc* x = newArc(id, static_cast<int16_t>(target), centreArc->nWordIdx, id);
      x->pNext = T.pArc;
      T.pArc = x;
      ++T.nArcNum;
    }
  }
  nodeNum = count;
  return 0;
}

int32_t FABuildNet::checkStateNodeExist(const FANode* stateNode, int16_t triphNode,
                                        int32_t start) const {
  // A triphone node other than the start's has one state node, made when it
  // was first reached; inner state nodes stand for triphone node 0.
  if (triphNode > 0 && static_cast<size_t>(triphNode) < stateOfTriph_.size()) {
    const int32_t i = stateOfTriph_[triphNode];
    return i >= 0 && i <= start && stateNode[i].nTriphNodeIdx == triphNode ? i : start + 1;
  }
  for (int32_t i = start; i >= 0; --i)
    if (stateNode[i].nTriphNodeIdx == triphNode) return i;
  return start + 1;
}

// Triphone ids start at 1 and each owns S consecutive entries: id 2 with S = 3 reads entries 3 to
// 5. A block that would reach past the end of the map is refused.
int FABuildNet::getStatesofTriph(int32_t triphId, int32_t* states, int32_t S) const {
  if (triphId < 1 || pStateMap == nullptr || S < 1) return kBuildFailed;
  const uint64_t first = static_cast<uint64_t>(triphId - 1) * static_cast<uint64_t>(S);
  if (first + static_cast<uint64_t>(S) > nStateMapCount_) return kBuildFailed;
  for (int32_t k = 0; k < S; ++k) states[k] = pStateMap[first + k];
  return 0;
}

int FABuildNet::BuildStateLevelNet(const FATriphNode* triphNode, FANode* stateNode,
                                   int32_t& nodeNum) {
  const char* kLevel = "BuildStateLevelNet";
  const int32_t S = nStatePerTriph;
  if (S < 1 || S > FA_MAX_STATE_PER_TRIPH) {
    LOG(ERROR) << kLevel << " Error: " << S << " states per triphone" << error_ret(kBuildFailed);
    return kBuildFailed;
  }
  stateNode[0].nTriphNodeIdx = 0;
  stateOfTriph_.assign(kTriphNodeMax, -1);
  std::vector<int32_t> queue(1, 0);
  // H is the highest state node in use. Each triphone arc takes the S - 1 inner nodes after it,
  // and one more only if its target has no state node yet. With S = 3 and H = 0 the inner nodes
  // are 1 and 2 and a new target is 3, so H becomes 3; had the target existed, H would become 2.
  int32_t H = 0;
  int32_t states[FA_MAX_STATE_PER_TRIPH];
  for (size_t q = 0; q < queue.size(); ++q) {
    const int32_t s = queue[q];
    const FATriphNode& T = triphNode[stateNode[s].nTriphNodeIdx];
    for (const FAArc* x = T.pArc; x != nullptr; x = x->pNext) {
      if (getStatesofTriph(x->nTriphId, states, S) != 0) {
        LOG(ERROR) << kLevel << " Error: triphone id " << x->nTriphId << " has no " << S
                   << " states in the state map" << error_ret(kBuildFailed);
        return kBuildFailed;
      }
      // The search uses these ids as indices into a score buffer checked only for nDim entries, so
      // one outside that range must stop the build.
      for (int32_t k = 0; k < S; ++k) {
        if (states[k] < 0 || states[k] >= nDim_) {
          LOG(ERROR) << kLevel << " Error: state id " << states[k] << " of triphone id "
                     << x->nTriphId << " is outside the " << nDim_ << " units of the evidence"
                     << error_ret(kBuildFailed);
          return kBuildFailed;
        }
      }
      if (H + S - 1 >= kStateNodeMax) return too_much(kLevel, "node");
      int32_t source = s;
      for (int32_t k = 0; k < S - 1; ++k) {
        pushArc(&stateNode[source],
                newArc(states[k], static_cast<int16_t>(H + k + 1), x->nWordIdx, x->nTriphId));
        source = H + k + 1;
      }
      // H + S - 1 is the last inner node, so a miss comes back as H + S, the next free node.
      int32_t target = checkStateNodeExist(stateNode, x->nTarget, H + S - 1);
      if (target == H + S) {
        if (target >= kStateNodeMax) return too_much(kLevel, "node");
        stateNode[target].nTriphNodeIdx = x->nTarget;
        if (x->nTarget >= 0 && x->nTarget < kTriphNodeMax) stateOfTriph_[x->nTarget] = target;
        // Inner nodes are not queued, as each has just the one arc of its chain.
        queue.push_back(target);
        H = target;
      } else {
        H = H + S - 1;
      }
      pushArc(&stateNode[source],
              newArc(states[S - 1], static_cast<int16_t>(target), x->nWordIdx, x->nTriphId));
    }
  }
  nodeNum = H + 1;
  return 0;
}

// The pointer goes into the map and holds until a later build clears it; an id the last build did
// not meet gives null.
const std::vector<int32_t>* FABuildNet::triphPhones(int32_t triphId) const {
  auto it = mapTriphPhone.find(triphId);
  return it != mapTriphPhone.end() ? &it->second : nullptr;
}

}  // namespace VELM_OXA
