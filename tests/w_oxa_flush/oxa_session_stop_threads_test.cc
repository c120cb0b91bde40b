// A session with voice activity and the real result assembler, written from
// one thread and stopped and destroyed from others while its worker runs the
// last block's flush (ThreadSanitizer watches the stop's flag, which that
// flush reads).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "w_oxa/session_fixture.h"

namespace oxa_test {
int SessionTest::objects_[4];
}  // namespace oxa_test

namespace {

using oxa_test::SessionTest;

TEST_F(SessionTest, StopAndDestroyFromOtherThreadsWhileTheWorkerFlushes) {
  load_basic();
  std::vector<OxaResSet> set = basic_set();
  const std::string audio(3200, '\1');
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    OxaInstBase* s = nullptr;
    ASSERT_EQ(0, oxa_->wOxaCreate(&s));
    ASSERT_EQ(0, s->wOxaStart(set.data(), static_cast<int>(set.size())));
    ASSERT_TRUE(imp(s)->vad_in_use());
    std::thread writer([&] {
      EXPECT_EQ(0, s->wOxaWrite(audio.data(), static_cast<int>(audio.size()), OXA_AUDIO_CONTINUE));
      EXPECT_EQ(0, s->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST));
    });
    writer.join();
    // The worker may still be flushing the last block here.
    std::thread stopper([&] { EXPECT_EQ(0, s->wOxaStop()); });
    stopper.join();
    std::thread destroyer([&] { EXPECT_EQ(0, oxa_->wOxaDestroy(s)); });
    destroyer.join();
  }
}

}  // namespace
