// Text lattice of the number grammar matcher: characters, dictionary words,
// label ids and arc order.
#include "nlp_lattice.h"

#include <algorithm>
#include <cstring>

#include "nlp_grammar_format.h"

NlpLattice::NlpLattice() : arcs_(512, 1, 1) {}

tagSemanticArc* NlpLattice::NewArc() {
  // Build and AddWordArcs leave some fields unset and count on this fill: next must be null to end
  // the lists that CheckAdd walks, and a character arc's label_bytes must be 0.
  tagSemanticArc* a = arcs_.Malloc();
  std::memset(a, 0, sizeof *a);
  return a;
}

void NlpLattice::Build(const uint16_t* text, int n) {
  text_.assign(text, text + n);
  // One node more than there are characters: the text "12" gives nodes 0, 1, 2 and arcs 0 to 1 and
  // 1 to 2. The fresh nodes drop earlier arc lists, so the word split has to come after this.
  nodes_.assign(static_cast<size_t>(n) + 1, tagSemanticNode());
  for (int i = 0; i <= n; ++i) {
    nodes_[i].number = i;
    nodes_[i].position = i;
  }
  for (int i = 0; i < n; ++i) {
    tagSemanticArc* a = NewArc();
    a->id = nlp_fmt::CharId(text[i]);
    a->origin = -1;
    a->length = 1;
    a->span = 1;
    a->text = i;
    a->from = i;
    a->to = i + 1;
    nodes_[i].arcs = a;
    nodes_[i].arc_count = 1;
  }
}

void LabelUnits(const tagSemanticArc& arc, uint16_t out[kNlpLabelUnits + 1]) {
  for (int i = 0; i <= kNlpLabelUnits; ++i) out[i] = 0;
  // The low byte of a unit comes first. With 127 bytes, byte 126 is alone in unit 63 and out[64]
  // stays the ending zero; more than 128 bytes would overwrite that end.
  for (uint32_t b = 0; b < arc.label_bytes; ++b)
    out[b / 2] = static_cast<uint16_t>(out[b / 2] | (arc.label_name[b] << (8 * (b % 2))));
}

bool NlpLattice::CheckAdd(tagSemanticNode* node, tagSemanticArc* arc) {
  if (node->arcs == nullptr) return false;
  uint16_t name[kNlpLabelUnits + 1];
  uint16_t other[kNlpLabelUnits + 1];
  LabelUnits(*arc, name);
  tagSemanticArc* last = node->arcs;
  for (tagSemanticArc* a = node->arcs->next; a != nullptr; a = a->next) {
    // When two dictionaries give the same word and label, the arc added first stays, and with it
    // its origin.
    if (a->from == arc->from && a->to == arc->to) {
      LabelUnits(*a, other);
      if (StrcmpW(name, other) == 0) return false;
    }
    last = a;
  }
  last->next = arc;
  arc->next = nullptr;
  ++node->arc_count;
  return true;
}

void NlpLattice::AddWordArcs(const _searchResult& hit, int from, int to, int tag) {
  for (uint32_t i = 0; i < hit.count; ++i) {
    uint64_t name = 0;
    uint32_t bytes = 0;
    if (!GetValueName(hit, i, &name, &bytes)) continue;  // a name outside the dictionary
    tagSemanticArc* a = NewArc();
    a->label_name = hit.dict->data + name;
    a->label_bytes = std::min<uint32_t>(bytes, nlp_fmt::kMaxLabelNameBytes);
    a->from = from;
    a->to = to;
    a->length = static_cast<int16_t>(to - from);
    a->span = static_cast<uint16_t>(to - from);
    a->text = from;
    a->origin = tag;
    CheckAdd(&nodes_[from], a);  // an arc not added stays with the pool
  }
}

void NlpLattice::WordSplitByOneDict(const NlpDictView& dict, int tag) {
  const int n = length();
  for (int start = 0; start < n; ++start) {
    // The state carries the walk from one character to the next, so each start begins at the root
    // again. A failed step ends this start, since no longer word can continue. A hit at p covers
    // start to p, hence the end node p + 1.
    int64_t state = kNlpTrieRoot;
    for (int p = start; p < n; ++p) {
      _searchResult hit;
      if (!GPSuffixTreeMatchChar(dict, text_[p], &state, &hit)) break;
      if (hit.count != 0) AddWordArcs(hit, start, p + 1, tag);
    }
  }
}

int StrcmpW(const uint16_t* a, const uint16_t* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (*a == 0) return 0;
  }
}

uint32_t Grammar_GetIdByWord(const tagGrammar& g, const uint16_t* key) {
  // The cells must be in ascending order of their names. An empty table gives hi = -1 and the
  // answer 0.
  int32_t lo = 0;
  int32_t hi = g.label_count - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const uint8_t* cell = g.label_cells + nlp_fmt::kLabelCellSize * static_cast<size_t>(mid);
    // The load checked that every name ends with a zero unit inside chunk 3.
    const uint8_t* name = g.label_strings + nlp_fmt::U32(cell);
    int cmp = 0;
    for (size_t i = 0;; ++i) {
      const uint16_t u = nlp_fmt::U16(name + 2 * i);
      // A key that is a prefix of the name differs at its own zero: "ab" against "abc" compares 0
      // with 'c', so the search goes left.
      if (key[i] != u) {
        cmp = key[i] < u ? -1 : 1;
        break;
      }
      if (u == 0) break;
    }
    if (cmp == 0) return nlp_fmt::U32(cell + 4);
    if (cmp < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return 0;
}

void NlpLattice::Translate(const tagGrammar& grammar) {
  if (nodes_.size() <= 1) return;
  for (size_t i = 0; i + 1 < nodes_.size(); ++i) {
    if (nodes_[i].arcs == nullptr) continue;
    for (tagSemanticArc* a = nodes_[i].arcs->next; a != nullptr; a = a->next) {
      uint16_t name[kNlpLabelUnits + 1];
      LabelUnits(*a, name);
      // An arc with an empty name keeps the id 0 it was made with, the same as a name not found.
      // Sorting has to wait for these ids.
      if (name[0] != 0) a->id = Grammar_GetIdByWord(grammar, name);
    }
  }
}

void NlpLattice::SortOneNode(tagSemanticNode* node) {
  // With fewer than two word arcs there is nothing to order; this also passes over the last node,
  // whose arcs is null.
  if (node->arc_count < 3) return;
  std::vector<tagSemanticArc*> rest;
  for (tagSemanticArc* a = node->arcs->next; a != nullptr; a = a->next) rest.push_back(a);
  std::stable_sort(rest.begin(), rest.end(),
                   [](const tagSemanticArc* x, const tagSemanticArc* y) { return x->id < y->id; });
  tagSemanticArc* prev = node->arcs;
  for (tagSemanticArc* a : rest) {
    prev->next = a;
    prev = a;
  }
  // The new last arc may still point at an arc now before it: ids 7, 3 become 3, 7, and without
  // this null 7 would lead back to 3 for ever.
  prev->next = nullptr;
}

void NlpLattice::SortAllNodes() {
  for (tagSemanticNode& n : nodes_) SortOneNode(&n);
}
