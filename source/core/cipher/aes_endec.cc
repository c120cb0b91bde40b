// AES-128-ECB text encryption with length framing, and XOR audio decoding.
#include "util/aes_endec.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "util/aes_cipher.h"

namespace VELM_OXA {

namespace {
// Key material is wiped in a way the compiler keeps.
void wipe(void* p, size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n--) *v++ = 0;
}
}  // namespace

AESENDEC::AESENDEC() : context_(new AES_ALG_INFO()), mode_(AES_MODE_ECB), padding_(AES_PAD_PKCS7) {}

AESENDEC::~AESENDEC() {
  wipe(context_, sizeof(AES_ALG_INFO));
  delete context_;
}

// Uses exactly 16 bytes of key, which must all be readable. The local copy is wiped once the round
// keys have been derived.
int AESENDEC::InitEncodeAlgInfo(const char* key, int mode, int padding, AES_ALG_INFO* info) {
  uint8_t local_key[17] = {0};
  memcpy(local_key, key, 16);
  AES_SetAlgInfo(static_cast<uint32_t>(mode), static_cast<uint32_t>(padding), nullptr, info);
  int ret = AES_EncKeySchedule(local_key, 16, info);
  wipe(local_key, sizeof local_key);
  return ret;
}

// On success *out is a calloc buffer that passes to the caller, to be released with free.
int AESENDEC::AESEncode(AES_ALG_INFO* info, const char* data, int length, char** out,
                        int* out_length) {
  // Enough for the whole blocks, the 4-byte length and one padded block: length 20 reserves 56
  // bytes and uses 4 + 16 + 16 = 36.
  const size_t size = static_cast<size_t>(length / 16) * 16 + 40;
  uint8_t* buf = static_cast<uint8_t*>(calloc(size, 1));
  if (buf == nullptr) return cipher_err::kNoMemory;
  AES_EncInit(info);
  uint32_t body = 0, tail = 0;
  AES_EncUpdate(info, reinterpret_cast<const uint8_t*>(data), static_cast<uint32_t>(length),
                buf + 4, &body);
  AES_EncFinal(info, buf + 4 + body, &tail);
  // The stored length counts its own 4 bytes and is written low byte first.
  const uint32_t total = 4 + body + tail;
  buf[0] = static_cast<uint8_t>(total);
  buf[1] = static_cast<uint8_t>(total >> 8);
  buf[2] = static_cast<uint8_t>(total >> 16);
  buf[3] = static_cast<uint8_t>(total >> 24);
  *out = reinterpret_cast<char*>(buf);
  *out_length = static_cast<int>(total);
  return 0;
}

int AESENDEC::aes_encode(const char* key, const char* data, int length, char** out,
                         int* out_length) {
  // The upper limit keeps the total within int. Empty text is accepted and gives 20 bytes, the
  // length and one block of padding.
  if (key == nullptr || out == nullptr || out_length == nullptr || length < 0 ||
      (data == nullptr && length > 0) || length > 0x7FFFFFFF - 40) {
    return cipher_err::kInvalid;
  }
  int ret = InitEncodeAlgInfo(key, mode_, padding_, context_);
  if (ret == 0) ret = AESEncode(context_, data, length, out, out_length);
  // Wipes the round keys and any buffered text on success and failure alike; the next call sets
  // the context up again.
  wipe(context_, sizeof(AES_ALG_INFO));
  return ret;
}

// XORs the data in place with the key text, repeated as often as needed: with a 3-byte key,
// data[3] meets key[0] again. A second run with the same key restores the data.
void AESENDEC::xor_decode(const char* key, char* data, uint64_t length) {
  if (key == nullptr || data == nullptr) return;
  const size_t key_len = strlen(key);
  if (key_len == 0) return;
  size_t k = 0;
  for (uint64_t i = 0; i < length; ++i) {
    data[i] = static_cast<char>(data[i] ^ key[k]);
    if (++k == key_len) k = 0;
  }
}

}  // namespace VELM_OXA
