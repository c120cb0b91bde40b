// MD5 digest (RFC 1321). Checks resource sections against their stored
// digest, produces the digest of saved grammar networks and digests the audio
// written to a session. Time: O(length). An object belongs to one thread.
//
//   STDMD5::MD5 whole(data, size);          // finalized at once
//   STDMD5::MD5 ctx; ctx.update(a, n); ctx.update(b, m); ctx.finalize();
//   char hex[32]; ctx.hexdigest(hex);        // no NUL written
#pragma once

#include <cstddef>
#include <cstdint>

namespace STDMD5 {

class MD5 {
 public:
  // Initial state, for incremental use with update() and finalize().
  MD5();
  // Digest of the whole buffer; the object is finalized afterwards.
  MD5(const char* data, uint64_t length);

  // Adds input; ignored once finalized.
  void update(const unsigned char* input, uint64_t length);
  void update(const char* input, uint64_t length);
  // Pads, appends the bit count and completes the digest (once).
  void finalize();

  bool finalized() const { return finalized_ != 0; }
  // The 16 digest bytes (valid once finalized).
  const unsigned char* digest() const { return digest_; }
  // Writes the digest as exactly 32 lowercase hexadecimal characters.
  void hexdigest(char* out) const;

 private:
  void init();
  void transform(const unsigned char block[64]);
  static void encode(unsigned char* output, const uint32_t* input, size_t length);
  static void decode(uint32_t* output, const unsigned char* input, size_t length);

  uint8_t finalized_;
  unsigned char buffer_[64];
  uint32_t count_[2];  // message length in bits, low word first
  uint32_t state_[4];
  unsigned char digest_[16];
  uint64_t length_;  // length given to the constructor
};

}  // namespace STDMD5
