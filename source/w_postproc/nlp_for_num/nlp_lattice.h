// Text lattice of the number grammar matcher: one node per position, one
// character arc per character, and one word arc per (dictionary word found in
// the text, label of the word). Word arcs get the grammar's input id of their
// label (Translate), then every node's arcs are put in id order after its
// character arc (SortAllNodes), ready for the composition (nlp_compose.h).
//
// Cost: the word split walks the trie from every start node for as long as
// the trie continues, O(text length x longest match) steps; arcs come from a
// pool in blocks of 512.
#pragma once

#include <cstdint>
#include <vector>

#include "nlp_hashmap.h"
#include "postproc/nlp_res_imp.h"
#include "util/fix_element_mem_pool.h"

const int kNlpLabelUnits = 64;  // a label name of at most 127 bytes, as units

struct tagSemanticArc {
  uint32_t id;     // 0x01000000 | c on a character arc; the label's input id on a word arc
  int32_t score;   // 0 on every arc made here
  int32_t origin;  // -1 on a character arc, the split's tag on a word arc
  int16_t length;  // units of the arc's text
  uint16_t span;   // characters covered
  int32_t value;   // not read
  int32_t text;    // position of the arc's text (its first character) in the matcher's text
  int32_t from;    // node numbers; from < to
  int32_t to;
  tagSemanticArc* next;
  // The label name: its first label_bytes bytes (at most 127) in the
  // dictionary data, read as 16-bit units up to a zero unit; a last odd byte
  // is a unit of its own. Empty on a character arc.
  const uint8_t* label_name;
  uint32_t label_bytes;
};

// The label name of a word arc as zero-terminated units.
void LabelUnits(const tagSemanticArc& arc, uint16_t out[kNlpLabelUnits + 1]);

struct tagSemanticNode {
  int32_t number;
  int32_t position;
  int32_t arc_count;     // character arc and word arcs; 0 for the last node
  tagSemanticArc* arcs;  // the character arc first
};

class NlpLattice {
 public:
  NlpLattice();

  // Builds the nodes and character arcs of the first n units of text.
  void Build(const uint16_t* text, int n);  // GPSArc_Txt2Semantic
  // Adds the word arcs of one dictionary (tag goes to their origin).
  void WordSplitByOneDict(const NlpDictView& dict, int tag);
  // Word arcs take the id of their label name in the grammar's label
  // dictionary (0 when it is not there).
  void Translate(const tagGrammar& grammar);  // GP_Translate
  // Arcs after each node's character arc in ascending id order, equal ids
  // in the order they were added.
  void SortAllNodes();
  static void SortOneNode(tagSemanticNode* node);

  int node_count() const { return static_cast<int>(nodes_.size()); }
  tagSemanticNode& node(int i) { return nodes_[i]; }
  const tagSemanticNode& node(int i) const { return nodes_[i]; }
  int length() const { return static_cast<int>(text_.size()); }
  const uint16_t* text() const { return text_.data(); }

  // Appends `arc` to the node's list unless an arc to the same node with the
  // same label name is there (the character arc is never compared). True
  // when it was added.
  static bool CheckAdd(tagSemanticNode* node, tagSemanticArc* arc);  // GPSArc_CheckAdd
  // A zero-filled arc from the pool.
  tagSemanticArc* NewArc();

 private:
  NlpLattice(const NlpLattice&) = delete;
  NlpLattice& operator=(const NlpLattice&) = delete;

  // One word arc per value entry of a hit, from node `from` to node `to`.
  void AddWordArcs(const _searchResult& hit, int from, int to, int tag);  // GPAddSArc

  FixElementMemPool<tagSemanticArc> arcs_;
  std::vector<tagSemanticNode> nodes_;
  std::vector<uint16_t> text_;
};

// Compares two zero-terminated strings of 16-bit units as unsigned values:
// -1, 0 or 1 (StrcmpW).
int StrcmpW(const uint16_t* a, const uint16_t* b);
// The id of the label dictionary cell whose name equals key, or 0 (a binary
// search over the cells, names compared as unsigned 16-bit units).
uint32_t Grammar_GetIdByWord(const tagGrammar& grammar, const uint16_t* key);
