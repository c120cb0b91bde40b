/*
 * Compares MurmurHash64A with a plain second implementation over short lengths, seeds and key
 * offsets. The reference builds its words byte by byte, so neither alignment nor host byte order
 * affects it. Separate checks cover the last tail byte, the seed and the empty key.
 */
#include "util/murmur_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Straightforward reading of the published algorithm: the tail is collected
// into one little-endian word before it is mixed.
uint64_t Reference64A(const uint8_t* key, size_t len, uint64_t seed) {
  const uint64_t m = 0xc6a4a7935bd1e995ULL;
  uint64_t h = seed ^ (len * m);
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t k = 0;
    for (int b = 0; b < 8; ++b) k |= static_cast<uint64_t>(key[i + b]) << (8 * b);
    k *= m;
    k ^= k >> 47;
    k *= m;
    h ^= k;
    h *= m;
  }
  // Skipped for multiples of 8, where another multiplication would change the hash. For length 9,
  // the tail word is just key[8].
  if (len - i > 0) {
    uint64_t t = 0;
    for (size_t b = 0; b < len - i; ++b) t |= static_cast<uint64_t>(key[i + b]) << (8 * b);
    h ^= t;
    h *= m;
  }
  h ^= h >> 47;
  h *= m;
  h ^= h >> 47;
  return h;
}

TEST(MurmurHash64A, AgreesWithReferenceForLengths0To64) {
  std::vector<uint8_t> buf(64 + 3);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 131 + 7);
  for (uint64_t seed : {0ULL, 1ULL, 0x9747b28cULL}) {
    for (size_t len = 0; len <= 64; ++len) {
      for (size_t off = 0; off < 3; ++off) {  // unaligned keys too
        EXPECT_EQ(MurmurHash::MurmurHash64A(buf.data() + off, len, seed),
                  Reference64A(buf.data() + off, len, seed))
            << len << " " << off;
      }
    }
  }
  // Every tail byte matters, the seed too.
  EXPECT_NE(MurmurHash::MurmurHash64A("abcdefgh1", 9, 0),
            MurmurHash::MurmurHash64A("abcdefgh2", 9, 0));
  EXPECT_NE(MurmurHash::MurmurHash64A("", 0, 0), MurmurHash::MurmurHash64A("", 0, 1));
  // With length and seed 0 the state starts at 0, and the final shifts and multiplication keep it
  // there.
  EXPECT_EQ(MurmurHash::MurmurHash64A("", 0, 0), 0u);
}

}  // namespace
