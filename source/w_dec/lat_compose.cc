/*
 * Breadth-first product of a word lattice and a grammar network. The state list is both the queue
 * and the numbering, while the index map turns a known pair back into its state. Arcs go to the
 * scratch lattice as soon as they match, so an arc may name a target whose own arcs come later.
 * The source is read throughout and replaced only at the end, so it must not be the scratch
 * lattice itself.
 */
#include "lat_compose.h"

#include <algorithm>

#include "fsa/fsa_res.h"

namespace VELM_OXA {

namespace {

const int32_t kSentenceBegin = 1;
const int32_t kSentenceEnd = 2;
const uint8_t kNoSlot = 255;

uint64_t pair_key(int32_t node, int32_t grammarNode) {
  // The unsigned casts keep a negative id from sign-extending over the other half; node 3 with
  // grammar node 5 gives 0x500000003.
  return static_cast<uint64_t>(static_cast<uint32_t>(grammarNode)) << 32 |
         static_cast<uint32_t>(node);
}

void swap_lattices(LatticeVelm<int>& a, LatticeVelm<int>& b) {
  std::swap(a.nStartNode, b.nStartNode);
  std::swap(a.nEndNode, b.nEndNode);
  std::swap(a.nArcNum, b.nArcNum);
  std::swap(a.pArcPool, b.pArcPool);
  a.vNodes.swap(b.vNodes);
}

}  // namespace

int compose_lattice(const FsaRes& res, LatticeVelm<int>* lattice, LatComposeWork* work) {
  if (lattice == nullptr || lattice->vNodes.size() < 2) return 0;
  LatticeVelm<int>& out = work->out;
  out.reset();
  work->byPair.clear();
  work->states.clear();
  out.add_arc(0, 1, kSentenceBegin, 0, 0, 0, 0, nullptr);
  work->states.emplace_back(1, 0);
  work->byPair.find_or_insert(pair_key(1, 0), 0);
  int32_t final = -1;
  int32_t p = 0;
  for (; static_cast<size_t>(p) < work->states.size(); ++p) {
    // Copied, since appending to the states below may move them.
    const std::pair<int32_t, int32_t> cur = work->states[static_cast<size_t>(p)];
    if (cur.second < 0 || static_cast<size_t>(cur.second) >= res.wordNet.size()) continue;
    const WordNetNodeMin& arcs = res.wordNet[static_cast<size_t>(cur.second)];
    for (const LatticeVelmArc<int>* a = lattice->get_node(cur.first).pFirstArc; a != nullptr;
         a = a->pNext) {
      if (a->nToNode < 0) continue;
      // Needs the arcs sorted by word; equal words then form one run.
      auto g =
          std::lower_bound(arcs.begin(), arcs.end(), a->nWordId,
                           [](const WordNetArcMin& arc, int32_t id) { return arc.wordId < id; });
      for (; g != arcs.end() && g->wordId == a->nWordId; ++g) {
        const int32_t next = static_cast<int32_t>(work->states.size());
        // The map returns `next` only for a new pair: with 5 states stored, known pairs give 0 to
        // 4 and a new one 5.
        const int32_t t = work->byPair.find_or_insert(pair_key(a->nToNode, g->to), next);
        if (t == next) work->states.emplace_back(a->nToNode, g->to);
        if (a->nWordId == kSentenceEnd) final = t + 1;
        const uint8_t idx = static_cast<uint8_t>(g->slotIndex & 0xFF);
        const char* name =
            idx != kNoSlot && idx < res.slotNames.size() ? res.slotNames[idx].c_str() : nullptr;
        out.add_arc(p + 1, t + 1, a->nWordId, a->fScore, a->fAcScore, a->fLmScore, 0, name);
      }
    }
  }
  if (final < 0) return 0;
  // Here p equals the number of states, which is also the highest node number.
  for (int32_t k = static_cast<int32_t>(out.vNodes.size()); k <= p; ++k)
    out.add_arc(k, -k, 0, 0, 0, 0, 0, nullptr);
  out.add_arc(final, -final, 0, 0, 0, 0, 0, nullptr);
  out.nStartNode = 0;
  out.nEndNode = final;
  swap_lattices(*lattice, out);
  out.reset();
  return 0;
}

}  // namespace VELM_OXA

int FsaRes::lattice_compose(void* lattice) const {
  VELM_OXA::LatComposeWork work;
  return VELM_OXA::compose_lattice(*this, static_cast<LatticeVelm<int>*>(lattice), &work);
}
