// DecFsaNetMgr: up to 15 compiled grammar networks (FsaRes, borrowed)
// presented to the grammar decoder as one network with one node-id space: a
// common start node 0 with one entry arc per network, then each network's
// nodes in list order. A session keeps one manager for its main and one for
// its dialect grammars while started. Filling is O(networks); a node look-up
// is O(1) while it stays in the network of the previous one, else
// O(networks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dec/w_dec_api.h"
#include "fsa/fsa_triphone_net_node.h"

class FsaRes;

class DecFsaNetMgr {
 public:
  static const int kMaxNets = 15;
  static const uint32_t kEndMark = 0x7FFFFFFF;

  DecFsaNetMgr();
  ~DecFsaNetMgr();

  // Takes n networks: entries whose pRes are FsaRes* (type names are not
  // read). Network i owns the global ids nNetStart[i] .. nNetStart[i] +
  // nNetNodeCount[i] - 1, starting at 1; the root node gets one entry arc
  // per network to its first id. 0; 12014 for null entries, a null network,
  // a network whose node table is shorter than its node count, or ids that
  // an entry arc cannot address; 12015 for n outside 1..15. On failure the
  // manager is unchanged.
  int set_FsaMgr_res(tagDecResSet* entries, int n);

  // Network of global node id `node` (not 0) and its local id there, or -1
  // (logged) when no network owns the id. Remembers the network found, so a
  // run of ids in one network costs one comparison each.
  int get_fsa_index(uint32_t node, uint32_t& local);
  // The node record of a global id: the root for 0, else the network's own
  // record; null (logged) when no network owns the id.
  const tagFsaTriphoneNetNode* get_node(uint32_t node);

  // Text of network `net`'s own word `wordId` (an index of its extended
  // words); "-" (logged) when either is out of range. Always 0.
  int outdict_get_wordstr(int wordId, int net, std::string& word) const;

  int count() const { return nNetCount; }

  FsaRes* pNets[kMaxNets + 1];  // the first nNetCount are used
  uint8_t nNetCount;
  tagFsaTriphoneNetNode rootNode;               // node 0; its arcs are vRootArcs
  std::vector<tagFsaTriphoneNetArc> vRootArcs;  // one entry arc per network, chained
  uint32_t nNetNodeCount[kMaxNets + 1];
  uint32_t nNetStart[kMaxNets + 2];  // entry nNetCount holds kEndMark
  uint32_t nCurNet;                  // network of the last look-up

 private:
  DecFsaNetMgr(const DecFsaNetMgr&) = delete;
  DecFsaNetMgr& operator=(const DecFsaNetMgr&) = delete;
};
