#include "util/fix_size_vec.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>

namespace {

// Refused pushes and pops are logged at ERROR; the tests keep those lines
// out of their output.
class FixSizeVecTest : public testing::Test {
 protected:
  void SetUp() override { testing::internal::CaptureStderr(); }
  void TearDown() override { testing::internal::GetCapturedStderr(); }
};

TEST_F(FixSizeVecTest, FullRingDropsAndEmptyRingIgnoresPop) {
  FixSizeVec<int> v;
  v.resize(4);
  testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 600; ++i) EXPECT_EQ(v.push_back(i), i < 4);
  // One line for the full ring, not one per dropped push.
  const std::string log = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  size_t lines = 0;
  for (size_t at = log.find("container is full"); at != std::string::npos;
       at = log.find("container is full", at + 1))
    ++lines;
  EXPECT_EQ(1u, lines) << log;
  EXPECT_EQ(v.push_count(), 4);
  EXPECT_EQ(v[3], 3);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(v.pop_front());
  EXPECT_FALSE(v.pop_front());
  EXPECT_EQ(v.pop_count(), 4);
  EXPECT_TRUE(v.empty());
}

TEST_F(FixSizeVecTest, IndexOutsideTheHeldRangeIsClamped) {
  FixSizeVec<int> v;
  v.resize(3);
  for (int i = 0; i < 3; ++i) v.push_back(10 + i);
  v.pop_front();
  v.pop_front();
  v.push_back(13);
  v.push_back(14);
  // Held: absolute 2, 3, 4.
  EXPECT_EQ(v[2], 12);
  EXPECT_EQ(v[4], 14);
  EXPECT_EQ(v[5], 14);  // past the newest
  EXPECT_EQ(v[1000], 14);
  EXPECT_EQ(v[-1], 12);  // negative: the oldest
  EXPECT_EQ(v.front(), 12);
  v.clear();
  EXPECT_EQ(v.push_count(), 0);
  EXPECT_EQ(v.pop_count(), 0);
}

TEST_F(FixSizeVecTest, WithoutCapacityNothingIsHeldAndIndexingIsSafe) {
  FixSizeVec<int*> v;
  EXPECT_FALSE(v.push_back(nullptr));
  EXPECT_FALSE(v.pop_front());
  EXPECT_EQ(v[0], nullptr);
  EXPECT_EQ(v[-3], nullptr);
}

// Random pushes and pops against a deque holding (absolute index, value).
TEST_F(FixSizeVecTest, MatchesAReferenceQueue) {
  for (int cap : {1, 2, 7, 64}) {
    FixSizeVec<int> v;
    v.resize(cap);
    std::deque<int> ref;
    int64_t base = 0;  // absolute index of ref.front()
    std::mt19937 rng(cap);
    for (int op = 0; op < 4000; ++op) {
      if (rng() % 2) {
        int x = static_cast<int>(rng());
        bool ok = v.push_back(x);
        ASSERT_EQ(ok, static_cast<int>(ref.size()) < cap);
        if (ok) ref.push_back(x);
      } else {
        ASSERT_EQ(v.pop_front(), !ref.empty());
        if (!ref.empty()) {
          ref.pop_front();
          ++base;
        }
      }
      ASSERT_EQ(v.size(), ref.size());
      ASSERT_EQ(v.pop_count(), base);
      for (size_t k = 0; k < ref.size(); ++k) ASSERT_EQ(v[base + k], ref[k]);
    }
  }
}

}  // namespace
