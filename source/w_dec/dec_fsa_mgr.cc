/*
 * Joins several grammar networks under one root so that they can be walked as a single graph. Node
 * 0 is the root made here and the networks follow from node 1 in entry order: sizes 5 and 3 start
 * at 1 and 6, so node 7 is local node 1 of the second. The networks are borrowed, not freed here,
 * and must outlive their use. Look-ups move the cursor nCurNet, so even reading changes shared
 * state.
 */
#include "fsa/dec_fsa_mgr.h"

#include <cstring>

#include "dec/w_dec_api.h"
#include "fsa/fsa_res.h"
#include "log/logging.h"

DecFsaNetMgr::DecFsaNetMgr()
    : pNets(), nNetCount(0), rootNode(), nNetNodeCount(), nNetStart(), nCurNet(0) {
  rootNode.info = 1;
  rootNode.arcs = nullptr;
}

DecFsaNetMgr::~DecFsaNetMgr() {
  nNetCount = 0;
  nCurNet = 0;
}

int DecFsaNetMgr::set_FsaMgr_res(tagDecResSet* entries, int n) {
  if (entries == nullptr) {
    LOG(ERROR) << " para pFsaResSet is NULL. OxaErr_Dec_InvParaVal=" << dec_err::kInvParaVal;
    return dec_err::kInvParaVal;
  }
  if (n < 1 || n > kMaxNets) {
    LOG(ERROR) << "FsaResCount too much, nFsaResCount = " << n << error_ret(dec_err::kOutOfRange);
    return dec_err::kOutOfRange;
  }
  // Check every network before anything changes.
  uint64_t start = 1;
  // This pass only reads, so a refused call leaves the earlier networks and root as they were. The
  // start is summed in 64 bits so that large node counts do not wrap before fitsNode sees them.
  for (int i = 0; i < n; ++i) {
    const FsaRes* net = static_cast<const FsaRes*>(entries[i].pRes);
    if (net == nullptr || net->nodeCount < 0 ||
        net->nodes.size() < static_cast<size_t>(net->nodeCount)) {
      LOG(ERROR) << "set_FsaMgr_res | grammar network " << i
                 << " is missing or its node table is short" << error_ret(dec_err::kInvParaVal);
      return dec_err::kInvParaVal;
    }
    if (!tagFsaTriphoneNetArc::fitsNode(static_cast<int64_t>(start))) {
      LOG(ERROR) << "set_FsaMgr_res | grammar network " << i << " starts at node " << start
                 << ", beyond what an entry arc holds" << error_ret(dec_err::kInvParaVal);
      return dec_err::kInvParaVal;
    }
    start += static_cast<uint64_t>(net->nodeCount);
  }

  nNetCount = 0;
  vRootArcs.clear();
  if (vRootArcs.capacity() < static_cast<size_t>(kMaxNets + 1)) vRootArcs.reserve(kMaxNets + 1);
  nCurNet = 0;
  uint32_t s = 1;
  for (int i = 0; i < n; ++i) {
    pNets[i] = static_cast<FsaRes*>(entries[i].pRes);
    nNetNodeCount[i] = static_cast<uint32_t>(pNets[i]->nodeCount);
    tagFsaTriphoneNetArc arc;
    arc.reset();
    arc.set(static_cast<int32_t>(s), 0, 0);
    vRootArcs.push_back(arc);
    nNetStart[i] = s;
    nNetCount = static_cast<uint8_t>(i + 1);
    s += nNetNodeCount[i];
  }
  nNetStart[n] = kEndMark;
  // Linked only after the last push_back: the links and the root hold addresses inside vRootArcs,
  // which growth would move.
  for (int i = 0; i + 1 < n; ++i) vRootArcs[i].next = &vRootArcs[i + 1];
  vRootArcs[n - 1].next = nullptr;
  rootNode.arcs = vRootArcs.data();
  rootNode.setArcCount(nNetCount);
  return 0;
}

int DecFsaNetMgr::get_fsa_index(uint32_t node, uint32_t& local) {
  if (nNetCount > 0 && node != 0) {
    // The network of the previous look-up first, then the others in turn.
    for (uint32_t k = 0; k < nNetCount; ++k) {
      const uint32_t i = (nCurNet + k) % nNetCount;
      // The first test keeps the unsigned subtraction from wrapping. A network with no nodes
      // matches nothing.
      if (node >= nNetStart[i] && node - nNetStart[i] < nNetNodeCount[i]) {
        nCurNet = i;
        local = node - nNetStart[i];
        return static_cast<int>(i);
      }
    }
  }
  LOG(ERROR) << "Get fsa index error, should not be negative, node = " << node;
  return -1;
}

const tagFsaTriphoneNetNode* DecFsaNetMgr::get_node(uint32_t node) {
  if (node == 0) return &rootNode;
  uint32_t local = 0;
  const int net = get_fsa_index(node, local);
  // Null tells the caller that the number lies in no network.
  if (net < 0) return nullptr;
  return &pNets[net]->nodes[local];
}

int DecFsaNetMgr::outdict_get_wordstr(int wordId, int net, std::string& word) const {
  // A bad network or word index gives the word "-" and still returns 0, so the return value does
  // not show that the look-up failed.
  if (net < 0 || net >= nNetCount) {
    LOG(ERROR) << "outdict_get_wordstr | no grammar network " << net;
    word = "-";
    return 0;
  }
  const std::vector<std::string>& words = pNets[net]->extendWords;
  if (wordId < 0 || static_cast<size_t>(wordId) >= words.size()) {
    LOG(ERROR) << "iWord: " << wordId
               << " should not be larger than total word size: " << words.size();
    word = "-";
    return 0;
  }
  word = words[static_cast<size_t>(wordId)];
  return 0;
}
