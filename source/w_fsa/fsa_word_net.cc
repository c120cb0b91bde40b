// Word-level records: node construction, arc signatures, linking of pooled
// arcs, and the order of the compact word network's arcs.
#include "fsa/fsa_word_net.h"

namespace {

// The five amounts an arc adds to a signature, `peer` being the node at the
// arc's other end. Everything wraps in 32 bits.
void arc_amounts(const tagFsaWordNetArc& a, int32_t peer, uint32_t v[5]) {
  const uint32_t w = static_cast<uint32_t>(a.inWordId);
  const uint32_t o = static_cast<uint32_t>(a.outWordId);
  const uint32_t t = static_cast<uint32_t>(peer);
  const uint32_t s = a.slotIndex;
  v[0] = 5u * w + 3u * o + 2u * t + 7u * s;
  v[1] = 2u * w + 3u * o + 5u + 5u * (t + 1u) + 9u * (s + 1u);
  v[2] = 7u * w + 9u * o + 11u * t + 13u * s;
  v[3] = 13u * w + 11u * o + 9u * t + 7u * s;
  v[4] = static_cast<uint32_t>(static_cast<int32_t>(a.weight));
}

}  // namespace

tagFsaWordNetNode::tagFsaWordNetNode() : phoneNodeId(-1) {
  inArcs.rehash(8);
  outArcs.rehash(8);
  for (int i = 0; i < 5; ++i) inSig[i] = outSig[i] = 0;
}

void addWordArcSig(uint32_t sig[5], const tagFsaWordNetArc& arc, int32_t peer) {
  uint32_t v[5];
  arc_amounts(arc, peer, v);
  for (int i = 0; i < 5; ++i) sig[i] += v[i];
}

void subWordArcSig(uint32_t sig[5], const tagFsaWordNetArc& arc, int32_t peer) {
  uint32_t v[5];
  arc_amounts(arc, peer, v);
  for (int i = 0; i < 5; ++i) sig[i] -= v[i];
}

void shiftWordArcSig(uint32_t sig[5], int32_t d) {
  const uint32_t u = static_cast<uint32_t>(d);
  sig[0] += 2u * u;
  sig[1] += 5u * u;
  sig[2] += 11u * u;
  sig[3] += 9u * u;
}

void linkWordArc(std::vector<tagFsaWordNetNode>& nodes, tagFsaWordNetArc* arc) {
  tagFsaWordNetNode& src = nodes[static_cast<size_t>(arc->from)];
  tagFsaWordNetNode& dst = nodes[static_cast<size_t>(arc->to)];
  src.outArcs.insert(arc);
  dst.inArcs.insert(arc);
  addWordArcSig(src.outSig, *arc, arc->to);
  addWordArcSig(dst.inSig, *arc, arc->from);
}

void unlinkWordArc(std::vector<tagFsaWordNetNode>& nodes, tagFsaWordNetArc* arc) {
  tagFsaWordNetNode& src = nodes[static_cast<size_t>(arc->from)];
  tagFsaWordNetNode& dst = nodes[static_cast<size_t>(arc->to)];
  src.outArcs.erase(arc);
  dst.inArcs.erase(arc);
  subWordArcSig(src.outSig, *arc, arc->to);
  subWordArcSig(dst.inSig, *arc, arc->from);
}

bool sort_by_wordid(const WordNetArcMin& a, const WordNetArcMin& b) { return a.wordId < b.wordId; }
