// MurmurHash64A, the 64-bit MurmurHash2 variant A: keys the hash tables of the
// symbol tables, the word-split dictionary and the grammar compiler (seed 0).
// Blocks are read little-endian, so a hash is the same on every platform.
// Time: O(length). Reentrant.
#pragma once

#include <cstdint>

namespace MurmurHash {

uint64_t MurmurHash64A(const void* key, uint64_t length, uint64_t seed);

}  // namespace MurmurHash
