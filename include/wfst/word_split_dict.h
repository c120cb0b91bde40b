// WordSplitDict: the word-split dictionary, a hashed word set (MurmurHash64A,
// seed 0) grouped into 4H buckets for H hashes, that the maximum-match word
// splitter consults. Built by the word symbol table from its words.
// Membership costs one hash, one modulo and a scan of one bucket.
#pragma once

#include <cstdint>
#include <vector>

struct WordSplitDict {
  static const uint32_t kMaxBucketSize = 255;
  static const uint64_t kMaxHashes = (1u << 24) - 1;

  // Builds from word hashes in list order: bucket = hash % (4 * H), the
  // hashes of one bucket kept together in list order. Returns false (and
  // leaves an empty dictionary) when a bucket would exceed 255 hashes or
  // there are more than 16,777,215 hashes.
  bool build(const std::vector<uint64_t>& hashes, uint64_t longestWord);
  // True when `word` of `length` bytes hashes to a member.
  bool contains(const char* word, uint64_t length) const;

  std::vector<uint64_t> wordHashes;  // grouped by bucket
  std::vector<uint32_t> buckets;     // bits 0-23 first hash, 24-31 count
  uint64_t bucketCount = 0;
  uint64_t maxWordLength = 0;
};
