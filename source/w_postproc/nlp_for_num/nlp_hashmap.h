// Child maps and trie steps of a number grammar dictionary (its character
// trie over 16-bit units). Every node, map, entry and value block is checked
// against the dictionary's size at the lookup that reads it: what does not
// lie inside reads as "no child" or "no word end". Used by the matcher's word
// split and by the writer, which builds hashed maps with the same hash.
//
// A lookup costs one hash and at most one short overflow-list scan (mode 1),
// one read (mode 0) or a scan of the node's children (mode 2).
#pragma once

#include <cstdint>

#include "postproc/nlp_res_imp.h"

// The 16-bit ELF-style hash over `count` bytes, each taken as a signed 8-bit
// value, reduced to a bucket: result AND (buckets - 1), as 16 bits.
uint16_t hashmap_hash(const uint8_t* bytes, int count, uint32_t buckets);
// The smallest power of two that is at least n (1 for n below 2).
uint32_t hashmap_getMod(uint32_t n);
// x AND (buckets - 1).
inline uint32_t hashmap_Mod2(uint32_t x, uint32_t buckets) { return x & (buckets - 1); }

// The child offset (from the tree base) that the child map at byte `map`
// of the dictionary data gives for character c; 0 when there is none.
uint32_t hashmap_find(const NlpDictView& dict, uint64_t map, uint16_t c);

// One hit of a trie step: the value entries of the node reached (count 0
// when no word ends there). Entries lie at `entries` bytes from the start of
// the dictionary data, `count` of them, each checked to fit.
struct _searchResult {
  const NlpDictView* dict = nullptr;
  uint32_t count = 0;
  uint64_t entries = 0;
};

// A position in a dictionary's trie: the node's offset from the tree base,
// or kNlpTrieRoot before the first step. kNlpTrieNone after a failed step.
const int64_t kNlpTrieRoot = -1;
const int64_t kNlpTrieNone = -2;

// One step from *state with character c: *state becomes the child (or
// kNlpTrieNone when the trie has no child for c), and `result` takes the
// child's value entries. Returns true when a child was found.
bool GPSuffixTreeMatchChar(const NlpDictView& dict, uint16_t c, int64_t* state,
                           _searchResult* result);

// Label name of value entry i of a hit: the name's byte offset in the
// dictionary data and its byte length. False when it does not lie inside.
bool GetValueName(const _searchResult& hit, uint32_t i, uint64_t* offset, uint32_t* bytes);
