// Table-driven AES encryption (FIPS-197) and the ECB / PKCS#7 frame.
#include "util/aes_cipher.h"

#include <cstring>
#include <mutex>

#include "util/aes_endec.h"

namespace VELM_OXA {

namespace {

// Inner-round tables Te0..Te3 and last-round tables Te4_0..Te4_3, built once.
struct AesTables {
  // Te[0] joins the S-box with the column mixing; Te[r] is the same entry rotated right by 8 * r
  // bits, one table per byte position of a column.
  uint32_t Te[4][256];
  // The plain S-box value, shifted to byte position r with zeros elsewhere.
  uint32_t Te4[4][256];
  uint32_t rcon[10];
};

AesTables g_tables;
std::once_flag g_tables_once;

// Doubles a value in GF(2^8). When the top bit is shifted out the result is reduced: 0x80 becomes
// 0x1B.
uint8_t xtime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

void build_tables() {
  // Powers and logarithms of the generator 3 in GF(2^8) mod 0x11B.
  uint8_t pow[256], log[256] = {0};
  uint8_t x = 1;
  for (int i = 0; i < 256; ++i) {
    pow[i] = x;
    log[x] = static_cast<uint8_t>(i);
    // x ^ xtime(x) is 3 * x. The powers repeat after 255 steps, so the last pass sets pow[255] = 1
    // and log[1] = 255, and the inverse of 1 below comes out as pow[0] = 1.
    x = static_cast<uint8_t>(x ^ xtime(x));
  }
  for (int i = 0; i < 256; ++i) {
    // The inverse of 3^n is 3^(255 - n). Zero has no logarithm and is mapped to itself. For i = 3
    // this is pow[254] = 0xF6.
    uint8_t inv = i == 0 ? 0 : pow[255 - log[i]];
    uint8_t s = inv;
    // The S-box's affine step: the inverse is XORed with its own left rotations by 1 to 4 bits,
    // then with 0x63.
    for (int k = 1; k <= 4; ++k) s ^= static_cast<uint8_t>((inv << k) | (inv >> (8 - k)));
    s ^= 0x63;
    uint32_t s1 = s, s2 = xtime(s), s3 = s2 ^ s1;
    // From the top byte down: twice, once, once and three times the S-box value. Entry 0 has s =
    // 0x63 and becomes 0xC66363A5.
    uint32_t t = (s2 << 24) | (s1 << 16) | (s1 << 8) | s3;
    for (int r = 0; r < 4; ++r) {
      // Rotation 0 is handled apart because shifting a 32-bit value by 32 is undefined.
      g_tables.Te[r][i] = r == 0 ? t : (t >> (8 * r)) | (t << (32 - 8 * r));
      g_tables.Te4[r][i] = s1 << (24 - 8 * r);
    }
  }
  uint8_t rc = 1;
  for (int i = 0; i < 10; ++i) {
    g_tables.rcon[i] = static_cast<uint32_t>(rc) << 24;
    rc = xtime(rc);
  }
}

// Access to the tables goes through here: call_once builds them on first use and makes threads
// that arrive meanwhile wait until they are complete.
const AesTables& tables() {
  std::call_once(g_tables_once, build_tables);
  return g_tables;
}

inline uint32_t load_be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

inline void store_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

inline uint32_t sub_word(const AesTables& t, uint32_t w) {
  return t.Te4[0][w >> 24] ^ t.Te4[1][(w >> 16) & 0xff] ^ t.Te4[2][(w >> 8) & 0xff] ^
         t.Te4[3][w & 0xff];
}

}  // namespace

void RIJNDAEL_KeySchedule(const uint8_t* key, uint32_t key_words, uint32_t* round_key) {
  const AesTables& t = tables();
  // One round key of four words more than there are rounds: 44 words for a 4-word key and 60 for
  // an 8-word key, which round_key must have room for.
  const uint32_t total = (key_words + 7) * 4;
  for (uint32_t i = 0; i < key_words; ++i) round_key[i] = load_be32(key + 4 * i);
  for (uint32_t i = key_words; i < total; ++i) {
    uint32_t temp = round_key[i - 1];
    if (i % key_words == 0) {
      // Rotates the word left by one byte, substitutes its bytes and adds the round constant. A
      // 4-word key uses rcon[0] at i = 4 and rcon[9], the last one, at i = 40.
      temp = sub_word(t, (temp << 8) | (temp >> 24)) ^ t.rcon[i / key_words - 1];
    } else if (key_words > 6 && i % key_words == 4) {
      // Extra substitution that only 256-bit keys have, at words 12, 20, 28 and so on.
      temp = sub_word(t, temp);
    }
    round_key[i] = round_key[i - key_words] ^ temp;
  }
}

// Encrypts 16 bytes in place. rk must come from RIJNDAEL_KeySchedule with the same key_words, as
// the number of rounds follows from it: 4 words give 10 rounds.
void AES_Encrypt(const uint32_t* rk, uint32_t key_words, uint8_t* block) {
  const AesTables& t = tables();
  const uint32_t rounds = key_words + 6;
  uint32_t s0 = load_be32(block) ^ rk[0];
  uint32_t s1 = load_be32(block + 4) ^ rk[1];
  uint32_t s2 = load_be32(block + 8) ^ rk[2];
  uint32_t s3 = load_be32(block + 12) ^ rk[3];
  for (uint32_t r = 1; r < rounds; ++r) {
    rk += 4;
    // Taking each byte from the next column does the row shift. All four new columns need all four
    // old ones, so they are built in t0..t3 before s0..s3 change.
    uint32_t t0 = t.Te[0][s0 >> 24] ^ t.Te[1][(s1 >> 16) & 0xff] ^ t.Te[2][(s2 >> 8) & 0xff] ^
                  t.Te[3][s3 & 0xff] ^ rk[0];
    uint32_t t1 = t.Te[0][s1 >> 24] ^ t.Te[1][(s2 >> 16) & 0xff] ^ t.Te[2][(s3 >> 8) & 0xff] ^
                  t.Te[3][s0 & 0xff] ^ rk[1];
    uint32_t t2 = t.Te[0][s2 >> 24] ^ t.Te[1][(s3 >> 16) & 0xff] ^ t.Te[2][(s0 >> 8) & 0xff] ^
                  t.Te[3][s1 & 0xff] ^ rk[2];
    uint32_t t3 = t.Te[0][s3 >> 24] ^ t.Te[1][(s0 >> 16) & 0xff] ^ t.Te[2][(s1 >> 8) & 0xff] ^
                  t.Te[3][s2 & 0xff] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  // The last AES round has no column mixing, hence the Te4 tables.
  store_be32(block, t.Te4[0][s0 >> 24] ^ t.Te4[1][(s1 >> 16) & 0xff] ^ t.Te4[2][(s2 >> 8) & 0xff] ^
                        t.Te4[3][s3 & 0xff] ^ rk[0]);
  store_be32(block + 4, t.Te4[0][s1 >> 24] ^ t.Te4[1][(s2 >> 16) & 0xff] ^
                            t.Te4[2][(s3 >> 8) & 0xff] ^ t.Te4[3][s0 & 0xff] ^ rk[1]);
  store_be32(block + 8, t.Te4[0][s2 >> 24] ^ t.Te4[1][(s3 >> 16) & 0xff] ^
                            t.Te4[2][(s0 >> 8) & 0xff] ^ t.Te4[3][s1 & 0xff] ^ rk[2]);
  store_be32(block + 12, t.Te4[0][s3 >> 24] ^ t.Te4[1][(s0 >> 16) & 0xff] ^
                             t.Te4[2][(s1 >> 8) & 0xff] ^ t.Te4[3][s2 & 0xff] ^ rk[3]);
}

}  // namespace VELM_OXA

using VELM_OXA::AES_ALG_INFO;

// A null iv is stored as 16 zero bytes. The encryption functions below read neither the mode, the
// padding type nor the IV.
void AES_SetAlgInfo(uint32_t mode, uint32_t padding, const uint8_t* iv, AES_ALG_INFO* info) {
  info->ModeID = mode;
  info->PadType = padding;
  if (iv != nullptr) {
    memcpy(info->IV, iv, 16);
  } else {
    memset(info->IV, 0, 16);
  }
}

// A key of another length is refused before info is touched.
int AES_EncKeySchedule(const uint8_t* key, uint32_t key_len, AES_ALG_INFO* info) {
  if (key_len != 16 && key_len != 24 && key_len != 32) return cipher_err::kInvalid;
  info->KeyWords = key_len / 4;
  VELM_OXA::RIJNDAEL_KeySchedule(key, info->KeyWords, info->RoundKey);
  return 0;
}

void AES_EncInit(AES_ALG_INFO* info) { info->BufLen = 0; }

int AES_EncUpdate(AES_ALG_INFO* info, const uint8_t* in, uint32_t in_len, uint8_t* out,
                  uint32_t* out_len) {
  // Between calls BufLen is 0..15. Input that does not complete a block is only collected, and out
  // stays untouched.
  if (info->BufLen + in_len < 16) {
    if (in_len > 0) memcpy(info->Buffer + info->BufLen, in, in_len);
    info->BufLen += in_len;
    *out_len = 0;
    return 0;
  }
  // Completes the held block first; the test above guarantees that in has these bytes. With 5
  // bytes held and 30 coming in, 11 fill the first block, 16 make a second, and 3 are held again.
  uint32_t fill = 16 - info->BufLen;
  memcpy(out, info->Buffer, info->BufLen);
  memcpy(out + info->BufLen, in, fill);
  VELM_OXA::AES_Encrypt(info->RoundKey, info->KeyWords, out);
  uint32_t written = 16;
  in += fill;
  in_len -= fill;
  while (in_len >= 16) {
    memcpy(out + written, in, 16);
    VELM_OXA::AES_Encrypt(info->RoundKey, info->KeyWords, out + written);
    written += 16;
    in += 16;
    in_len -= 16;
  }
  if (in_len > 0) memcpy(info->Buffer, in, in_len);
  info->BufLen = in_len;
  *out_len = written;
  return 0;
}

int AES_EncFinal(AES_ALG_INFO* info, uint8_t* out, uint32_t* out_len) {
  uint32_t held = info->BufLen;
  memcpy(out, info->Buffer, held);
  // Each padding byte holds the number of padding bytes: 5 held bytes are followed by 11 bytes of
  // value 11. With nothing held a whole block of 16s is written, so padding is present for each
  // length.
  memset(out + held, static_cast<int>(16 - held), 16 - held);
  VELM_OXA::AES_Encrypt(info->RoundKey, info->KeyWords, out);
  info->BufLen = 0;
  *out_len = 16;
  return 0;
}
