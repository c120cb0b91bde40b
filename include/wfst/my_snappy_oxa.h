// MySnappyOxa: decompression of one "COMMON" section of a network container:
// a 32-bit length L (counting its own 4 bytes) followed by L - 4 bytes of
// snappy raw data. Used by the container reader and the section loaders.
#pragma once

#include <cstdint>

class MySnappyOxa {
 public:
  // Plain length of the compressed section of `storedSize` bytes at `src`,
  // or -1 when L does not fit the stored bytes or snappy cannot read the
  // length (logged).
  static int64_t PlainLength(const void* src, uint64_t storedSize);
  // Decompresses the section into `dst` of `dstCapacity` bytes. Returns the
  // plain length U, or -1 when the length cannot be read, U exceeds the
  // capacity, or the data does not decompress to exactly U bytes (logged).
  static int64_t UnzipWfst(const void* src, uint64_t storedSize, char* dst, uint64_t dstCapacity);
};
