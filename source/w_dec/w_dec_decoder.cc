// wDecDecoder<T>: construction, parameters, start, reset and stop, and the
// checks a start makes of what the search will index. The search itself is
// in w_dec_decoder_search.cc.
#include "w_dec_decoder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "dec/w_dec_api.h"
#include "dec_guard.h"
#include "hottree/hot_tree.h"
#include "log/logging.h"
#include "wfst/tri_phone2_state_id_map.h"
#include "wfst/triphone_syms_base.h"

namespace VELM_OXA {

namespace {

const uint64_t kPoolBlock = 4096;
// Room reserved in each level's list, so that early frames add nodes without reallocating.
const size_t kListRoom = 1024;

int bad_resource(const std::string& what) {
  LOG(ERROR) << "wDecStart | " << what << error_ret(dec_err::kInvParaVal);
  return dec_err::kInvParaVal;
}

}  // namespace

// The extender is handed the raw pointer to the configuration. Start and stop therefore assign
// into *cfg, which keeps that address valid; replacing the object would not.
template <class T>
wDecDecoder<T>::wDecDecoder()
    : nodePool(new WNodeMemPoolMulThr()),
      pathPool(new FixElementMemPool<tagPath>(kPoolBlock, 1, 1)),
      scorePool(new FixElementMemPool<path_score_acscore>(kPoolBlock, 1, 1)),
      arcPool(new FixElementMemPool<tagArc>(kPoolBlock, 1, 1)),
      frameArcs(new tagArc*[kFrameArcs]),
      prune(new DecPrune()),
      extend(new DecExtend(this->cfg.get())),
      nActiveNodes(0),
      nActiveArcs(0),
      nDroppedTokens(0),
      nFrameArcsCapHits(0),
      nPathRecords(0),
      stateMap_(nullptr),
      nodeCount_(0),
      checkedStates_(0),
      checkedDim_(0) {
  for (std::vector<tagNode*>& list : activeLists) list.reserve(kListRoom);
}

template <class T>
wDecDecoder<T>::~wDecDecoder() {
  if (this->bRunning) wDecStop();
}

template <class T>
int wDecDecoder<T>::wDecSetParameter(const char* key, const char* value) {
  return dec_set_parameter(*this->cfg, this->sid, key, value);
}

template <class T>
int wDecDecoder<T>::wDecGetParameter(const char* key, char* buf, int len) {
  return dec_get_parameter(*this->cfg, this->sid, key, buf, len);
}

template <class T>
int wDecDecoder<T>::wDecStart(tagDecResSet* entries, int n, OXA_LANGUAGE_TYPE language,
                              CFG_OXA_DEC* config) {
  return dec_guarded("wDecStart", [&] {
    try {
      return start(entries, n, language, config);
    } catch (...) {
      // A throw can come after start() has set bRunning and bound part of the resources. Unwinding
      // here, before dec_guarded sees the exception, leaves a decoder that can be started again.
      if (this->bRunning) unwind();
      throw;
    }
  });
}

// The two refusals at the top come before any state changes, so a second start does not disturb a
// running search. From bRunning = 1 on, every failing return goes through unwind().
template <class T>
int wDecDecoder<T>::start(tagDecResSet* entries, int n, OXA_LANGUAGE_TYPE language,
                          CFG_OXA_DEC* config) {
  if (this->bRunning) {
    LOG(ERROR) << " wDecStart | this->bRunning = 1" << error_ret(dec_err::kAlreadyStart);
    return dec_err::kAlreadyStart;
  }
  if (n < 1 || n > kMaxResEntries) {
    LOG(ERROR) << " wDecStart | nResCount out of Range" << error_ret(dec_err::kOutOfRange);
    return dec_err::kOutOfRange;
  }
  this->bRunning = 1;
  this->bFirstFrame = 1;
  nActiveNodes = nActiveArcs = 0;
  nDroppedTokens = nFrameArcsCapHits = nPathRecords = 0;
  // The pointer is nulled between delete and new: should the allocation throw, halt() deletes a
  // null pointer and not the old tree a second time.
  delete this->hotTree;
  this->hotTree = nullptr;
  this->hotTree = new HotTree();
  this->bLastFrame = 0;
  this->pFinalNode = nullptr;
  this->language = language;
  this->bHasBlankTriphone = 0;
  this->nBlankTriphone = -1;
  this->bPatched = 0;
  // A null `config` keeps the decoder's present copy, including values set through
  // wDecSetParameter.
  if (config != nullptr) *this->cfg = *config;
  this->nState_ = this->cfg->state_count;

  int r = this->binding.wParseRes(entries, n, this->cfg->decoderNetType.c_str(), this->hotTree);
  if (r != 0) {
    LOG(ERROR) << "wDecStart | wParseRes res err" << error_ret(r);
    unwind();
    return r;
  }
  r = this->binding.check_complete();
  // Runs only on a complete binding, because it dereferences the state map and the triphone table.
  // It also sets the network, node count and state map that the rest of the start reads.
  if (r == 0) r = check_bounds();
  if (r != 0) {
    unwind();
    return r;
  }
  this->hotTree->createHotTree();
  this->nAltMax = 2;
  const int blank = this->binding.triphoneSyms->get_blanktriphoneID();
  // Triphone ids count from 1, so 0 or below means that the model has no blank, and nBlankTriphone
  // stays -1.
  if (blank > 0) {
    this->bHasBlankTriphone = 1;
    this->nBlankTriphone = blank;
  }
  for (std::vector<tagNode*>& list : activeLists) list.clear();
  add_start_node();
  this->pMaxPath = nullptr;
  prune->start(dec_score_units(this->cfg->BeamThreshold), this->nState_);
  extend->init_sil_arc(stateMap_, this->cfg->nTriphoneSpecialID, this->nState_);
  extend->start(this->hotTree->pHotSearchEngineTree_.get());
  // The filler path reads the outputs the state map names, which the search
  // reads too; the blank's are free.
  std::vector<int32_t> free;
  // Frees each state's output of the blank. With 3 states, blank triphone 5 reads map entries 12,
  // 13 and 14, from (5 - 1) * 3 + j - 1.
  if (this->bHasBlankTriphone)
    for (int j = 1; j <= this->nState_; ++j) free.push_back(map_state(this->nBlankTriphone, j));
  this->phoneLoop.start(mapOutputs_, free, PhoneLoop::kEntryPenalty);
  return 0;
}

// Drops the nodes, paths, scores and arcs of the search together, since they refer to each other.
// The lists must be walked before they are emptied, as they supply the node ids to recycle, and
// pMaxPath and pFinalNode are nulled so that they do not outlive the records.
template <class T>
void wDecDecoder<T>::clear_search(bool keepBlocks) {
  // Between utterances the pools keep their blocks: the next utterance of
  // the session reuses them instead of allocating them again.
  if (keepBlocks) {
    pathPool->rewind();
    scorePool->rewind();
    arcPool->rewind();
  } else {
    pathPool->reset();
    scorePool->reset();
    arcPool->reset();
  }
  for (std::vector<tagNode*>& list : activeLists) {
    for (tagNode* node : list) nodePool->recycleOffsetItem(node->iNode);
    list.clear();
  }
  nodePool->Clear();
  nActiveNodes = nActiveArcs = 0;
  this->pMaxPath = nullptr;
  this->pFinalNode = nullptr;
}

// The extender's tree pointer is cleared before the hot-word tree it came from is deleted. The
// resource binding is left in place, which is the difference from unwind().
template <class T>
void wDecDecoder<T>::halt() {
  extend->stop();
  extend->pSearchTree = nullptr;
  prune->stop();
  this->bRunning = 0;
  this->bFirstFrame = 0;
  this->frameCount = 0;
  clear_search(false);
  delete this->hotTree;
  this->hotTree = nullptr;
  checkedStates_ = 0;
}

template <class T>
void wDecDecoder<T>::unwind() {
  halt();
  this->binding.clear();
  this->net = nullptr;
  // Both pointers lead into the state map held by the binding just cleared, so they go with it.
  this->stateMap = stateMap_ = nullptr;
  this->stateMapSize = 0;
}

// Seeds the search with one token at node 0, at score 0 and with no back-pointer, so that a trace
// back through the paths ends here. Needs the network and node count from check_bounds(), because
// level_of() reads them.
template <class T>
void wDecDecoder<T>::add_start_node() {
  tagNode* node = nodePool->NewWNode(0);
  if (node == nullptr) return;  // a fresh pool always has slot 0
  node->iNode = 0;
  node->nAltCount = 0;
  node->bDead = 0;
  node->nScore = node->nAcScore = node->nStateAcSum = node->nStateCount = 0;
  node->pWPath = nullptr;
  node->pArcList = nullptr;
  node->bSilCopy = node->bHasSilArc = 0;
  activeLists[level_of(0)].push_back(node);
  ++nActiveNodes;
}

// Prepares the next utterance on the same resources: binding, network checks and hot-word tree
// stay. The state count and beam are read again from the configuration, so parameters changed
// since the start take effect here.
template <class T>
int wDecDecoder<T>::wDecReset() {
  return dec_guarded("wDecReset", [&] {
    if (!this->bRunning) {
      LOG(ERROR) << " wDecStop | this->bRunning == 0" << error_ret(dec_err::kNotStart);
      return dec_err::kNotStart;
    }
    this->nState_ = this->cfg->state_count;
    prune->reset(dec_score_units(this->cfg->BeamThreshold), this->nState_);
    extend->reset();
    this->phoneLoop.reset();
    this->bLastFrame = 0;
    this->bFirstFrame = 1;
    this->lattice->reset();
    this->frameCount = 0;
    nDroppedTokens = nFrameArcsCapHits = nPathRecords = 0;
    // Must come before add_start_node(), or the new start token would be thrown away with the old
    // ones.
    clear_search(true);
    add_start_node();
    LOG(INFO) << "wDecReset | wDecReset function | success";
    return 0;
  });
}

template <class T>
int wDecDecoder<T>::wDecStop() {
  return dec_guarded("wDecStop", [&] {
    if (!this->bRunning) {
      LOG(ERROR) << " wDecStop | this->bRunning == 0" << error_ret(dec_err::kNotStart);
      return dec_err::kNotStart;
    }
    // The search is torn down before the configuration is replaced. Parameters set on this decoder
    // do not survive the stop.
    halt();
    *this->cfg = CFG_OXA_DEC::engine_copy();
    LOG(INFO) << "wDecStop | wDecStop function | success";
    return 0;
  });
}

template <class T>
int wDecDecoder<T>::wDecUpdateDecRes(tagDecResSet* entries, int n) {
  return dec_guarded("wDecUpdateDecRes", [&] {
    // The flag is 1 after a start or reset, and halt() sets it to 0, so this one test also refuses
    // an update on a stopped decoder.
    return DecResBinding::wDecUpdateDecRes(entries, n, this->bFirstFrame != 0);
  });
}

// A silence copy has its original's id plus N + 1 and shares its level. With N = 100, id 103 is
// the copy of node 2.
template <class T>
int wDecDecoder<T>::level_of(uint32_t id) const {
  const uint32_t n = static_cast<uint32_t>(nodeCount_);
  return Net::level(this->net, id > n ? id - n - 1 : id);
}

template <class T>
int wDecDecoder<T>::check_triphone(int64_t triphone, const char* what) {
  const int64_t states = this->nState_;
  // A triphone owns `states` consecutive map entries, and its last one must lie inside. With 3
  // states, triphone 5 takes entries 12 to 14, so the map needs at least 15. The 64-bit arithmetic
  // keeps a large label from wrapping.
  if (triphone >= 1 && (triphone - 1) * states + states <= this->stateMapSize) return 0;
  return bad_resource(std::string(what) + " " + std::to_string(triphone) +
                      " lies outside the triphone-to-state map");
}

// Checks once per start what the search indexes on every frame: map entries against the score
// vector, node ids against their limit, labels against the map. Later code reads without testing
// again, so a new kind of index needs its check here.
template <class T>
int wDecDecoder<T>::check_bounds() {
  this->net = this->binding.template net_as<T>();
  const TriPhone2StateIdMap* map = this->binding.stateMap;
  stateMap_ = this->stateMap = map->stateUnits.data();
  // The smaller of the entries present and the count declared, so neither one can lead a read past
  // the data.
  this->stateMapSize =
      static_cast<int64_t>(std::min<uint64_t>(map->stateUnits.size(), map->stateUnitCount));
  checkedStates_ = 0;
  checkedDim_ = this->cfg->nDimSplitStep;
  mapOutputs_ = 0;
  for (int64_t i = 0; i < this->stateMapSize; ++i) {
    const int32_t unit = stateMap_[i];
    if (unit < 0 || unit >= checkedDim_)
      return bad_resource("state map entry " + std::to_string(i) + " names output " +
                          std::to_string(unit) + ", outside the " + std::to_string(checkedDim_) +
                          " scores of a frame");
    // Becomes the filler loop's width: with 8999 as the highest output named, the loop reads 9000
    // scores per frame.
    mapOutputs_ = std::max(mapOutputs_, unit + 1);
  }
  if (this->cfg->nTriphoneSpecialID > 0 && checkedDim_ <= DecExtend::kSilenceOutput)
    return bad_resource("the silence arc reads output 9003, beyond the " +
                        std::to_string(checkedDim_) + " scores of a frame");
  const int64_t nodes = Net::node_count(this->net);
  // Silence copies take ids N + 1 to 2N above the real nodes, so the id range must hold about
  // twice the network.
  if (nodes < 1 || 2 * nodes + 1 > kDecMaxNodeId)
    return bad_resource("a network of " + std::to_string(nodes) + " nodes");
  nodeCount_ = static_cast<int32_t>(nodes);
  // A state count out of range is not refused here. The label checks, which depend on it, are
  // skipped, and checkedStates_ stays 0 to show that no count was checked.
  const bool states = this->nState_ >= 1 && this->nState_ <= kDecMaxStates;
  if (states) {
    const int blank = this->binding.triphoneSyms->get_blanktriphoneID();
    if (blank > 0 && check_triphone(blank, "the blank triphone") != 0) return dec_err::kInvParaVal;
  }
  if (const int r = check_network(states)) return r;
  if (states) checkedStates_ = this->nState_;
  return 0;
}

// A node's emitting arcs are the first emittingCount() from firstArc(), and only their input
// labels are used as triphones here. Without a valid state count the loop does not run, but the
// final ids are still collected.
template <>
int wDecDecoder<WfstNet>::check_network(bool states) {
  const WfstNet* w = net;
  for (int32_t v = 0; states && v < w->nodeCount; ++v) {
    const WfstNetNode& node = w->nodes[v];
    const WfstNetArc* arc = w->arcs + node.firstArc();
    for (int k = 0; k < node.emittingCount(); ++k)
      if (check_triphone(arc[k].inputLabel(), "an emitting arc's input label") != 0)
        return dec_err::kInvParaVal;
  }
  finalIds_.assign(w->finalNodes, w->finalNodes + w->finalNodeCount);
  return 0;
}

// Checks each grammar network by its own node numbering. Unlike the label test, the arc count,
// destination and final node tests run even without a valid state count.
template <>
int wDecDecoder<DecFsaNetMgr>::check_network(bool states) {
  const DecFsaNetMgr* m = net;
  finalIds_.clear();
  for (int i = 0; i < m->nNetCount; ++i) {
    const FsaRes* res = m->pNets[i];
    const int64_t count = m->nNetNodeCount[i];
    for (int64_t v = 0; v < count; ++v) {
      const tagFsaTriphoneNetNode& node = res->nodes[static_cast<size_t>(v)];
      const int32_t arcs = node.arcCount();
      const tagFsaTriphoneNetArc* a = arcs > 0 ? node.arcs : nullptr;
      for (int32_t k = 0; a != nullptr; ++k, a = a->next) {
        // Bounds the walk of the linked list by the node's own count, so a list that loops back
        // ends in a refusal. A node that counts 2 arcs is refused on reaching a third, before that
        // arc's label is read.
        if (k >= arcs)
          return bad_resource("grammar network " + std::to_string(i) + " node " +
                              std::to_string(v) + " has more arcs than it counts");
        if (states && check_triphone(Net::input(a), "a grammar arc's triphone") != 0)
          return dec_err::kInvParaVal;
        if (a->to() >= count)
          return bad_resource("grammar network " + std::to_string(i) + " has an arc to node " +
                              std::to_string(a->to()) + " of " + std::to_string(count));
      }
    }
    for (int32_t f : res->finalNodes) {
      if (f < 0 || f >= count)
        return bad_resource("grammar network " + std::to_string(i) + " names final node " +
                            std::to_string(f) + " of " + std::to_string(count));
      // Final nodes are numbered within their network, while the search uses ids across all of
      // them: final node 3 of a network that starts at 40 is stored as 43.
      finalIds_.push_back(f + static_cast<int32_t>(m->nNetStart[i]));
    }
  }
  return 0;
}

// The header declares these two instantiations extern, so other units rely on the ones made here.
// Another network type needs a line in both places and its own check_network().
template class wDecDecoder<WfstNet>;
template class wDecDecoder<DecFsaNetMgr>;

}  // namespace VELM_OXA
