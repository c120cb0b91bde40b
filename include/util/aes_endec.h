// Result and audio cipher helper of a session: AES-128-ECB encryption with
// PKCS#7 padding of result texts, and repeating-key XOR decoding of the audio
// written in. The formats are those the application on the other side speaks.
//
// An encrypted text is binary: a u32 little-endian total length (counting its
// own 4 bytes) followed by the cipher text, in a calloc'ed buffer with at
// least 20 zero bytes behind it; the caller frees it with free().
// Calls on one object must not overlap.
#pragma once

#include <cstdint>

#include "util/oxa_errors.h"

// Result codes of the cipher (base 18000).
namespace cipher_err {
const int kNoMemory = oxa_err::kCipher + 7;                    // 18007 output buffer not allocated
const int kInvalid = oxa_err::kCipher + oxa_err::kInvParaVal;  // 18014 missing pointer, negative
                                                               // length, bad key length
}  // namespace cipher_err

namespace VELM_OXA {

struct AES_ALG_INFO;

class AESENDEC {
 public:
  AESENDEC();  // ECB mode, PKCS#7 padding
  ~AESENDEC();
  AESENDEC(const AESENDEC&) = delete;
  AESENDEC& operator=(const AESENDEC&) = delete;

  // Encrypts `length` bytes under the 16 bytes at `key` (all of them are key
  // material, NULs included: pass a zero-filled key field). On success sets
  // *out and *out_length and returns 0; on failure leaves them as they were.
  int aes_encode(const char* key, const char* data, int length, char** out, int* out_length);

  // XORs `length` bytes in place with the NUL-terminated key repeated from its
  // first byte at every call. An empty key changes nothing; its own inverse.
  static void xor_decode(const char* key, char* data, uint64_t length);

 private:
  static int InitEncodeAlgInfo(const char* key, int mode, int padding, AES_ALG_INFO* info);
  static int AESEncode(AES_ALG_INFO* info, const char* data, int length, char** out,
                       int* out_length);

  AES_ALG_INFO* context_;
  int mode_;
  int padding_;
};

}  // namespace VELM_OXA
