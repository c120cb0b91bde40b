// The one cross-thread read the engine makes of a voice activity instance:
// its worker thread reads "wvad_param_finish_status" while the caller's
// thread writes and reads audio. Run under the thread sanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "vad/w_vad.h"
#include "vad_test_models.h"
#include "w_oxa/test_util.h"

namespace Kestrum {
namespace {

TEST(WVadThreads, FinishStatusReadWhileTheStreamRuns) {
  oxa_test::TempDir dir;
  ASSERT_EQ(wVadInitialize(dir.path().c_str()), 0);
  const auto s = vad_test::encipher(vad_test::constant_dnn(8, -8).section());
  const RES_SET k = vad_test::key(1);
  ASSERT_EQ(wVadResourceAdd(&k, reinterpret_cast<const char*>(s.data()), 0, (int64_t)s.size()), 0);
  void* v = nullptr;
  ASSERT_EQ(wVadCreateInst(&v), 0);
  ASSERT_EQ(wVadStart(v, &k, 1), 0);

  std::atomic<bool> done{false};
  std::set<long> seen;
  std::thread reader([&] {
    while (!done.load()) {
      char buf[8] = {};
      if (wVadGetParameter(v, "wvad_param_finish_status", buf, sizeof buf) == 0)
        seen.insert(std::strtol(buf, nullptr, 0));
    }
  });
  // Silence until the response timeout finishes the stream.
  std::vector<char> pcm(320, 0);
  char out[1024];
  bool finished = false;
  for (int i = 0; i < 1200 && !finished; ++i) {
    ASSERT_EQ(wVadWrite(v, pcm.data(), 320), 0);
    for (;;) {
      VadReadStatus st{};
      int got = 0;
      ASSERT_EQ(wVadRead(v, out, sizeof out, &got, &st), 0);
      if (st.nStatus == 4) finished = true;
      if (st.nStatus == 0 || st.nStatus == 4) break;
    }
  }
  done = true;
  reader.join();
  EXPECT_TRUE(finished);
  char buf[8] = {};
  ASSERT_EQ(wVadGetParameter(v, "wvad_param_finish_status", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "1");
  // Only the states the stream went through, never a half-made change.
  for (long x : seen) EXPECT_TRUE(x == 0 || x == 1) << x;
  EXPECT_EQ(wVadStop(v), 0);
  EXPECT_EQ(wVadDestroyInst(v), 0);
  EXPECT_EQ(wVadUninitialize(), 0);
}

}  // namespace
}  // namespace Kestrum
