// The AES round tables are built once when several threads make their first
// key schedule at the same moment (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "util/aes_endec.h"

TEST(AesTables, FirstUseFromManyThreads) {
  const int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<std::string> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      VELM_OXA::AESENDEC aes;
      const char key[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
      const char plain[] = "\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff";
      char* out = nullptr;
      int len = 0;
      if (aes.aes_encode(key, plain, 16, &out, &len) == 0) {
        results[t].assign(out + 4, 16);
        free(out);
      }
    });
  }
  for (auto& th : threads) th.join();
  const std::string fips("\x69\xc4\xe0\xd8\x6a\x7b\x04\x30\xd8\xcd\xb7\x80\x70\xb4\xc5\x5a", 16);
  for (const auto& r : results) EXPECT_EQ(r, fips);
}
