// Automatic sub-resource ids count down from -1001 for the whole process,
// whichever thread or manager draws them. (Its own program, so that no other
// test has drawn an id before.)
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "res_loader/factroy_res_loader.h"

namespace {

TEST(SubResId, CountsDownFromMinus1001AcrossThreads) {
  auto& f = VELM_OXA::Factroy_ResLoader::get_inst();
  EXPECT_EQ(-1001, f.next_sub_res_id());
  EXPECT_EQ(-1002, f.next_sub_res_id());
  EXPECT_EQ(-1003, f.next_sub_res_id());
  const int kThreads = 4, kEach = 500;
  std::vector<std::vector<int>> got(kThreads);
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t) {
    ts.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) got[t].push_back(f.next_sub_res_id());
    });
  }
  for (auto& t : ts) t.join();
  std::vector<int> all;
  for (auto& g : got) all.insert(all.end(), g.begin(), g.end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(static_cast<size_t>(kThreads * kEach), all.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(-1003 - kThreads * kEach + int(i), all[i]);
}

}  // namespace
