// WfstSectionCodec: restores the plain data of a stored network-container
// section ("COMMON": snappy data, then every byte through `de_table`) and
// checks it against the MD5 text of its header. Used by the container
// reader for the network and by the loaders of the table sections.
#pragma once

#include <cstdint>
#include <memory>

class WfstSectionCodec {
 public:
  // Decompresses and unscrambles `storedSize` bytes at `stored` into a new
  // buffer. `expectedSize` is the plain size the header states, or -1 when
  // the caller does not know it. Returns 0, or 15008 when the data does not
  // decompress, its size differs from the stated one, or it would expand
  // beyond what snappy data of that size can hold.
  static int unzip(const char* stored, uint64_t storedSize, int64_t expectedSize,
                   std::unique_ptr<char[]>* plain, uint64_t* plainSize);
  // True when the MD5 of the bytes, in lowercase hexadecimal, equals the 32
  // characters at `md5` (null never matches).
  static bool md5Matches(const char* data, uint64_t size, const char* md5);
  // Largest plain size snappy data of `storedSize` bytes can restore to.
  static uint64_t maxPlainSize(uint64_t storedSize);
  // Byte substitution of stored sections and its inverse for writers.
  static void unscramble(char* data, uint64_t size);
  static void scramble(char* data, uint64_t size);
};
