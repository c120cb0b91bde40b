// The model manager under concurrent use: readers fetch the model, build
// feature rows and read the flags while another thread adds and deletes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "postproc/b_lstm_resource_mgr.h"
#include "punc_test_util.h"

namespace {

using namespace punctest;

// Three readers fetch and use the model in a loop while the main thread adds and deletes it 20
// times. Each reader works on its own shared pointer, so a delete in the middle of a pass must not
// disturb it. The atomics `seen` and `done` end the run once ten passes have found a model.
TEST(PuncManagerThreads, ReadersSeeWholeModelsWhileOneThreadAddsAndDeletes) {
  BLstmResourceMgr& mgr = *BLstmResourceMgr::GetInstance();
  TempFile file(Written(RandomModel(RandomShape(), 3)).Bytes());
  std::atomic<bool> done{false};
  std::atomic<int> seen{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!done.load()) {
        std::shared_ptr<const BibLstmMemRes> m = mgr.GetRes("BILSTM_PUNC");
        (void)mgr.isResAddFlagOf(Lang(0));
        (void)mgr.getResNameOf(Lang(0));
        // Between a delete and the next add there is no model, which is a normal state here.
        if (m == nullptr) continue;
        int16_t* rows = m->MallocWrodFeture_fix({"w0", "nothing"}, {});
        EXPECT_NE(rows, nullptr);
        BibLstmMemRes::FreeWrodFeture(rows);
        EXPECT_EQ(m->header.out_dim, 5u);
        seen.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(mgr.ResourceAdd(file.path().c_str(), "BILSTM_PUNC", Lang(i % 2), 0), 0);
    mgr.setResAddFlag(Lang(i % 2));
    mgr.setPriorValueFlag(Lang(i % 2), "prior_value");
    ASSERT_EQ(mgr.ResourceDel(), 0);
  }
  // This last model stays loaded, so the readers are bound to reach ten passes even if they met
  // none during the loop.
  ASSERT_EQ(mgr.ResourceAdd(file.path().c_str(), "BILSTM_PUNC", Lang(0), 0), 0);
  while (seen.load() < 10) std::this_thread::yield();
  done = true;
  for (std::thread& t : readers) t.join();
  mgr.ResourceDel();
}

}  // namespace
