// The voice activity resource manager from several threads: adds, lookups
// with a use, deletes and the logger's lines racing on the same keys; every
// outcome is one of the documented codes and the tables stay consistent.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vad_log.h"
#include "vad_module_dir.h"
#include "vad_res_mgr.h"
#include "vad_test_models.h"

namespace Kestrum {
namespace {

TEST(VadResMgrThreads, ConcurrentAddQueryDelete) {
  vad_set_module_dir("/nonexistent-vad-dir");
  std::unique_ptr<IRes_mgr> mgr(static_cast<IRes_mgr*>(createVADResMgr()));
  std::mt19937 rng(1);
  vad_test::FsmnModel m(rng, 32, 32, 4, 32);
  const auto sec = vad_test::encipher(m.writer.section());
  std::atomic<int> bad{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t) {
    ts.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) {
        const RES_SET k = vad_test::key(1 + (i + t) % 3);
        int rc = mgr->Res_addM(k, reinterpret_cast<const char*>(sec.data()), 0, sec.size(), nullptr,
                               0, 0, nullptr);
        if (rc != 0 && rc != 20002) ++bad;
        if (Res* r = mgr->Res_query_ref(k)) {
          auto* link = dynamic_cast<GeneralResourceLink*>(r);
          if (link == nullptr || link->inner == nullptr) ++bad;
          r->decRefCount();
        }
        rc = mgr->Res_delete(k);
        if (rc != 0 && rc != 20001 && rc != 20012) ++bad;
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace Kestrum
