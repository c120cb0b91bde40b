/*
 * Checks the XOR decryption against a plain second implementation and pins its return codes.
 * Reference derives a 32-byte working key from the caller's key and confusion_code, then repeats
 * it over the input; the lowest bit of the first key byte picks one of two derivations. XOR undoes
 * itself, so a second call with the same key restores the data. The last test loads the built
 * library and needs OXA_BINARY_DIR set.
 */
#include "res/res_decrypt.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "res/confusion_code.h"

namespace {

// The working key as the format defines it, written out plainly.
std::vector<uint8_t> Reference(const std::vector<uint8_t>& key, const std::vector<uint8_t>& in) {
  const size_t n = key.size();
  uint8_t work[32];
  if (key[0] % 2 == 1) {
    int pos = 0;
    // XOR of bytes stays within 0 to 255, so the first index needs no reduction; later ones step
    // by 2 and wrap, as in 252, 254, 0.
    for (uint8_t k : key) pos ^= k;
    for (int i = 0; i < 32; ++i) {
      work[i] = key[i % n] ^ confusion_code[pos];
      pos = (pos + 2) % 256;
    }
  } else {
    int sum = 0;
    for (uint8_t k : key) sum += k;
    // Here the index moves by one: a key sum of 300 starts at entry 44.
    for (int i = 0; i < 32; ++i) work[i] = confusion_code[(i + sum) % 256] ^ key[i % n];
  }
  std::vector<uint8_t> out(in.size());
  for (size_t j = 0; j < in.size(); ++j) out[j] = in[j] ^ work[j % 32];
  return out;
}

TEST(ResDecrypt, CodesInOrder) {
  const char key[40] = "0123456789abcdefghijklmnopqrstuvwxyz";
  char buf[4] = {1, 2, 3, 4};
  EXPECT_EQ(iDecryptDoProcessV20190001(nullptr, 7, nullptr, 0, nullptr), 1);
  EXPECT_EQ(iDecryptDoProcessV20190001(key, 7, buf, 4, buf), 2);
  EXPECT_EQ(iDecryptDoProcessV20190001(key, 33, buf, 4, buf), 2);
  // With several bad arguments the earliest check decides: length 0 with null buffers gives 2, not
  // 3.
  EXPECT_EQ(iDecryptDoProcessV20190001(key, 0, nullptr, 0, nullptr), 2);
  EXPECT_EQ(iDecryptDoProcessV20190001(key, 8, nullptr, 0, nullptr), 3);
  EXPECT_EQ(iDecryptDoProcessV20190001(key, 8, buf, 0, nullptr), 4);
  EXPECT_EQ(iDecryptDoProcessV20190001(key, 8, buf, 4, nullptr), 5);
  EXPECT_EQ(iDecryptDoProcessV20190001(key, 8, buf, 4, buf), 0);
  EXPECT_EQ(iDecryptDoProcessV20190001(key, 32, buf, 4, buf), 0);
}

TEST(ResDecrypt, MatchesTheFormatAndIsItsOwnInverse) {
  std::mt19937 rng(3);
  std::vector<uint8_t> data(1000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  std::vector<std::vector<uint8_t>> keys;
  for (size_t len : {8, 10, 17, 31, 32}) {
    for (int parity = 0; parity < 2; ++parity) {
      std::vector<uint8_t> k(len);
      for (auto& b : k) b = static_cast<uint8_t>(rng());
      // Forces the lowest bit, so every length runs through both derivations whatever the
      // generator gave.
      k[0] = static_cast<uint8_t>((k[0] & ~1) | parity);
      keys.push_back(k);
    }
  }
  const std::string dflt = kResModelKeyDefault;
  keys.emplace_back(dflt.begin(), dflt.end());
  for (const auto& k : keys) {
    // At 33 bytes the last one meets work[0] again, which tests the wrap.
    for (size_t n : {1, 31, 32, 33, 1000}) {
      std::vector<uint8_t> in(data.begin(), data.begin() + n), out(n);
      ASSERT_EQ(iDecryptDoProcessV20190001(k.data(), k.size(), in.data(), n, out.data()), 0);
      EXPECT_EQ(out, Reference(k, in)) << k.size() << " " << n;
      // In place, twice: back to the start.
      ASSERT_EQ(iDecryptDoProcessV20190001(k.data(), k.size(), out.data(), n, out.data()), 0);
      EXPECT_EQ(out, in);
    }
  }
  // First bytes differing only in the lowest bit take the two derivations.
  std::vector<uint8_t> even(dflt.begin(), dflt.end()), odd = even;
  even[0] &= ~1;
  odd[0] |= 1;
  // Zero input comes out as the working key itself, so comparing a with b compares the
  // derivations.
  std::vector<uint8_t> zeros(64, 0), a(64), b(64);
  iDecryptDoProcessV20190001(even.data(), even.size(), zeros.data(), 64, a.data());
  iDecryptDoProcessV20190001(odd.data(), odd.size(), zeros.data(), 64, b.data());
  EXPECT_NE(a, b);
}

TEST(ResDecrypt, ExportedUnmangledFromTheLibrary) {
  const char* dir = getenv("OXA_BINARY_DIR");
  ASSERT_NE(dir, nullptr);
  void* lib = dlopen((std::string(dir) + "/libw_oxa.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using Fn = int (*)(const void*, uint32_t, const void*, uint64_t, void*);
  Fn fn = reinterpret_cast<Fn>(dlsym(lib, "iDecryptDoProcessV20190001"));
  ASSERT_NE(fn, nullptr);
  uint8_t buf[40] = {0};
  EXPECT_EQ(fn(kResModelKeyDefault, 10, buf, sizeof buf, buf), 0);
  // The second pass in place cancels the first, leaving the buffer zero again.
  EXPECT_EQ(fn(kResModelKeyDefault, 10, buf, sizeof buf, buf), 0);
  for (uint8_t b : buf) EXPECT_EQ(b, 0);
  EXPECT_EQ(fn(kResModelKeyDefault, 7, buf, sizeof buf, buf), 2);
  // Internal helpers stay hidden.
  EXPECT_EQ(dlsym(lib, "_ZN11En_decrpter12decrypt_dataEPhm"), nullptr);
  dlclose(lib);
}

}  // namespace
