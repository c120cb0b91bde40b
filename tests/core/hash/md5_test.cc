/*
 * Checks MD5 in its two forms: hashing a whole buffer in the constructor, and update calls
 * followed by finalize. The digest is read only after finalizing. Known digests fix the result,
 * and random data cut into random pieces shows that the cuts do not matter.
 */
#include "util/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Hex(const STDMD5::MD5& m) {
  char out[33];
  // Marks the byte behind the digits, so that a terminator written by hexdigest would be noticed.
  out[32] = '#';
  m.hexdigest(out);
  EXPECT_EQ(out[32], '#');  // exactly 32 characters, no NUL
  return std::string(out, 32);
}

TEST(Md5, Rfc1321Suite) {
  const std::pair<std::string, std::string> suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : suite) {
    STDMD5::MD5 whole(c.first.data(), c.first.size());
    EXPECT_TRUE(whole.finalized());
    EXPECT_EQ(Hex(whole), c.second) << c.first;
    STDMD5::MD5 inc;
    EXPECT_FALSE(inc.finalized());
    // Single bytes make the 80-character message cross a 64-byte block inside the buffered input.
    for (char ch : c.first) inc.update(&ch, 1);
    inc.finalize();
    EXPECT_EQ(Hex(inc), c.second) << c.first;
    EXPECT_EQ(memcmp(inc.digest(), whole.digest(), 16), 0);
  }
}

TEST(Md5, WholeEqualsPiecesAcrossBlockAndChunkBoundaries) {
  std::mt19937 rng(7);
  std::vector<char> data(4200);
  for (auto& c : data) c = static_cast<char>(rng());
  // Padding needs one byte plus an 8-byte length: 55 + 9 = 64 still fits one block, while 56 needs
  // another.
  std::vector<size_t> sizes = {0,   1,   55,   56,   57,   63,   64,   65,   119, 120,
                               127, 128, 1023, 1024, 1025, 2047, 2048, 2049, 4200};
  for (size_t n : sizes) {
    STDMD5::MD5 whole(data.data(), n);
    const std::string want = Hex(whole);
    STDMD5::MD5 one;
    one.update(data.data(), n);
    one.finalize();
    EXPECT_EQ(Hex(one), want) << n;
    for (int trial = 0; trial < 4; ++trial) {
      STDMD5::MD5 pieces;
      size_t at = 0;
      while (at < n) {
        // A piece may be empty, so update with length 0 is covered too.
        size_t k = std::min<size_t>(n - at, rng() % 150);
        pieces.update(reinterpret_cast<const unsigned char*>(data.data() + at), k);
        at += k;
      }
      pieces.finalize();
      EXPECT_EQ(Hex(pieces), want) << n;
    }
  }
}

}  // namespace
