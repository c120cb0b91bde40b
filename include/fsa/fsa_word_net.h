// Word-level records of the grammar compile and of the slot update: slot word
// lists, the word-level network the net lines are expanded into, the pooled
// network that epsilon removal and node merging work on (with the running
// arc signatures of every node), the compact word network a compiled grammar
// keeps, and the grammar node pairs a label stands between.
// Signature updates are O(1) per arc; keys are O(1) per node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

// One entry of a slot word list.
struct OneWord {
  uint8_t isSlotRef = 0;         // 0: slot words never name another slot
  const char* text = nullptr;    // borrowed from the parsed grammar
  std::vector<int32_t> wordIds;  // lexicon ids: one id, or the ids of the pieces
  int16_t weight = 0;            // from the word's level
};

// The words of one slot in the order they were added.
typedef std::vector<OneWord> OneSlot;

// One arc of the word-level network as the net lines make it.
struct FsaNetArc {
  int32_t inWordId = -1;
  int32_t outWordId = -1;
  int32_t to = -1;
  uint8_t spare = 0;
  uint8_t wordEnd = 0;      // 1 on the last arc of a word's chain
  uint8_t slotIndex = 255;  // 255 outside slots
  int16_t weight = 0;       // the arc's share of the word's weight
};

// One node of the word-level network; `arcs` holds exactly `arcCount` arcs.
struct FsaNetNode {
  uint64_t arcCount = 0;
  std::vector<FsaNetArc> arcs;
};

// One pooled arc of the epsilon-free network.
struct tagFsaWordNetArc {
  int32_t inWordId = -1;
  int32_t outWordId = -1;
  int32_t from = -1;
  int32_t to = -1;
  uint8_t spare = 0;
  uint8_t wordEnd = 0;
  uint8_t slotIndex = 255;
  int16_t weight = 0;
};

// Hash of an arc from its four ids; sets compare arcs by pointer. An arc is
// taken out of its sets before `from` or `to` changes and put back after.
struct tagFsaWordNetArcHash {
  size_t operator()(const tagFsaWordNetArc* a) const {
    const int32_t h = (a->inWordId & a->outWordId) ^ a->from ^ a->to;
    return static_cast<size_t>(static_cast<int64_t>(h));
  }
};

typedef std::unordered_set<tagFsaWordNetArc*, tagFsaWordNetArcHash> FsaWordNetArcSet;

// One node of the epsilon-free network with the signatures of its arcs.
struct tagFsaWordNetNode {
  tagFsaWordNetNode();

  FsaWordNetArcSet inArcs;
  FsaWordNetArcSet outArcs;
  uint32_t inSig[5];
  uint32_t outSig[5];
  int32_t phoneNodeId;  // -1 until the phone-level expansion gives one

  // 64-bit keys of the incoming and outgoing arcs; 0 for a node without them.
  uint64_t inKey() const { return sigKey(inSig); }
  uint64_t outKey() const { return sigKey(outSig); }
  static uint64_t sigKey(const uint32_t sig[5]) {
    return (static_cast<uint64_t>(sig[0]) << 32) |
           static_cast<uint32_t>(sig[1] * sig[2] + sig[3] + sig[4]);
  }
};

// Signature arithmetic (all in wrapping uint32). `peer` is the arc's `to`
// for its source's outSig and its `from` for its target's inSig.
void addWordArcSig(uint32_t sig[5], const tagFsaWordNetArc& arc, int32_t peer);
void subWordArcSig(uint32_t sig[5], const tagFsaWordNetArc& arc, int32_t peer);
// The change of a signature when the arc's peer moves by `d` (new - old).
void shiftWordArcSig(uint32_t sig[5], int32_t d);

// Inserts `arc` into its source's outArcs and its target's inArcs and adds
// its amounts to both signatures; unlinking undoes exactly that. Both nodes
// must exist.
void linkWordArc(std::vector<tagFsaWordNetNode>& nodes, tagFsaWordNetArc* arc);
void unlinkWordArc(std::vector<tagFsaWordNetNode>& nodes, tagFsaWordNetArc* arc);

// One arc of the compact word network.
struct WordNetArcMin {
  int32_t wordId;
  uint16_t slotIndex;  // 0 to 255; 255 outside slots
  int32_t to;
  int16_t weight;
};

// The out-arcs of one node of the compact word network, ascending by wordId.
typedef std::vector<WordNetArcMin> WordNetNodeMin;

bool sort_by_wordid(const WordNetArcMin& a, const WordNetArcMin& b);

// A pair of grammar nodes a label stands between.
struct tagSlotLeftRightNode {
  int32_t left;
  int32_t right;
};
