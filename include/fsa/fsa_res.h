// FsaRes: the compiled network of a command grammar, owned by its grammar
// object FsaNet and searched in place by the decoder: the triphone-level
// network (nodes, pooled arcs, counts and final nodes), the border
// identifiers the slot update splices at, and the identity fields and tables
// the word lookup and the compile fill. Read-only while sessions decode; the
// slot update rewrites it under the resource's write lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "fsa/fsa_triphone_net_node.h"
#include "fsa/fsa_word_net.h"
#include "util/fix_element_mem_pool.h"

struct NodeHash;

class FsaRes {
 public:
  static const int32_t kMaxDigitWords = 2048;
  static const uint64_t kPoolBlock = 512;  // elements per block of the arc and identifier pools

  FsaRes()
      : arcPool(new FixElementMemPool<tagFsaTriphoneNetArc>(kPoolBlock, 1, 1)),
        identifierPool(new FixElementMemPool<NodeIdentifier>(kPoolBlock, 1, 1)) {
    nodes.reserve(1024);
  }

  // Slot names of a decoded word list (sentence marks left out): the list is
  // composed with the word network from node 0, breadth first, and the first
  // path that consumes every word and may end there (an arc with word 2)
  // gives one name per word ("" outside slots). 0 with the names appended,
  // or -1 when the network accepts no such path (nothing appended). Reads
  // the network only; defined with the decoder, which calls it.
  int wordnet_compose(const std::vector<int>& wordIds, std::vector<std::string>& names) const;
  // Rewrites a grammar decoder's word lattice (a LatticeVelm<int>*) in place
  // into its composition with the word network, each arc naming the slot of
  // the grammar arc it matched (pWord points into slotNames); left unchanged
  // when no path ends with word 2. Always 0. Defined with the decoder.
  int lattice_compose(void* lattice) const;

  // A fresh arc from the arc pool (weight 0, target 0, no triphone, no label).
  tagFsaTriphoneNetArc* newArc() {
    tagFsaTriphoneNetArc* a = arcPool->Malloc();
    a->reset();
    return a;
  }
  // An empty identifier from the identifier pool.
  NodeIdentifier* newIdentifier() {
    NodeIdentifier* n = identifierPool->Malloc();
    *n = NodeIdentifier();
    return n;
  }

  // Node signatures of a slot update; null outside an update.
  FixElementMemPool<NodeHash>* workSigPool = nullptr;
  // Triphone nodes: node count + 1 entries once built, the last a spare
  // empty node (level 1, no arcs) that is not part of the network.
  std::vector<tagFsaTriphoneNetNode> nodes;
  // Every triphone arc comes from this pool (the slot update replaces it).
  std::unique_ptr<FixElementMemPool<tagFsaTriphoneNetArc>> arcPool;
  // Triphone node id -> copy of its identifier, for nodes at slot borders.
  std::unordered_map<int32_t, NodeIdentifier*> borderIdentifiers;
  std::unique_ptr<FixElementMemPool<NodeIdentifier>> identifierPool;

  std::vector<std::string> slotNames;
  int32_t nodeCount = 0;
  int32_t startWordId = -1;
  int32_t endWordId = -1;
  int32_t arcCount = 0;  // triphone arcs of nodes 0 .. nodeCount - 1
  int32_t finalNodeCount = 0;
  std::vector<int32_t> finalNodes;  // nodes without out-arcs, ascending
  // Texts of the extended words: entry i is word id word count + 1 + i.
  std::vector<std::string> extendWords;
  // Digit strings made extended words; at 2048 no further one is taken.
  int32_t digitWordCount = 0;

  // --- Word level (the compile and the slot update write these) ---
  // Slot-name hash -> the star mark of its (last) slot block.
  std::unordered_map<uint64_t, bool> slotFlags;
  // Grammar node number -> word-level node number of every node the net
  // lines name; after the compile it points at the merged network's nodes.
  std::unordered_map<int32_t, int32_t> slotNodeMap;
  // The compact word network, indexed by word-level node number.
  std::vector<WordNetNodeMin> wordNet;

 private:
  FsaRes(const FsaRes&) = delete;
  FsaRes& operator=(const FsaRes&) = delete;
};
