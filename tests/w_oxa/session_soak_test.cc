// Many create / start / write / results / stop / destroy cycles over fakes:
// LeakSanitizer finds what a cycle leaves behind, ThreadSanitizer races
// between the writer and the worker.
#include <gtest/gtest.h>

#include "session_fixture.h"

namespace oxa_test {
int SessionTest::objects_[4];
}

namespace {

using oxa_test::SessionTest;

TEST_F(SessionTest, ThousandCycles) {
  load_basic();
  auto set = basic_set();
  std::string audio(1280, '\0');
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i);
  fake::world().pgsPerFeed = true;
  for (int cycle = 0; cycle < 1000; ++cycle) {
    OxaInstBase* s = nullptr;
    ASSERT_EQ(0, oxa_->wOxaCreate(&s));
    ASSERT_EQ(0, s->wOxaStart(set.data(), cycle % 2 ? 3 : 2));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(0, s->wOxaWrite(audio.data(), 1280, 0));
    OxaResult_* r = nullptr;
    ASSERT_EQ(0, s->wOxaGetResult(&r, "pgs"));
    if (cycle % 3 == 0) ASSERT_EQ(0, s->wOxaWrite(nullptr, 0, 2));
    ASSERT_EQ(0, s->wOxaGetResult(&r, "readable,plain,pgs"));
    ASSERT_EQ(0, s->wOxaStop());
    ASSERT_EQ(0, oxa_->wOxaDestroy(s));
    if (cycle % 100 == 0) {
      std::lock_guard<std::mutex> hold(fake::world().mu);
      fake::world().calls.clear();
      fake::world().fed.clear();
      fake::world().flushes.clear();
    }
  }
  for (int c : ref_counts()) EXPECT_EQ(0, c);
}

}  // namespace
