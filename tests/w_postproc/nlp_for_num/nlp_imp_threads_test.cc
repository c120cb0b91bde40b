// Matchers of several threads read one loaded grammar at once: every thread
// gets the results a lone matcher gets (run under ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include <thread>

#include "nlp_test_util.h"
#include "postproc/nlp_imp.h"

namespace {

// Checks that parses sharing a loaded grammar do not disturb each other. The expected strings are
// computed on one thread before any worker starts; four workers then repeat the same jobs, with a
// new matcher inside every nlptest::Match call, and compare. Mismatches are reported only after
// all threads have joined.
TEST(NlpImpThreads, SharedGrammarReadByManyMatchers) {
  std::unique_ptr<nlptest::Grammar> en = nlptest::Load(nlptest::Fixture("english.txt"));
  std::unique_ptr<nlptest::Grammar> zh = nlptest::Load(nlptest::Fixture("chinese.txt"));
  struct Job {
    const nlp_res* res;
    const char* text;
    int language;
    std::string expect;
  };
  std::vector<Job> jobs = {
      {&en->res, "-two-hundred-dogs-and-three-cats-", 1, ""},
      {&en->res, "-a-thousand-and-one-nights-", 1, ""},
      {&zh->res, "我有三百个苹果和两千本书", 0, ""},
      {&zh->res, "一二三四五六七八九十", 0, ""},
  };
  for (Job& j : jobs)
    j.expect = nlptest::Show(nlptest::Match(*j.res, j.text, j.language).spans, j.language);
  // Pins one answer to a literal, since a grammar that matched nothing would agree with itself
  // everywhere.
  EXPECT_EQ(jobs[0].expect, "1 12 NumStrEng two-hundred | 22 27 NumStrEng three");
  // One slot per thread, so the workers need no lock to write.
  std::vector<std::string> failures(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // Starting at job t puts the threads on different jobs; 20 rounds take each thread through
        // all four jobs five times.
        const Job& j = jobs[(t + i) % jobs.size()];
        const std::string got =
            nlptest::Show(nlptest::Match(*j.res, j.text, j.language).spans, j.language);
        if (got != j.expect) failures[t] = j.text;
      }
    });
  for (std::thread& th : threads) th.join();
  for (const std::string& f : failures) EXPECT_EQ(f, "");
}

}  // namespace
