// iDecryptDoProcessV20190001: XOR with a 32-byte working key drawn from the
// caller's key and confusion_code.
#include "res/res_decrypt.h"

#include <cstddef>

#include "res/confusion_code.h"

namespace {

uint8_t calcUserKeyXor(const uint8_t* key, uint32_t size) {
  uint8_t x = 0;
  for (uint32_t i = 0; i < size; ++i) x ^= key[i];
  return x;
}

uint8_t calcUserKeySum(const uint8_t* key, uint32_t size) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < size; ++i) sum += key[i];
  return static_cast<uint8_t>(sum & 0xFF);
}

// The volatile writes keep the compiler from dropping the clearing of a buffer that is not read
// again.
void wipe(void* p, size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n--) *v++ = 0;
}

}  // namespace

// Returns 0, or 1 to 5 for the first argument found wrong. XOR undoes itself, so the same call
// with the same key also turns the output back into the input. outRes may equal inRes, as each
// byte is read before it is written.
extern "C" OXA_EXPORT int iDecryptDoProcessV20190001(const void* Key, uint32_t KeySize,
                                                     const void* inRes, uint64_t resBytes,
                                                     void* outRes) {
  if (Key == nullptr) return 1;
  if (KeySize < 8 || KeySize > 32) return 2;
  if (inRes == nullptr) return 3;
  if (resBytes == 0) return 4;
  if (outRes == nullptr) return 5;

  const uint8_t* key = static_cast<const uint8_t*>(Key);
  uint8_t tmpKeyBuf[32];
  // The low bit of the first key byte picks the walk through confusion_code: odd takes every
  // second entry from the XOR of the key, even takes neighbouring entries from its sum.
  if (key[0] & 1) {
    uint32_t start_pos = calcUserKeyXor(key, KeySize);
    for (uint32_t i = 0; i < 32; ++i) {
      tmpKeyBuf[i] = static_cast<uint8_t>(key[i % KeySize] ^ confusion_code[start_pos]);
      // Wraps at 256: from 250 the entries are 250, 252, 254, 0.
      start_pos = (start_pos + 2) & 0xFF;
    }
  } else {
    uint32_t start_pos = calcUserKeySum(key, KeySize);
    for (uint32_t i = 0; i < 32; ++i) {
      // A sum of 300 starts at 44, so entries 44 to 75 are used; an 8-byte key is repeated four
      // times.
      tmpKeyBuf[i] =
          static_cast<uint8_t>(confusion_code[(i + start_pos) & 0xFF] ^ key[i % KeySize]);
    }
  }
  const uint8_t* in = static_cast<const uint8_t*>(inRes);
  uint8_t* out = static_cast<uint8_t*>(outRes);
  for (uint64_t j = 0; j < resBytes; ++j) out[j] = static_cast<uint8_t>(in[j] ^ tmpKeyBuf[j & 31]);
  wipe(tmpKeyBuf, sizeof tmpKeyBuf);
  return 0;
}
