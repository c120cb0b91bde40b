/*
 * Checks the 128-byte resource header against fixed byte offsets, then its validation and its
 * digest rules. Section builds a header with its payload behind it, and the tests read that buffer
 * back or damage copies of it. Reading and checking are separate steps: read fails on a buffer
 * shorter than the header, while check judges the fields against the bytes available.
 */
#include "res/res_header_v2.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

template <typename T>
T Le(const uint8_t* p) {
  // Puts the value together from the low byte up, so the result does not depend on the host's byte
  // order: 0x80, 0x00 gives 128.
  T v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(p[i]) << (8 * i);
  return v;
}

std::vector<uint8_t> Section(const char* name, const std::string& payload) {
  Res_Header_V2 h;
  h.init(name);
  h.language = 4;
  // Stored and restored sizes are equal here because the payload is not compressed.
  h.set_payload(payload.size(), payload.size(), payload.data(), payload.size());
  std::vector<uint8_t> out(128 + payload.size());
  h.write(out.data());
  memcpy(out.data() + 128, payload.data(), payload.size());
  return out;
}

TEST(ResHeaderV2, WrittenBytesAtTheirOffsets) {
  const std::vector<uint8_t> s = Section("DependCheck", "abc");
  const uint8_t* p = s.data();
  EXPECT_EQ(Le<uint16_t>(p + 0), 1);
  EXPECT_EQ(Le<uint16_t>(p + 2), 128);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 4), 32),
            std::string("DependCheck") + std::string(21, '\0'));
  EXPECT_EQ(Le<uint16_t>(p + 36), 1000);
  EXPECT_EQ(Le<uint16_t>(p + 38), 3);
  EXPECT_EQ(Le<uint32_t>(p + 40), 4u);
  EXPECT_EQ(memcmp(p + 44, "velmora\0", 8), 0);
  EXPECT_EQ(Le<uint32_t>(p + 52), 0u);
  EXPECT_EQ(Le<uint32_t>(p + 56), 0u);
  EXPECT_EQ(Le<uint16_t>(p + 60), 1);
  // The MD5 of "abc" as 32 hex digits, which fill the field and leave no room for a NUL.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 62), 32),
            "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Le<uint16_t>(p + 94), 0);
  EXPECT_EQ(Le<uint64_t>(p + 96), 3u);
  EXPECT_EQ(memcmp(p + 104, "NULL\0\0\0\0", 8), 0);
  EXPECT_EQ(Le<uint64_t>(p + 112), 128u);
  EXPECT_EQ(Le<uint64_t>(p + 120), 3u);
}

TEST(ResHeaderV2, ReadAndCheck) {
  std::vector<uint8_t> s = Section("WORDSYMS", "payload!");
  Res_Header_V2 h;
  ASSERT_EQ(Res_Header_V2::read(s.data(), s.size(), &h), 0);
  EXPECT_EQ(h.check(s.size()), 0);
  EXPECT_TRUE(h.name_is("WORDSYMS"));
  EXPECT_FALSE(h.name_is("WORDSYM"));
  EXPECT_FALSE(h.name_is("WORDSYMS_MAIN"));
  EXPECT_TRUE(h.codec_is("NULL"));
  EXPECT_FALSE(h.is_common());
  EXPECT_TRUE(h.md5_matches(s.data() + h.header_len, h.payload_size));
  EXPECT_FALSE(h.md5_matches("payload?", 8));
  // One byte short of a full header.
  EXPECT_EQ(Res_Header_V2::read(s.data(), 127, &h), res_err::kBadRes);

  struct Case {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
    uint64_t available;
  };
  const uint64_t full = s.size();
  // Each case overwrites bytes at one offset. The payload is 8 bytes, so a size of 9 needs 128 + 9
  // = 137 of the 136 available. With the huge size, adding 128 in 64 bits would wrap to 127 and
  // seem to fit, so check must not rely on that sum.
  const Case bad[] = {
      {"magic without its NUL", 51, {'x'}, full},
      {"other magic", 44, {'V'}, full},
      {"header length below 128", 2, {127, 0}, full},
      {"header length beyond the buffer", 2, {0xff, 0xff}, full},
      {"payload beyond the buffer", 96, {9}, full},
      {"huge payload size", 96, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, full},
      {"buffer cut inside the payload", 0, {}, full - 1},
  };
  for (const auto& c : bad) {
    std::vector<uint8_t> m = s;
    if (!c.bytes.empty()) memcpy(m.data() + c.offset, c.bytes.data(), c.bytes.size());
    // Reading must still succeed on the damaged copy, which shows that the refusal comes from
    // check.
    ASSERT_EQ(Res_Header_V2::read(m.data(), m.size(), &h), 0);
    EXPECT_EQ(h.check(c.available), res_err::kBadRes) << c.what;
  }

  // "COMMON": the digest is of the restored data, not the stored bytes.
  Res_Header_V2 c;
  c.init("WFSTNETRES");
  memcpy(c.codec, "COMMON", 6);
  // 5 bytes stored and 11 restored; the digest is taken over the 11.
  c.set_payload(5, 11, "hello world", 11);
  EXPECT_TRUE(c.is_common());
  EXPECT_EQ(c.restored_size, 11u);
  EXPECT_TRUE(c.md5_matches("hello world", 11));
  // Names are cut to 31 characters and stay NUL-terminated.
  c.init("0123456789012345678901234567890123456789");
  // Index 30 holds the 31st character, the last one kept.
  EXPECT_EQ(c.name[30], '0');
  EXPECT_EQ(c.name[31], '\0');
}

}  // namespace
