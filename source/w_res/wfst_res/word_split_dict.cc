/*
 * Keeps a set of word hashes in one array grouped by bucket. A bucket entry packs the count in its
 * top 8 bits and the start position in the low 24. build fills the entries in three passes, and
 * contains scans one bucket, comparing hashes and not texts.
 */
#include "wfst/word_split_dict.h"

#include "util/murmur_hash.h"

// A refused or empty list leaves an empty dictionary, for which contains answers false. Duplicate
// hashes each take a slot and count towards the bucket limit.
bool WordSplitDict::build(const std::vector<uint64_t>& hashes, uint64_t longestWord) {
  wordHashes.clear();
  buckets.clear();
  bucketCount = 0;
  maxWordLength = 0;
  uint64_t h = hashes.size();
  if (h > kMaxHashes) return false;
  std::vector<uint32_t> b(4 * h, 0);
  for (uint64_t x : hashes) {
    uint32_t& e = b[x % (4 * h)];
    if ((e >> 24) == kMaxBucketSize) return false;
    e += 1u << 24;
  }
  uint32_t total = 0;
  for (uint32_t& e : b) {
    uint32_t count = e >> 24;
    // Counts become start positions: 2, 0, 1 turn into 0, 2, 2. The count bits are now 0 and serve
    // as a fill counter in the next pass, which restores the counts.
    e = total;
    total += count;
  }
  std::vector<uint64_t> placed(h);
  for (uint64_t x : hashes) {
    uint32_t& e = b[x % (4 * h)];
    placed[(e & 0xFFFFFF) + (e >> 24)] = x;
    e += 1u << 24;
  }
  wordHashes.swap(placed);
  buckets.swap(b);
  bucketCount = 4 * h;
  maxWordLength = longestWord;
  return true;
}

bool WordSplitDict::contains(const char* word, uint64_t length) const {
  if (bucketCount == 0) return false;
  // The seed 0 must be the one used for the hashes given to build.
  uint64_t x = MurmurHash::MurmurHash64A(word, length, 0);
  uint32_t e = buckets[x % bucketCount];
  for (uint32_t i = 0; i < (e >> 24); ++i)
    if (wordHashes[(e & 0xFFFFFF) + i] == x) return true;
  return false;
}
