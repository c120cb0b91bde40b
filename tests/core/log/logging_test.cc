#include "log/logging.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <string>

TEST(Logging, LineHasHeaderAndIsCapped) {
  testing::internal::CaptureStderr();
  LOG(ERROR) << "unit | " << std::string(5000, 'x');
  std::string out = testing::internal::GetCapturedStderr();
  ASSERT_EQ(out.size(), 2999u);
  EXPECT_TRUE(std::regex_search(
      out, std::regex(R"(^\[ERROR\]\[\d{4}/\d\d/\d\d-\d\d:\d\d:\d\d \d{3}\]\[Tx\d{5,}\] unit \| x)")));
}

TEST(Logging, BelowLevelWritesNothingAndKeepsErrno) {
  testing::internal::CaptureStderr();
  errno = 42;
  LOG(INFO) << "hidden";
  EXPECT_EQ(errno, 42);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
