// The hand-built sample network of the saved-network tests.
#include "fsa_writer/fsabin_sample.h"

#include <utility>
#include <vector>

#include "fsa/fsa_net.h"
#include "util/murmur_hash.h"

namespace fsabin_sample {

// Builds one small network by hand: packs arcs into 64-bit words, links them into per-node lists
// drawn from the grammar's arc pool, then fills the slot, context and word-net tables. Many of
// those tables are keyed by the hash of a slot name. The grammar object must already have its
// resource attached.
const char kTriphones[] = "-\nsil\naa\nbb\ncc\nblank\n";
const char kWords[] = "<eps>\n-\n<s>\n</s>\nab aa bb\nc cc\n";
const char kDigest[] = "0123456789abcdef0123456789abcdef";

namespace {
uint64_t h(const std::string& s) { return MurmurHash::MurmurHash64A(s.data(), s.size(), 0); }
}  // namespace

// Target takes bits 0 to 21, triphone 22 to 44, label 45 upwards. Arguments are not masked, so
// each must fit its field.
uint64_t packed(uint32_t target, uint32_t triphone, uint32_t label) {
  return static_cast<uint64_t>(target) | static_cast<uint64_t>(triphone) << 22 |
         static_cast<uint64_t>(label) << 45;
}

void fill(FsaNet* n) {
  FsaRes& r = *n->fsaRes();
  auto node = [&](std::vector<std::pair<int16_t, uint64_t>> arcs) {
    tagFsaTriphoneNetNode v;
    // Bit 0 is set and the arc count starts at bit 8, so three arcs give 0x301.
    v.info = 1 | static_cast<uint32_t>(arcs.size()) << 8;
    v.arcs = nullptr;
    v.removed = false;
    tagFsaTriphoneNetArc* last = nullptr;
    for (const auto& a : arcs) {
      tagFsaTriphoneNetArc* x = r.arcPool->Malloc();
      x->weight = a.first;
      x->packed = a.second;
      x->next = nullptr;
      (last == nullptr ? v.arcs : last->next) = x;
      last = x;
    }
    r.nodes.push_back(v);
  };
  // The order of these calls fixes the node positions, 0 to 5.
  node({{0, packed(1, 1, 2)}});
  node({{1280, packed(2, 7, 0)}, {-3, packed(3, 9, 4)}});
  node({{5, packed(3, 2, 0)}, {6, packed(4, 3, 5)}, {-7, packed(4, 4, 0)}});
  node({{1280, packed(4, 1, 3)}});
  node({});
  node({});  // spare
  // One less than the nodes pushed, so the spare stays outside the count.
  r.nodeCount = 5;
  r.slotNames = {"city", "to"};
  r.extendWords = {"zzq", "wwwwwww"};
  n->setExtendWordCounter(n->extendWordCounter() + 2);
  n->wordHashTable[h("city")] = {h("paris"), h("rome"), h("oslo")};
  n->wordHashTable[h("to")] = {};
  n->leftBorderContexts[h("city")] = {{1, 2, 3, 7, 0}, {2, 3, 3, 0, 8}};
  n->rightBorderContexts[h("city")] = {{3, 4, 2, 0, 0}};
  n->leftSlotHash[h("city")] = {h("to"), h("-")};
  n->rightSlotHash[h("to")] = {h("city")};
  n->slotLRNodeTable[h("city")] = {{1, 2}, {1, 2}, {4, 5}};
  n->slotLRNodeTable[h("to")] = {{0, 1}};
  r.wordNet = {{{4, 0, 1, 9}, {5, 255, 2, 0}}, {{6, 1, 2, 0}}, {}};
  r.slotNodeMap = {{1, 1}, {2, 2}, {0, 0}};
  n->setLanguageType(FSA_LANGUAGE_DIALECT);
  n->recountTriphoneNet();
}

}  // namespace fsabin_sample
