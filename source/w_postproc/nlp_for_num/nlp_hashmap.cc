// Child maps and trie steps of the number grammar dictionaries.
#include "nlp_hashmap.h"

#include "nlp_grammar_format.h"

using nlp_fmt::Inside;
using nlp_fmt::U16;
using nlp_fmt::U32;

// These functions read a dictionary's character trie directly from its raw bytes.
// GPSuffixTreeMatchChar moves a caller-held state down one character, looking up the child through
// hashmap_find, which in turn uses hashmap_hash for hashed maps. The hit it fills is then passed
// to GetValueName to locate label names. Nothing is cached between calls, and an offset that falls
// outside the data counts as a miss.
uint16_t hashmap_hash(const uint8_t* bytes, int count, uint32_t buckets) {
  uint32_t h = 0;  // two's complement arithmetic of a signed int, kept in 32 bits
  for (int i = 0; i < count; ++i) {
    // Bytes from 0x80 up count as negative. For c = 0x4E80 the bytes 0x80, 0x4E give h =
    // 0xFFFF0F70 and then 0x07BE, which is bucket 14 of 16.
    const int32_t b = bytes[i] < 0x80 ? bytes[i] : static_cast<int32_t>(bytes[i]) - 256;
    h = ((h & 0x0FFFu) * 16u) + static_cast<uint32_t>(b);
    const uint32_t g = h & 0xF000u;
    if (g != 0) {
      h ^= g >> 8;
      h &= ~g;
    }
  }
  // The mask is a modulo just for powers of two; other bucket counts would leave some buckets
  // unreachable.
  return static_cast<uint16_t>(h & (buckets - 1));
}

// Doubling stops at 0x80000000, because one more shift would wrap m to 0. For example, n = 5 gives
// 8.
uint32_t hashmap_getMod(uint32_t n) {
  uint32_t m = 1;
  while (m < n && m < 0x80000000u) m <<= 1;
  return m;
}

uint32_t hashmap_find(const NlpDictView& dict, uint64_t map, uint16_t c) {
  const uint8_t* d = dict.data;
  if (!Inside(dict.size, map, nlp_fmt::kMapEntries)) return 0;
  const uint32_t buckets = U16(d + map + nlp_fmt::kMapBuckets);
  const uint64_t entries = map + nlp_fmt::kMapEntries;
  switch (U16(d + map + nlp_fmt::kMapMode)) {
    case 0: {
      // Direct tables start at byte 4, inside the 8-byte head that the other modes skip.
      const uint64_t table = map + nlp_fmt::kMapDirectEntries;
      if (!Inside(dict.size, table, 4ull * nlp_fmt::kMapDirectCount)) return 0;
      return U32(d + table + 4ull * c);
    }
    case 1: {
      const uint8_t key[2] = {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8)};
      const uint64_t at = entries + nlp_fmt::kMapEntrySize * hashmap_hash(key, 2, buckets);
      if (!Inside(dict.size, at, nlp_fmt::kMapEntrySize)) return 0;
      const uint16_t bucket_key = U16(d + at);
      if (bucket_key == c) return U32(d + at + 4);
      if (bucket_key != nlp_fmt::kMapOverflowKey) return 0;
      // Under the overflow key the value is an entry index, not a child: 20 puts the list's head
      // at entries + 160 and its first key 8 bytes later.
      const uint64_t head =
          entries + nlp_fmt::kMapEntrySize * static_cast<uint64_t>(U32(d + at + 4));
      if (!Inside(dict.size, head, nlp_fmt::kMapEntrySize)) return 0;
      const uint32_t count = U32(d + head + 4) & 0xFFFF;
      const uint64_t list = head + nlp_fmt::kMapEntrySize;
      if (!Inside(dict.size, list, nlp_fmt::kMapEntrySize * count)) return 0;
      for (uint32_t i = 0; i < count; ++i)
        if (U16(d + list + nlp_fmt::kMapEntrySize * i) == c)
          return U32(d + list + nlp_fmt::kMapEntrySize * i + 4);
      return 0;
    }
    case 2: {
      const uint32_t count = U32(d + map + nlp_fmt::kMapListCount);
      if (!Inside(dict.size, entries, nlp_fmt::kMapEntrySize * static_cast<uint64_t>(count)))
        return 0;
      // The scan does not stop at a match, so the last of duplicate keys wins, whereas an overflow
      // list returns its first.
      uint32_t found = 0;
      for (uint32_t i = 0; i < count; ++i)
        if (U16(d + entries + nlp_fmt::kMapEntrySize * i) == c)
          found = U32(d + entries + nlp_fmt::kMapEntrySize * i + 4);
      return found;
    }
    default:
      return 0;
  }
}

bool GPSuffixTreeMatchChar(const NlpDictView& dict, uint16_t c, int64_t* state,
                           _searchResult* result) {
  *result = _searchResult();
  // The state is marked failed up front, so every early return leaves it at kNlpTrieNone and later
  // steps fail too.
  const int64_t from = *state;
  *state = kNlpTrieNone;
  if (from == kNlpTrieNone || c == 0 || dict.size < nlp_fmt::kDictHeadSize) return false;
  const uint64_t tree = U32(dict.data + nlp_fmt::kDictTreeOffset);
  if (tree == 0) return false;
  const uint64_t node = tree + (from == kNlpTrieRoot ? 0 : static_cast<uint64_t>(from));
  if (!Inside(dict.size, node, nlp_fmt::kNodeSize)) return false;
  const uint32_t map = U32(dict.data + node + nlp_fmt::kNodeChildMap);
  if (map == 0) return false;
  const uint32_t child = hashmap_find(dict, tree + map, c);
  if (child == 0 || !Inside(dict.size, tree + child, nlp_fmt::kNodeSize)) return false;
  // Value offsets count from the data start, child offsets from the tree base. A value block that
  // does not fit leaves the count at 0, but the step still succeeds.
  const uint32_t values = U32(dict.data + tree + child + nlp_fmt::kNodeValues);
  if (values != 0 && Inside(dict.size, values, nlp_fmt::kValueEntries)) {
    const uint32_t count = U32(dict.data + values);
    const uint64_t first = static_cast<uint64_t>(values) + nlp_fmt::kValueEntries;
    if (Inside(dict.size, first, nlp_fmt::kValueEntrySize * static_cast<uint64_t>(count))) {
      // The hit keeps a pointer to dict, so the view must outlive it.
      result->dict = &dict;
      result->count = count;
      result->entries = first;
    }
  }
  *state = child;
  return true;
}

bool GetValueName(const _searchResult& hit, uint32_t i, uint64_t* offset, uint32_t* bytes) {
  if (hit.dict == nullptr || i >= hit.count) return false;
  // The entry itself is not checked here; this relies on the hit coming from
  // GPSuffixTreeMatchChar, which checked the whole block.
  const uint8_t* entry = hit.dict->data + hit.entries + nlp_fmt::kValueEntrySize * i;
  *bytes = U32(entry);
  *offset = U32(entry + 4);
  return Inside(hit.dict->size, *offset, *bytes);
}
