// AES block cipher (FIPS-197) with a small ECB / PKCS#7 encryption frame:
// the cipher under VELM_OXA::AESENDEC, which encrypts result texts. The round
// tables are computed on the first key schedule of the process, once, also
// when several threads make their first key schedule together.
// Time: O(length) per update; one context belongs to one thread.
#pragma once

#include <cstdint>

namespace VELM_OXA {

const uint32_t AES_MODE_ECB = 1;
const uint32_t AES_PAD_PKCS7 = 2;

// One encryption context.
struct AES_ALG_INFO {
  uint32_t ModeID;        // 1: ECB
  uint32_t PadType;       // 2: PKCS#7
  uint8_t IV[16];         // all zero; ECB does not use it
  uint8_t ChainVar[16];   // ECB does not use it
  uint8_t Buffer[16];     // input not yet encrypted
  uint32_t BufLen;        // bytes in Buffer, 0 to 16
  uint32_t KeyWords;      // key length in 32-bit words (4 for AES-128)
  uint32_t RoundKey[64];  // expanded key, encryption order
};

// FIPS-197 key expansion of `key_words` (4, 6 or 8) words of `key` into
// (key_words + 7) * 4 round-key words.
void RIJNDAEL_KeySchedule(const uint8_t* key, uint32_t key_words, uint32_t* round_key);
// Encrypts one 16-byte block in place: key_words + 6 rounds.
void AES_Encrypt(const uint32_t* round_key, uint32_t key_words, uint8_t* block);

}  // namespace VELM_OXA

// The encryption frame. Each returns 0, or 18014 for a key length other than
// 16, 24 or 32 bytes.
void AES_SetAlgInfo(uint32_t mode, uint32_t padding, const uint8_t* iv,
                    VELM_OXA::AES_ALG_INFO* info);
int AES_EncKeySchedule(const uint8_t* key, uint32_t key_len, VELM_OXA::AES_ALG_INFO* info);
void AES_EncInit(VELM_OXA::AES_ALG_INFO* info);
// Encrypts every whole block of held bytes plus input; keeps the rest (0 to
// 15 bytes). Writes *out_len bytes, at most in_len + 15.
int AES_EncUpdate(VELM_OXA::AES_ALG_INFO* info, const uint8_t* in, uint32_t in_len, uint8_t* out,
                  uint32_t* out_len);
// PKCS#7: fills the held bytes with 16 - held bytes of that value and
// encrypts them; 16 bytes out.
int AES_EncFinal(VELM_OXA::AES_ALG_INFO* info, uint8_t* out, uint32_t* out_len);
