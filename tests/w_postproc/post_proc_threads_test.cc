// Sessions post-process on several threads while another thread adds and
// deletes resources, changes global parameters and creates sessions: every
// request sees each resource either loaded or not, never half-changed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_pp_engines.h"
#include "postproc/w_postproc_api.h"
#include "scripted_num_parser.h"
#include "util/text_encoding.h"
#include "w_oxa/test_util.h"

namespace {

using fake_pp::Json;

TEST(PostProcThreads, RequestsWhileResourcesChange) {
  oxa_test::TempDir dir;
  dir.write("s.txt", "um\t2\n");
  dir.write("r.txt", "ab:X\n");
  dir.write("rus.txt", "number_1=odin\n");
  const std::string smooth = dir.file("s.txt"), rep = dir.file("r.txt"), rus = dir.file("rus.txt");
  // The language is set globally first, because the worker sessions take it over when they are
  // created.
  ASSERT_EQ(ppSetParameter(nullptr, "wpostproc_param_languagetype", "1"), 0);
  // Without the English addition, whose capitals would hide the replacement.
  ASSERT_EQ(ppSetParameter(nullptr, "wpostproc_param_additionproc", "0"), 0);
  // Smoothing and replacement each either ran or not ("ab" is not a whole
  // word after "um").
  const std::set<std::string> allowed = {Json({"um", "ab"}), Json({"ab"}),
                                         Json({"u", "m", "a", "b"}), Json({"X"})};

  std::atomic<bool> stop{false};
  // The threads count failures here, and the checks are made once on the main thread after all of
  // them are joined.
  std::atomic<int> bad{0}, requests{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    // The thread functions use the locals of this test by reference, which holds because every
    // thread is joined before the test returns.
    workers.emplace_back([&] {
      void* h = nullptr;
      if (ppCreate(&h) != 0) {
        ++bad;
        return;
      }
      for (int i = 0; i < 400 && !stop; ++i) {
        const char* out = nullptr;
        // The order of the tests matters: the output is looked up only after a successful call, so
        // a null pointer is not turned into a string.
        if (ppProcess(h, "<s>~um~ab~</s>", true, &out, true) != 0 || allowed.count(out) == 0) ++bad;
        ++requests;
        // Now and then the session is stopped between requests, and the next request must work as
        // before.
        if (i % 16 == 0 && ppStop(h) != 0) ++bad;
        const char* v = nullptr;
        if (ppGetParameter(h, "smoothproc", &v) != 0) ++bad;
      }
      ppDestroy(h);
    });
  }
  std::thread changer([&] {
    const char* v = nullptr;
    for (int i = 0; i < 60; ++i) {
      // The results of the adds are not counted. Smoothing is deleted only when i is divisible by
      // 3, so in round 2, for example, the add meets a resource that is still loaded.
      ppResourceAdd("PPROC_SMOOTH", smooth.c_str(), 1, 0);
      ppResourceAdd("PPROC_REPLACE", rep.c_str(), 1, 0);
      ppResourceAdd("PPROC_RUSLIST", rus.c_str(), 5, 0);
      void* h = nullptr;
      // Destroying is tried only after a successful creation, since otherwise there is no session
      // to destroy.
      if (ppCreate(&h) != 0 || ppDestroy(h) != 0) ++bad;
      if (ppSetParameter(nullptr, "wpostproc_param_outputtype", "0") != 0) ++bad;
      if (ppGetParameter(nullptr, "wpostproc_param_languagetype", &v) != 0) ++bad;
      if (i % 3 == 0) ppResourceDel("PPROC_SMOOTH");
      if (i % 2 == 0) ppResourceDel("PPROC_REPLACE");
      ppResourceDel("PPROC_RUSLIST");
    }
  });
  // The changer is joined before the workers are told to stop, so requests can overlap its whole
  // run. The limit of 400 may end a worker sooner.
  changer.join();
  stop = true;
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(requests.load(), 0);
  // Resources and parameters are global to the process, so they are put back for the tests that
  // follow.
  ppResourceDel("PPROC_SMOOTH");
  ppResourceDel("PPROC_REPLACE");
  ppSetParameter(nullptr, "wpostproc_param_additionproc", "1");
}

// Chinese sessions on several threads: the first conversions read the
// character list at the same time, then convert with it side by side.
TEST(PostProcThreads, ChineseSessionsShareTheCharacterList) {
  oxa_test::TempDir dir;
  mkdir(dir.file("personal").c_str(), 0700);
  // Each line of the list pairs the simplified character with the traditional one. It is stored in
  // GBK, like the request texts below.
  dir.write("personal/fan2jian.txt", utf8gbk("国,國"));
  ASSERT_EQ(ppInitialize(nullptr, dir.path().c_str()), 0);
  ASSERT_EQ(ppSetParameter(nullptr, "wpostproc_param_languagetype", "0"), 0);
  ASSERT_EQ(ppSetParameter(nullptr, "wpostproc_param_outputtype", "1"), 0);
  const std::string traditional = "<s>~" + utf8gbk("國") + "~</s>";
  const std::string simplified = "<s>~" + utf8gbk("国") + "~</s>";
  std::atomic<int> bad{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    // The thread number is copied, because the loop variable changes and goes out of scope while
    // the threads are running.
    workers.emplace_back([&, t] {
      void* h = nullptr;
      if (ppCreate(&h) != 0) {
        ++bad;
        return;
      }
      // Odd threads convert to traditional and even ones to simplified, so the one list is used in
      // both directions at the same time.
      const bool toTraditional = t % 2 == 1;
      if (toTraditional && ppSetParameter(h, "pproc_param_needJianToFan", "true") != 0) ++bad;
      const std::string& in = toTraditional ? simplified : traditional;
      const std::string want = utf8gbk(toTraditional ? "國" : "国");
      for (int i = 0; i < 50; ++i) {
        const char* out = nullptr;
        // As the string is the left operand, this compares contents and not pointers, and only
        // after the call has succeeded.
        if (ppProcess(h, in.c_str(), true, &out, true) != 0 || want != out) ++bad;
      }
      ppDestroy(h);
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(bad.load(), 0);
  ppSetParameter(nullptr, "wpostproc_param_outputtype", "0");
}

// Two sessions normalise numbers at once (each pass has its own matcher and
// parser; the grammar, labels and exclusion list are shared), while a third
// thread deletes and adds the exclusion list.
TEST(PostProcThreads, SessionsNormaliseNumbersAtOnce) {
  oxa_test::TempDir dir;
  ASSERT_TRUE(num_test::WriteFile(dir.file("en.bin"),
                                  num_test::GrammarBytes(num_test::Fixture("english.txt"))));
  dir.write("x.txt", "seven eleven\n");
  num_test::ScriptedFactory parsers;
  parsers.record = false;
  // The parser is scripted: it is given the matched words joined by "-" and answers with the
  // digits, so "two-hundred" gives "200".
  parsers.script.replies = {{"two-hundred", "200"}, {"seven-eleven", "711"}, {"three", "3"}};
  // Declared after the factory it points to, so it is destroyed first and does not outlive it.
  num_test::UseFactory use(&parsers);
  ASSERT_EQ(ppSetParameter(nullptr, "wpostproc_param_languagetype", "1"), 0);
  ASSERT_EQ(ppSetParameter(nullptr, "wpostproc_param_outputtype", "1"), 0);
  // Without the English addition: the words as the number engine leaves them.
  ASSERT_EQ(ppSetParameter(nullptr, "wpostproc_param_additionproc", "0"), 0);
  // With this label switched on, a normalised number is followed by "[NumStrEng]" in the plain
  // output.
  ASSERT_EQ(ppSetParameter(nullptr, "wpostproc_number_param_semantic", "NumStrEng=on"), 0);
  ASSERT_EQ(ppResourceAdd("PPROC_NUMBER", dir.file("en.bin").c_str(), 1, 0), 0);

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, requests{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 2; ++t) {
    workers.emplace_back([&, t] {
      void* h = nullptr;
      if (ppCreate(&h) != 0) {
        ++bad;
        return;
      }
      const char* text = t == 0 ? "<s>~two~hundred~at~seven~eleven~</s>"
                                : "<s>~three%two~cats~and~two~hundred~</s>";
      const std::set<std::string> allowed =
          t == 0 ? std::set<std::string>{"200[NumStrEng]at711[NumStrEng]",
                                         "200[NumStrEng]atseveneleven"}
                 : std::set<std::string>{"3[NumStrEng]twocatsand200[NumStrEng]"};
      for (int i = 0; i < 150 && !stop; ++i) {
        const char* out = nullptr;
        if (ppProcess(h, text, true, &out, true) != 0 || allowed.count(out) == 0) ++bad;
        ++requests;
      }
      ppDestroy(h);
    });
  }
  std::thread changer([&] {
    for (int i = 0; i < 40 && !stop; ++i) {
      // Results are ignored here; what counts is that the list comes and goes while requests are
      // running.
      ppResourceAdd("PPROC_NOT_REP", dir.file("x.txt").c_str(), 1, 0);
      ppResourceDel("PPROC_NOT_REP");
    }
  });
  // Here the workers are joined before the flag is set, so none of them is cut short; the flag
  // only ends the changer early.
  for (std::thread& w : workers) w.join();
  stop = true;
  changer.join();
  EXPECT_EQ(bad.load(), 0);
  // Two workers with 150 requests each. A smaller number would mean that a session could not be
  // created.
  EXPECT_EQ(requests.load(), 300);
  ppResourceDel("PPROC_NUMBER");
  ppResourceDel("PPROC_NOT_REP");
  ppSetParameter(nullptr, "wpostproc_param_additionproc", "1");
  ppSetParameter(nullptr, "wpostproc_param_outputtype", "0");
}

}  // namespace
