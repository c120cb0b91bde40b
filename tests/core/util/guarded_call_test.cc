// The shared catch-all of the exported calls and the ending of failure lines:
// which code each kind of exception gives and the one line it logs.
#include "util/guarded_call.h"

#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

TEST(ErrorRet, WritesTheEndingOfAFailureLine) {
  std::ostringstream os;
  os << "wFAStart function | start failed" << error_ret(19006) << "|" << error_ret(-1L) << "|"
     << error_ret(0);
  EXPECT_EQ(os.str(),
            "wFAStart function | start failed Error: ret = 19006| Error: ret = -1| Error: ret = 0");
}

TEST(GuardedCall, EachExceptionGivesItsCodeAndOneLine) {
  const int kOom = 19001, kFailure = 11011;
  struct Case {
    const char* name;
    void (*thrower)();
    int code;
    const char* line;  // what the call's log line holds; nullptr: no line
  } cases[] = {
      {"none", [] {}, 7, nullptr},
      {"bad_alloc", [] { throw std::bad_alloc(); }, kOom,
       "wTest | out of memory Error: ret = 19001\n"},
      {"std", [] { throw std::runtime_error("disk gone"); }, kFailure,
       "wTest | disk gone Error: ret = 11011\n"},
      {"int", [] { throw -1; }, kFailure, "wTest | unexpected exception Error: ret = 11011\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    const int ret = oxa_err::guarded_call("wTest", kOom, kFailure, [&] {
      c.thrower();
      return 7;
    });
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ret, c.code);
    if (c.line == nullptr) {
      EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
      continue;
    }
    const size_t at = log.find("[ERROR]");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("[ERROR]", at + 1), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("] ") + c.line, at), std::string::npos) << log;
  }
}

}  // namespace
