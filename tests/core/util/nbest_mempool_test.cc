/*
 * Checks that NbestMempool hands out consecutive elements from a fixed capacity, and that a
 * refused request throws an int and leaves used() as it was.
 */
#include "util/nbest_mempool.h"

#include <gtest/gtest.h>

#include <climits>
#include <type_traits>

namespace {

struct Node {
  int a;
  float b;
};

TEST(NbestMempool, HandsOutUpToCapacityThenRaisesMinusOne) {
  NbestMempool<Node> pool(100);
  Node* first = pool.MallocAndCheck(1);
  for (int i = 1; i < 100; ++i) ASSERT_EQ(pool.MallocAndCheck(1), first + i);
  try {
    pool.MallocAndCheck(1);
    FAIL() << "no throw";
  } catch (int e) {
    EXPECT_EQ(e, -1);
  }
  EXPECT_EQ(pool.used(), 100);
  // A request for zero elements succeeds on a full pool and returns the one-past-the-end address.
  EXPECT_EQ(pool.MallocAndCheck(0), first + 100);
  pool.set_used(0);
  EXPECT_EQ(pool.MallocAndCheck(100), first);
}

TEST(NbestMempool, RefusesBadRequestsWithoutChangingState) {
  NbestMempool<Node> pool(10);
  pool.MallocAndCheck(4);
  // With 4 of 10 used, 7 is one too many. INT_MAX added to 4 would overflow an int, so the check
  // must not rely on that sum.
  for (int n : {7, INT_MAX, -1, INT_MIN}) {
    EXPECT_THROW(pool.MallocAndCheck(n), int) << n;
    EXPECT_EQ(pool.used(), 4);
  }
  EXPECT_THROW(NbestMempool<Node>(-5), int);
}

TEST(NbestMempool, SameTemplateInEngineNamespace) {
  EXPECT_TRUE((std::is_same<VELM_OXA::NbestMempool<Node>, NbestMempool<Node>>::value));
}

}  // namespace
