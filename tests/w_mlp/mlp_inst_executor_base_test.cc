// The executors' output queue: first in, first out across growth and
// wrap-around, against std::deque on random pushes and pops.
#include "mlp_inst_executor_base.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

namespace VELM_OXA {
namespace {

TEST(VectorQueue, BehavesAsAFifo) {
  std::mt19937 rng(3);
  VectorQueue<long> q;
  std::deque<long> want;
  for (int i = 0; i < 20000; ++i) {
    const int op = std::uniform_int_distribution<int>(0, 9)(rng);
    if (op < 5 || want.empty()) {
      q.push_back(i);
      want.push_back(i);
    } else if (op < 9) {
      ASSERT_EQ(want.front(), q.front());
      q.pop_front();
      want.pop_front();
    } else if (i % 97 == 0) {
      q.clear();
      want.clear();
    }
    ASSERT_EQ(want.size(), q.size());
    ASSERT_EQ(want.empty(), q.empty());
  }
}

}  // namespace
}  // namespace VELM_OXA
