// Many threads adding, taking and deleting the same few keys: every call
// returns one of its stated codes, a taken record stays intact until it is
// given back, and nothing is left at the end.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fake_loaders.h"
#include "res/res_errors.h"
#include "res/res_mgr.h"

using VELM_OXA::make_res_set;

namespace {

std::string body_of(int id) { return "resource-" + std::to_string(id) + std::string(64, 'x'); }

TEST(ResMgrStress, AddTakeDeleteFromManyThreads) {
  fake::register_fakes();
  VELM_OXA::Res_mgr mgr(::testing::TempDir().c_str());
  const int kThreads = 6, kOps = 1500, kKeys = 6;
  std::atomic<int> bad{0}, taken{0}, added{0}, deleted{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t) {
    ts.emplace_back([&, t] {
      std::mt19937 rng(1000 + t);
      for (int i = 0; i < kOps; ++i) {
        const int id = static_cast<int>(rng() % kKeys);
        const bool box = id == kKeys - 1;  // one key is a container
        RES_SET k = make_res_set(id, box ? fake::kContainer : fake::kPlain);
        const std::string body = box ? "SUBS:2" : body_of(id);
        int rc;
        switch (rng() % 3) {
          case 0:
            rc = mgr.Res_addM(k, body.data(), body.size(), nullptr, 0, 0, nullptr, 255);
            if (rc == 0)
              ++added;
            else if (rc != res_err::kAlreadyExist)
              ++bad;
            break;
          case 1:
            if (VELM_OXA::Res* r = mgr.Res_query_ref(k)) {
              ++taken;
              const fake::Inner* in = fake::inner_of(r);
              if (in == nullptr || (!box && in->bytes != body)) ++bad;
              std::this_thread::yield();
              if (!box && fake::inner_of(r)->bytes != body) ++bad;
              r->decRefCount();
            }
            break;
          default:
            rc = mgr.Res_delete(k);
            if (rc == 0)
              ++deleted;
            else if (rc != res_err::kNotExist && rc != res_err::kInUse)
              ++bad;
            break;
        }
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(0, bad.load());
  EXPECT_GT(taken.load(), 0);
  for (int id = 0; id < kKeys; ++id) {
    RES_SET k = make_res_set(id, id == kKeys - 1 ? fake::kContainer : fake::kPlain);
    if (mgr.Res_query(k) != nullptr) {
      EXPECT_EQ(0, mgr.Res_delete(k));
      ++deleted;
    }
  }
  EXPECT_EQ(added.load(), deleted.load());
}

TEST(ResMgrStress, ParallelAddsOfDistinctKeys) {
  fake::register_fakes();
  VELM_OXA::Res_mgr mgr(::testing::TempDir().c_str());
  const int kThreads = 4, kEach = 200;
  std::atomic<int> bad{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t) {
    ts.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const int id = t * kEach + i;
        const std::string body = body_of(id);
        RES_SET k = make_res_set(id, fake::kPlain2);
        if (mgr.Res_addM(k, body.data(), body.size(), nullptr, 0, 0, nullptr, 255) != 0) ++bad;
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(0, bad.load());
  for (int id = 0; id < kThreads * kEach; ++id) {
    VELM_OXA::Res* r = mgr.Res_query(make_res_set(id, fake::kPlain2));
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(body_of(id), fake::inner_of(r)->bytes);
  }
  // The destructor's sweep deletes them all.
}

}  // namespace
