/*
 * Tests uxMemalign and uxMemalignFree as a pair: valid requests give an aligned, writable block,
 * refused ones give null.
 */
#include "util/ux_memalign.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(UxMemalign, PowersOfTwoUpTo128AreAlignedAndFreed) {
  for (int32_t a = 1; a <= 128; a *= 2) {
    for (uint64_t size : {0ull, 1ull, 17ull, 1000ull}) {
      for (int rep = 0; rep < 8; ++rep) {  // several malloc start offsets
        unsigned char* p = static_cast<unsigned char*>(uxMemalign(size, a));
        ASSERT_NE(p, nullptr) << a << " " << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % a, 0u);
        // The byte before the block must lie between 1 and the alignment; 128 still fits an
        // unsigned char, 256 would not.
        EXPECT_GE(p[-1], 1);
        EXPECT_LE(p[-1], a);
        std::memset(p, 0xAB, size);  // the whole buffer is ours (ASan checks)
        uxMemalignFree(p);
      }
    }
  }
}

TEST(UxMemalign, RefusesOtherAlignmentsAndImpossibleSizes) {
  for (int32_t a : {0, 3, 12, -8, -1, 24, 256, 512, 1 << 30, INT32_MIN}) {
    EXPECT_EQ(uxMemalign(16, a), nullptr) << a;
  }
  // Adding even one byte to this size wraps to 0.
  EXPECT_EQ(uxMemalign(UINT64_MAX, 16), nullptr);
  uxMemalignFree(nullptr);
}

}  // namespace
