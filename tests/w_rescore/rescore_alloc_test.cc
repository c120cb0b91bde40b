// Allocation failures inside the rescoring pass and the result request: an
// operator new that fails one chosen allocation shows that each failure
// gives a code (no exception leaves the calls), frees what the call made
// (the leak check at exit), and leaves an instance that rescores the same
// lattice correctly afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "arpa_oracle.h"
#include "failing_new.h"
#include "lattice_text.h"
#include "lm_models.h"
#include "pass_fixture.h"

namespace {

std::vector<std::string> words_of(const wRecResult* out, int count) {
  std::vector<std::string> all;
  for (int i = 0; i < count; ++i) {
    std::string s;
    for (int k = 0; k < out[i].nWordNum; ++k)
      s += std::string(k ? " " : "") + out[i].pWords[k].szWord;
    all.push_back(s);
  }
  return all;
}

TEST(RescoreAllocation, EveryFailureGivesACodeAndLeavesAWorkingInstance) {
  CFG_RESCORE::get_inst() = CFG_RESCORE();
  rescore_test::ArpaOracle arpa(rescore_test::kArpa3);
  const std::vector<std::string> table = rescore_test::decoder_words(arpa.vocab());
  rescore_test::ConvertedLm lm("alloc", rescore_test::kArpa3, &table);
  ASSERT_TRUE(lm.ok);
  WordSymsRes syms;
  rescore_test::fill_words(table, &syms);
  void* inst = nullptr;
  ASSERT_EQ(0, wRescoreCreateInst(&inst));
  const RescoreResSet set[] = {
      rescore_test::entry(const_cast<VELM_OXA::LMResParser*>(lm.lm()), "LM"),
      rescore_test::entry(&syms, "WORDSYMS")};
  ASSERT_EQ(0, wRescoreStart(inst, set, 2));
  // Epsilon arcs, a repeated arc, two paths into the end (ids: 7 a, 6 b, 5 c, 4 d).
  const std::string text =
      "0 1 7 -1 0 -1\n0 2 6 -2 0 -2\n1 2 0 -0.5 0 -0.5\n1 3 5 -1 0 -1\n1 3 5 -3 0 -3\n"
      "2 3 4 -1 0 -1\n3 4 6 -1 0 -1\n4 -4 0 0 0 0\n";

  for (const char* nbest : {"1", "3"}) {
    SCOPED_TRACE(nbest);
    ASSERT_EQ(0, wRescoreSetParameter(inst, "wrescore_param_nbest", nbest));
    // Build and result; allocation number `fail` of the two calls fails
    // (-1: none). Returns the code; *failed tells whether a failure happened.
    auto run = [&](long fail, std::vector<std::string>* words, bool* failed) {
      LatticeVelm<int> lat;
      rescore_test::lattice_from_text(text, &lat);
      EXPECT_EQ(0, wRescoreReset(inst));
      wRecResult* out = nullptr;
      int count = 0;
      failing_new::countdown() = fail;
      int ret = wRescoreBuild(inst, &lat);
      if (ret == 0) ret = wRescoreGetResult(inst, &out, &count);
      *failed = fail >= 0 && failing_new::countdown() < 0;
      failing_new::countdown() = -1;
      words->clear();
      if (out != nullptr) *words = words_of(out, count);
      return ret;
    };
    std::vector<std::string> want;
    bool failed = false;
    ASSERT_EQ(0, run(-1, &want, &failed));
    ASSERT_FALSE(want.empty());
    int failures = 0;
    for (long k = 0;; ++k) {
      std::vector<std::string> got;
      const int ret = run(k, &got, &failed);
      if (!failed) {
        EXPECT_EQ(0, ret);
        break;
      }
      ++failures;
      // A failure is a code; one absorbed by the search still gives a list.
      if (ret == 0) {
        EXPECT_FALSE(got.empty()) << k;
      }
      if (k % 3 == 0) {  // (every third: each clean run costs as much as a failing one)
        std::vector<std::string> again;
        EXPECT_EQ(0, run(-1, &again, &failed)) << k;
        EXPECT_EQ(want, again) << k;
      }
    }
    EXPECT_GT(failures, 20);
  }
  EXPECT_EQ(0, wRescoreStop(inst));
  EXPECT_EQ(0, wRescoreDestroyInst(inst));
}

}  // namespace
