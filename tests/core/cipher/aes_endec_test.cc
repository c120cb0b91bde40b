/*
 * Checks AES key expansion and single-block encryption against known vectors, then the framed text
 * encryption built on them and a repeating-key XOR. A successful aes_encode hands back a buffer
 * that the caller releases with free. It holds a 4-byte little-endian length that counts itself,
 * then AES-128 ECB cipher text with PKCS#7 padding, then zeros. The framing is compared with the
 * openssl tool, and refused arguments must leave both outputs alone.
 */
#include "util/aes_endec.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/cipher/openssl_ecb.h"
#include "util/aes_cipher.h"

namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  // A pair needs i + 1 inside the string, so an odd last digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(Aes, Fips197Vectors) {
  const struct {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> key = FromHex(c.key);
    // AES_Encrypt overwrites the block in place, so each key size needs a fresh copy of the plain
    // text.
    std::vector<uint8_t> block = FromHex("00112233445566778899aabbccddeeff");
    VELM_OXA::AES_ALG_INFO info;
    ASSERT_EQ(AES_EncKeySchedule(key.data(), static_cast<uint32_t>(key.size()), &info), 0);
    VELM_OXA::AES_Encrypt(info.RoundKey, info.KeyWords, block.data());
    EXPECT_EQ(oxa_test::ToHex(block.data(), 16), c.cipher);
  }
  // Appendix B through the text helper: the first cipher block.
  std::vector<uint8_t> key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  std::vector<uint8_t> pt = FromHex("3243f6a8885a308d313198a2e0370734");
  VELM_OXA::AESENDEC aes;
  char* out = nullptr;
  int out_len = 0;
  ASSERT_EQ(aes.aes_encode(reinterpret_cast<const char*>(key.data()),
                           reinterpret_cast<const char*>(pt.data()), 16, &out, &out_len),
            0);
  // Sixteen bytes of text fill one block, so the padding takes a second: 4 + 32 = 36.
  EXPECT_EQ(out_len, 36);
  EXPECT_EQ(oxa_test::ToHex(reinterpret_cast<uint8_t*>(out) + 4, 16),
            "3925841d02dc09fbdc118597196a0b32");
  free(out);
  // Twenty bytes is no AES key length (16, 24 or 32), so the schedule must return an error code
  // instead of 0.
  uint8_t bad_key[20] = {0};
  VELM_OXA::AES_ALG_INFO info;
  EXPECT_EQ(AES_EncKeySchedule(bad_key, 20, &info), 18014);
}

TEST(AesEndec, FramingMatchesOpenssl) {
  std::mt19937 rng(1);
  const std::vector<int> lengths = {0, 1, 15, 16, 17, 31, 32, 33, 200, 1000};
  VELM_OXA::AESENDEC aes;
  for (int n : lengths) {
    std::string key(16, '\0'), plain(n, '\0');
    for (auto& c : key) c = static_cast<char>(rng());
    for (auto& c : plain) c = static_cast<char>(rng());
    // Junk start values show that the call sets both outputs, even for empty text.
    char* out = reinterpret_cast<char*>(0x1);
    int out_len = -1;
    ASSERT_EQ(aes.aes_encode(key.data(), plain.data(), n, &out, &out_len), 0);
    // At least one padding byte is added: n = 15 gives 16, n = 16 gives 32. The zero tail checked
    // below is 40 - 4 - 16 = 20 bytes for each n.
    const int cipher_len = (n / 16 + 1) * 16;
    ASSERT_EQ(out_len, 4 + cipher_len) << n;
    const uint8_t* u = reinterpret_cast<uint8_t*>(out);
    EXPECT_EQ(u[0] | u[1] << 8 | u[2] << 16 | u[3] << 24, out_len);
    EXPECT_EQ(std::string(out + 4, cipher_len), oxa_test::OpensslEcb(key, plain)) << n;
    // The buffer of (n / 16) * 16 + 40 bytes is zero behind the cipher text.
    for (int i = out_len; i < (n / 16) * 16 + 40; ++i) ASSERT_EQ(out[i], 0) << n;
    free(out);
  }
}

TEST(AesEndec, PartExamples) {
  VELM_OXA::AESENDEC aes;
  char* out = nullptr;
  int out_len = 0;
  const char key[16] = {'k', 'e', 'y'};
  // Empty text: one block of sixteen bytes of value 16.
  ASSERT_EQ(aes.aes_encode(key, "", 0, &out, &out_len), 0);
  EXPECT_EQ(out_len, 20);
  uint8_t block[16];
  memset(block, 16, 16);
  VELM_OXA::AES_ALG_INFO info;
  AES_EncKeySchedule(reinterpret_cast<const uint8_t*>(key), 16, &info);
  VELM_OXA::AES_Encrypt(info.RoundKey, info.KeyWords, block);
  EXPECT_EQ(memcmp(out + 4, block, 16), 0);
  free(out);
  // Fifteen bytes leave room for one padding byte, so the text still fits one block.
  ASSERT_EQ(aes.aes_encode(key, "0123456789abcde", 15, &out, &out_len), 0);
  EXPECT_EQ(out_len, 20);
  free(out);

  // Bytes behind a short key's NUL are key material.
  char a[16] = "abc", b[16] = "abc";
  // The NUL sits at index 3, so index 10 differs only behind it.
  b[10] = 'x';
  char *oa = nullptr, *ob = nullptr;
  ASSERT_EQ(aes.aes_encode(a, "text", 4, &oa, &out_len), 0);
  ASSERT_EQ(aes.aes_encode(b, "text", 4, &ob, &out_len), 0);
  EXPECT_NE(memcmp(oa + 4, ob + 4, 16), 0);
  free(oa);
  free(ob);

  // Refused arguments leave the outputs as they were.
  out = reinterpret_cast<char*>(0x1);
  // The marker pointer is only compared, so it must not be freed or read.
  out_len = 7;
  EXPECT_EQ(aes.aes_encode(key, "x", -1, &out, &out_len), cipher_err::kInvalid);
  EXPECT_EQ(aes.aes_encode(nullptr, "x", 1, &out, &out_len), cipher_err::kInvalid);
  EXPECT_EQ(aes.aes_encode(key, nullptr, 1, &out, &out_len), cipher_err::kInvalid);
  EXPECT_EQ(aes.aes_encode(key, "x", 1, nullptr, &out_len), cipher_err::kInvalid);
  EXPECT_EQ(out, reinterpret_cast<char*>(0x1));
  EXPECT_EQ(out_len, 7);
}

TEST(XorDecode, PartExamples) {
  const char key[] = "\x01\x02\x04";
  char d[10] = {0};
  VELM_OXA::AESENDEC::xor_decode(key, d, 5);
  EXPECT_EQ(std::string(d, 5), std::string("\x01\x02\x04\x01\x02", 5));
  // Two calls of 5 bytes each start at the first key byte again.
  char two[10] = {0}, one[10] = {0};
  VELM_OXA::AESENDEC::xor_decode(key, two, 5);
  VELM_OXA::AESENDEC::xor_decode(key, two + 5, 5);
  // In one call of 10 bytes, byte 5 takes key byte 5 % 3 = 2 and the second half starts with 04.
  // After a restart it starts with 01.
  VELM_OXA::AESENDEC::xor_decode(key, one, 10);
  EXPECT_EQ(std::string(two + 5, 5), std::string("\x01\x02\x04\x01\x02", 5));
  EXPECT_NE(memcmp(two, one, 10), 0);
  // Empty key: unchanged; twice with the same key: restored.
  char data[] = "some audio bytes";
  // Sixteen is the text length without its NUL, which stays in place for the string comparisons.
  VELM_OXA::AESENDEC::xor_decode("", data, 16);
  EXPECT_STREQ(data, "some audio bytes");
  VELM_OXA::AESENDEC::xor_decode("k3y!", data, 16);
  EXPECT_STRNE(data, "some audio bytes");
  VELM_OXA::AESENDEC::xor_decode("k3y!", data, 16);
  EXPECT_STREQ(data, "some audio bytes");
}

}  // namespace
