// MD5 after RFC 1321: four rounds of sixteen steps per 64-byte block.
#include "util/md5.h"

#include <cstring>

namespace STDMD5 {

namespace {

// Computes a 16-byte MD5 digest, either in one go through the data constructor or piecewise with
// update and finalize. update gathers input in buffer_ and hands each full 64-byte block to
// transform, which folds it into state_; count_ holds the message length in bits and also gives
// the fill of buffer_. finalize pads through update itself, stores the digest and sets finalized_,
// after which update does nothing until init runs again. hexdigest only formats what digest_
// holds.
const unsigned char kPadding[64] = {0x80};

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

#define MD5_STEP(f, a, b, c, d, x, s, ac) \
  do {                                    \
    (a) += f((b), (c), (d)) + (x) + (ac); \
    (a) = rotl((a), (s));                 \
    (a) += (b);                           \
  } while (0)

}  // namespace

MD5::MD5() : length_(0) { init(); }

MD5::MD5(const char* data, uint64_t length) {
  init();
  length_ = length;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  uint64_t whole = length / 1024;
  // Feeding 1024-byte pieces gives the same digest as one call, since update carries partial
  // blocks over; a remainder of zero is a no-op there.
  for (uint64_t i = 0; i < whole; ++i) update(p + i * 1024, 1024);
  update(p + whole * 1024, length % 1024);
  finalize();
}

void MD5::init() {
  finalized_ = 0;
  memset(buffer_, 0, sizeof buffer_);
  count_[0] = count_[1] = 0;
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  memset(digest_, 0, sizeof digest_);
}

void MD5::update(const char* input, uint64_t length) {
  update(reinterpret_cast<const unsigned char*>(input), length);
}

void MD5::update(const unsigned char* input, uint64_t length) {
  if (finalized_ || length == 0) return;
  uint32_t index = (count_[0] >> 3) & 0x3F;
  uint32_t low = count_[0] + static_cast<uint32_t>(length << 3);
  // A sum below the old value means the 32-bit addition wrapped: 0xFFFFFFF8 plus 8 bits gives 0
  // and carries one into the high word. The length bits that the shift pushed out are added
  // separately by length >> 29.
  if (low < count_[0]) ++count_[1];
  count_[0] = low;
  count_[1] += static_cast<uint32_t>(length >> 29);

  uint64_t part = 64 - index;
  uint64_t i = 0;
  if (length >= part) {
    memcpy(&buffer_[index], input, part);
    transform(buffer_);
    // With an empty buffer and 200 bytes, the first 64 go through buffer_, the loop takes the
    // blocks at 64 and 128, and i ends at 192, leaving 8 bytes for the buffer.
    for (i = part; i + 63 < length; i += 64) transform(&input[i]);
    index = 0;
  }
  memcpy(&buffer_[index], &input[i], length - i);
}

void MD5::finalize() {
  if (finalized_) return;
  unsigned char bits[8];
  // The length must be saved before padding, because the update calls below advance count_ as
  // well.
  encode(bits, count_, 8);
  uint32_t index = (count_[0] >> 3) & 0x3F;
  // Padding stops at byte 56 of a block to leave room for the 8 length bytes, and is at least one
  // byte long: index 55 pads 1, index 56 pads 64 into a further block.
  uint32_t pad = index < 56 ? 56 - index : 120 - index;
  update(kPadding, pad);
  update(bits, 8);
  encode(digest_, state_, 16);
  memset(buffer_, 0, sizeof buffer_);
  count_[0] = count_[1] = 0;
  // Set last, since update ignores its input once this flag is up.
  finalized_ = 1;
}

// Writes exactly 32 characters and no terminator; a caller that wants a C string must add it.
void MD5::hexdigest(char* out) const {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = kHex[digest_[i] >> 4];
    out[2 * i + 1] = kHex[digest_[i] & 0x0F];
  }
}

// Writes the low byte first, whatever the host's byte order; length counts bytes and must be a
// multiple of 4.
void MD5::encode(unsigned char* output, const uint32_t* input, size_t length) {
  for (size_t i = 0, j = 0; j < length; ++i, j += 4) {
    output[j] = static_cast<unsigned char>(input[i] & 0xff);
    output[j + 1] = static_cast<unsigned char>((input[i] >> 8) & 0xff);
    output[j + 2] = static_cast<unsigned char>((input[i] >> 16) & 0xff);
    output[j + 3] = static_cast<unsigned char>((input[i] >> 24) & 0xff);
  }
}

void MD5::decode(uint32_t* output, const unsigned char* input, size_t length) {
  for (size_t i = 0, j = 0; j < length; ++i, j += 4) {
    output[i] = static_cast<uint32_t>(input[j]) | (static_cast<uint32_t>(input[j + 1]) << 8) |
                (static_cast<uint32_t>(input[j + 2]) << 16) |
                (static_cast<uint32_t>(input[j + 3]) << 24);
  }
}

void MD5::transform(const unsigned char block[64]) {
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], x[16];
  decode(x, block, 64);

  // The values stay in their variables and the calls rotate the roles instead. Each step reads
  // what the previous one wrote, so the order is fixed.
  MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
  MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
  MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db);
  MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
  MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
  MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
  MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
  MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
  MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
  MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
  MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
  MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
  MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
  MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
  MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
  MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821);

  // Counting steps from 0, round two takes word (1 + 5i) mod 16, round three (5 + 3i) mod 16 and
  // round four 7i mod 16, so each round uses every word once.
  MD5_STEP(G, a, b, c, d, x[1], 5, 0xf61e2562);
  MD5_STEP(G, d, a, b, c, x[6], 9, 0xc040b340);
  MD5_STEP(G, c, d, a, b, x[11], 14, 0x265e5a51);
  MD5_STEP(G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
  MD5_STEP(G, a, b, c, d, x[5], 5, 0xd62f105d);
  MD5_STEP(G, d, a, b, c, x[10], 9, 0x02441453);
  MD5_STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681);
  MD5_STEP(G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
  MD5_STEP(G, a, b, c, d, x[9], 5, 0x21e1cde6);
  MD5_STEP(G, d, a, b, c, x[14], 9, 0xc33707d6);
  MD5_STEP(G, c, d, a, b, x[3], 14, 0xf4d50d87);
  MD5_STEP(G, b, c, d, a, x[8], 20, 0x455a14ed);
  MD5_STEP(G, a, b, c, d, x[13], 5, 0xa9e3e905);
  MD5_STEP(G, d, a, b, c, x[2], 9, 0xfcefa3f8);
  MD5_STEP(G, c, d, a, b, x[7], 14, 0x676f02d9);
  MD5_STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

  MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
  MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
  MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
  MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
  MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
  MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
  MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
  MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
  MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
  MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
  MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
  MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
  MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
  MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
  MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
  MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);

  MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
  MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
  MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
  MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
  MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
  MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
  MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
  MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
  MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
  MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
  MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
  MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
  MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
  MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
  MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
  MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);

  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  memset(x, 0, sizeof x);
}

}  // namespace STDMD5
