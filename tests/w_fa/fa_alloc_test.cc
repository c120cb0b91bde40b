// Allocation failures inside the wFA* calls: an operator new that fails one
// chosen allocation shows that every call then returns the module's 19001
// (never -1, which is the network builder's, nor the invalid-value 19014)
// with one ERROR line, leaks nothing, and leaves an instance that aligns
// correctly after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "fa/w_fa_api.h"
#include "fa_test_fixture.h"
#include "failing_new.h"

using namespace fatest;

namespace {

// Runs `call` with its k-th allocation failing, for k = 0, 1, ... until the
// call needs fewer allocations; each failing run gives 19001 and one line.
template <class Call, class After>
int fail_each_allocation(Call call, After after) {
  int failures = 0;
  for (long k = 0;; ++k) {
    int ret = 0;
    std::string log = stderr_of([&] {
      failing_new::countdown() = k;
      ret = call();
      failing_new::countdown() = -1;
    });
    if (ret != fa_err::kFailed) {
      EXPECT_EQ(ret, 0) << k;
      break;
    }
    ++failures;
    EXPECT_EQ(lines_with(log, "[ERROR]"), 1) << k << ": " << log;
    EXPECT_NE(log.find("| out of memory Error: ret = 19001"), std::string::npos)
        << k << ": " << log;
    after();
  }
  return failures;
}

}  // namespace

TEST(WFAAllocation, EveryFailureGivesTheModuleCode) {
  auto t = make_tables();
  // Creation.
  void* h = nullptr;
  EXPECT_GT(fail_each_allocation([&] { return wFACreateInst(&h); }, [&] { EXPECT_EQ(h, nullptr); }),
            0);
  ASSERT_NE(h, nullptr);
  std::vector<tagFAResSet> set = t->set(3);
  ASSERT_EQ(wFAStart(h, set.data(), 3), 0);

  // Process: a, (b | d), c over 20 frames; after each failure the result
  // reads empty and the same call then aligns.
  const std::vector<int32_t> ids = {2, 7, 4};
  std::vector<std::vector<std::pair<int, int>>> frames;
  for (int f = 0; f < 20; ++f) frames.push_back({{20 + f % 3, 9}, {30 + f % 3, 5}, {40, 1}});
  Evidence ev(frames, 3, kDim);
  auto process = [&] { return wFAProcess(h, ids.data(), 3, &ev.fea); };
  ASSERT_EQ(process(), 0);
  const FARslt* r = nullptr;
  ASSERT_EQ(wFAGetResult(h, &r), 0);
  const std::vector<Seg> want = flatten(r);
  ASSERT_FALSE(want.empty());
  // A larger evidence makes the score vector again.
  ev.fea.nDim = 2 * kDim;
  EXPECT_GT(fail_each_allocation(process,
                                 [&] {
                                   EXPECT_EQ(r->pWordHead, nullptr);
                                   EXPECT_EQ(r->nWordNum, 0);
                                   ASSERT_EQ(process(), 0);
                                   EXPECT_EQ(flatten(r), want);
                                   ASSERT_EQ(wFAStop(h), 0);
                                 }),
            3);
  // Stop and start make the tables that a process freed again.
  ASSERT_EQ(process(), 0);
  EXPECT_GT(fail_each_allocation([&] { return wFAStop(h); }, [&] { ASSERT_EQ(process(), 0); }), 1);
  ASSERT_EQ(process(), 0);
  EXPECT_GT(fail_each_allocation([&] { return wFAStart(h, set.data(), 3); },
                                 [&] { ASSERT_EQ(process(), 0); }),
            1);
  ASSERT_EQ(process(), 0);
  EXPECT_EQ(flatten(r), want);
  EXPECT_EQ(wFADestroyInst(h), 0);
}
