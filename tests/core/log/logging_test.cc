/*
 * Runs logging statements and compares the bytes they write, to standard error and to a log file,
 * with what is expected. The header formatter is checked alone first, then live statements. Level,
 * destination and the one-time warning last for the whole process, so the live tests run through
 * InChild or EXPECT_DEATH and make their own settings. A Capture on descriptor 2 has to exist
 * before the statement it is to catch.
 */
#include "log/logging.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <regex>
#include <string>

#include "log/cfg_log.h"
#include "log/log_destination.h"
#include "log/log_line_header.h"
#include "log_test_util.h"

namespace {

using logtest::InChild;
using logtest::ReadFile;
using logtest::TempDir;

// An array, not a pointer, so that sizeof gives its length; that counts the closing null byte,
// hence the - 1 where it is compared.
const char kWarnOnce[] = "WARNING: Logging before InitLogging() is written to STDERR\n";

// Uses fixed dates, so no clock is involved. Process ids are padded to five digits and longer ones
// kept whole: 1234 gives Tx01234, 123456 gives Tx123456. The year is padded to four digits, 999
// giving 0999.
TEST(LogLineHeader, ExactBytes) {
  struct Case {
    int severity, year, mon, day, hour, min, sec, ms, pid;
    const char* expect;
  };
  const Case cases[] = {
      {OXA_ERROR, 2026, 12, 13, 1, 23, 45, 67, 1234, "[ERROR][2026/12/13-01:23:45 067][Tx01234] "},
      {OXA_INFO, 2027, 1, 2, 23, 59, 59, 999, 123456, "[INFO][2027/01/02-23:59:59 999][Tx123456] "},
      {OXA_WARNING, 999, 7, 4, 0, 0, 0, 0, 1, "[WARNING][0999/07/04-00:00:00 000][Tx00001] "},
      {OXA_FATAL, 2026, 3, 4, 9, 5, 3, 5, 2147483647,
       "[FATAL][2026/03/04-09:05:03 005][Tx2147483647] "},
  };
  for (const auto& c : cases) {
    struct tm t = {};
    // struct tm counts years from 1900 and months from 0: December 2026 is stored as 126 and 11,
    // and year 999 as -901.
    t.tm_year = c.year - 1900;
    t.tm_mon = c.mon - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.min;
    t.tm_sec = c.sec;
    char buf[128];
    int n = FormatLogLineHeader(buf, sizeof buf, c.severity, t, c.ms, c.pid);
    EXPECT_EQ(std::string(buf, n), c.expect);
  }
}

// A live line's header carries the wall-clock time of the statement and the
// current process id; the warning about the uninitialised logger comes once.
TEST(Logging, LiveHeaderAndOneTimeWarning) {
  InChild([] {
    LogDestination::SetLogDestination(OXA_INFO, "");
    struct timeval before, after;
    logtest::Capture cap_err1(2);
    gettimeofday(&before, nullptr);
    LOG(WARNING) << "unit | first";
    gettimeofday(&after, nullptr);
    LOG(INFO) << "unit | second";
    std::string out = cap_err1.Get();

    ASSERT_EQ(out.compare(0, sizeof kWarnOnce - 1, kWarnOnce), 0) << out;
    EXPECT_EQ(logtest::CountOf(out, kWarnOnce), 1u);
    std::smatch m;
    std::string rest = out.substr(sizeof kWarnOnce - 1);
    std::regex line(
        R"(\[WARNING\]\[(\d{4})/(\d\d)/(\d\d)-(\d\d):(\d\d):(\d\d) (\d{3})\]\[Tx(\d{5,})\] unit \| first\n)"
        R"(\[INFO\]\[\d{4}/\d\d/\d\d-\d\d:\d\d:\d\d \d{3}\]\[Tx\d{5,}\] unit \| second\n)");
    ASSERT_TRUE(std::regex_match(rest, m, line)) << rest;
    struct tm t = {};
    t.tm_year = std::stoi(m[1]) - 1900;
    t.tm_mon = std::stoi(m[2]) - 1;
    t.tm_mday = std::stoi(m[3]);
    t.tm_hour = std::stoi(m[4]);
    t.tm_min = std::stoi(m[5]);
    t.tm_sec = std::stoi(m[6]);
    // Minus one lets mktime work out whether daylight saving applies. The header does not tell,
    // and a fixed 0 could put the result an hour off in summer.
    t.tm_isdst = -1;
    long long ms = static_cast<long long>(mktime(&t)) * 1000 + std::stoi(m[7]);
    // Microseconds are cut to whole milliseconds, as the header has no finer unit. Otherwise a
    // line written in the same millisecond as the first reading could seem to precede it.
    long long lo = static_cast<long long>(before.tv_sec) * 1000 + before.tv_usec / 1000;
    long long hi = static_cast<long long>(after.tv_sec) * 1000 + after.tv_usec / 1000;
    EXPECT_GE(ms, lo);
    EXPECT_LE(ms, hi);
    char pid[32];
    std::snprintf(pid, sizeof pid, "%05d", static_cast<int>(getpid()));
    EXPECT_EQ(m[8].str(), pid);
  });
}

TEST(Logging, TextShaping) {
  InChild([] {
    LogDestination::SetLogDestination(OXA_INFO, "");
    logtest::Capture cap_err2(2);
    LOG(ERROR) << "x";  // takes the one-time warning
    cap_err2.Get();

    struct Case {
      std::string text;
      size_t expect_text_len;  // bytes of text kept behind the header
      bool cut;
    };
    // An ERROR header with a five-digit process id takes 42 bytes. A line holds at most 2998 bytes
    // before its newline, which leaves 2956 for the text.
    const size_t header = std::string("[ERROR][2026/12/13-01:23:45 067][Tx01234] ").size();
    // A text that ends in a newline gets no second one. At the limit, 2956 bytes of y pass whole
    // and make a line of 42 + 2956 + 1 = 2999 bytes, while 2955 of z with their own newline make
    // 2998. The x and w texts are cut to 2956 bytes and the newline is added after the cut.
    const Case cases[] = {
        {"short", 5, false},
        {"ends in newline\n", 15, false},
        {std::string(5000, 'x'), 2998 - header, true},
        {std::string(2998 - header, 'y'), 2998 - header, false},
        {std::string(2998 - header - 1, 'z') + "\n", 2998 - header - 1, false},
        {std::string(4000, 'w') + "\n", 2998 - header, true},
    };
    for (const auto& c : cases) {
      logtest::Capture cap_err3(2);
      LOG(ERROR) << c.text;
      std::string out = cap_err3.Get();
      SCOPED_TRACE(c.text.substr(0, 20));
      if (getpid() >= 100000) continue;  // header longer than the cases assume
      ASSERT_EQ(out.size(), header + c.expect_text_len + 1);
      EXPECT_EQ(out.back(), '\n');
      EXPECT_EQ(out.find('\n'), out.size() - 1);
      EXPECT_EQ(out.compare(header, c.expect_text_len, c.text, 0, c.expect_text_len), 0);
      if (c.cut) EXPECT_EQ(out.size(), 2999u);
    }

    logtest::Capture cap_err4(2);
    // The stream pads with zeros, and setw holds for the next value alone, so the first 7 becomes
    // 007 and the second stays 7.
    LOG(ERROR) << "pad | " << std::setw(3) << 7 << "|" << 7;
    std::string out = cap_err4.Get();
    EXPECT_NE(out.find("pad | 007|7\n"), std::string::npos) << out;
  });
}

// Which statements write at each level, before the logger is initialised
// (every passing line then goes to standard error).
TEST(Logging, LevelsTable) {
  InChild([] {
    // Before any set-up the level is 2.
    logtest::Capture cap_err5(2);
    LOG(INFO) << "pre-i";
    LOG(WARNING) << "pre-w";
    LOG(ERROR) << "pre-e";
    std::string out = cap_err5.Get();
    EXPECT_EQ(out.find("pre-i"), std::string::npos);
    EXPECT_EQ(out.find("pre-w"), std::string::npos);
    EXPECT_NE(out.find("pre-e"), std::string::npos);

    const char* const tags[3] = {"tag-i", "tag-w", "tag-e"};
    for (int level = -1; level <= 3; ++level) {
      SCOPED_TRACE(level);
      LogDestination::SetLogDestination(level, "");
      EXPECT_EQ(GlobalLogController::get_inst().level(), level);
      logtest::Capture cap_err6(2);
      LOG(INFO) << tags[0];
      LOG(WARNING) << tags[1];
      LOG(ERROR) << tags[2];
      out = cap_err6.Get();
      for (int s = 0; s < 3; ++s) {
        // A statement passes when its severity, 0 to 2 here, is at least the level. Level 1 drops
        // tag-i and lets the other two through; level 3 drops all three. -1 means off and needs
        // its own condition, as it is below every severity.
        bool expect = level != -1 && level <= s;
        EXPECT_EQ(out.find(tags[s]) != std::string::npos, expect) << tags[s];
      }
    }
    // Level -1 silences even FATAL: the statement is not carried out.
    LogDestination::SetLogDestination(-1, "");
    logtest::Capture cap_err7(2);
    LOG(FATAL) << "not carried out";
    EXPECT_EQ(cap_err7.Get(), "");
  });
}

// A disabled statement evaluates none of its text.
TEST(Logging, DisabledStatementEvaluatesNothing) {
  InChild([] {
    int calls = 0;
    auto side = [&calls] { return ++calls; };
    // No level has been set in this test, so the starting level of 2 holds: INFO is off and ERROR
    // is on.
    LOG(INFO) << side();
    EXPECT_EQ(calls, 0);
    logtest::Capture cap_err8(2);
    LOG(ERROR) << side();
    cap_err8.Get();
    EXPECT_EQ(calls, 1);
  });
}

// A statement must leave errno as it found it, even when the logger's own system calls fail. The
// path runs through a regular file, so opening the log fails with an error that could otherwise
// show up in errno.
TEST(Logging, ErrnoPreserved) {
  TempDir dir;
  logtest::WriteFile(dir / "file", "x");
  const std::string bad = dir / "file/sub/oxa.log";  // cannot be created
  InChild([&] {
    InitLogging("logging_test");
    LogDestination::SetLogDestination(OXA_INFO, bad.c_str());
    logtest::Capture cap_out9(1);
    logtest::Capture cap_err10(2);
    for (int e : {0, 42, ENOENT}) {
      errno = e;
      LOG(INFO) << "unit | " << e;  // the logger's own open fails
      EXPECT_EQ(errno, e);
      // Set again, because the check above may itself have changed errno.
      errno = e;
      LOG(ERROR) << "unit | " << e;
      EXPECT_EQ(errno, e);
    }
    cap_err10.Get();
    std::fflush(stdout);
    cap_out9.Get();
  });
}

// FATAL writes its line, flushes every log file, prints the trace marker and
// aborts.
TEST(LoggingDeathTest, FatalFlushesAndAborts) {
  // The directory belongs to the parent, so the log outlives the child that aborts. The INFO lines
  // are still buffered when FATAL runs; finding them in the file shows that they were flushed
  // before the abort.
  TempDir dir;
  const std::string path = dir / "oxa.log";
  EXPECT_DEATH(
      {
        logtest::NoCoreDump();
        unsetenv("TERM");
        InitLogging("logging_test");
        LogDestination::SetLogDestination(OXA_INFO, path.c_str());
        LOG(INFO) << "unit | line one";
        LOG(INFO) << "unit | line two";  // buffered: an INFO file is not flushed per line
        LOG(FATAL) << "unit | the end";
      },
      "\\[FATAL\\]\\[[^]]*\\]\\[Tx[0-9]+\\] unit \\| the end\n\\*\\*\\* Check failure stack trace: "
      "\\*\\*\\*\n");
  std::string file = ReadFile(path);
  EXPECT_NE(file.find("] unit | line one\n"), std::string::npos) << file;
  EXPECT_NE(file.find("] unit | line two\n"), std::string::npos) << file;
  EXPECT_NE(file.find("[FATAL]"), std::string::npos) << file;
  EXPECT_NE(file.find("] unit | the end\n"), std::string::npos) << file;
}

// The starting level lets FATAL through without any set-up. The pattern is anchored, so the
// warning must be the first output and the FATAL line must follow it directly.
TEST(LoggingDeathTest, FatalBeforeInitialisation) {
  EXPECT_DEATH(
      {
        logtest::NoCoreDump();
        unsetenv("TERM");
        LOG(FATAL) << "unit | early";
      },
      "^WARNING: Logging before InitLogging[^\n]*\n\\[FATAL\\][^\n]* unit \\| early\n\\*\\*\\* "
      "Check failure");
}

// Standard error copies: threshold, and colours by terminal type, only when
// standard error is a terminal.
TEST(Logging, StderrThresholdAndColour) {
  // Colour needs three things at once: the flag, a terminal and a TERM value from the known set.
  // Each is also tried missing while the other two hold. The xterm-kitty row shows that a known
  // name at the start of a longer one is not enough.
  struct Case {
    const char* term;  // null: unset
    bool colour_flag;
    bool terminal;  // standard error a terminal, else a file
    bool coloured;
  };
  const Case cases[] = {
      {"xterm-256color", true, true, true},
      {"xterm", true, true, true},
      {"screen", true, true, true},
      {"linux", true, true, true},
      {"cygwin", true, true, true},
      {"dumb", true, true, false},
      {"", true, true, false},
      {nullptr, true, true, false},
      {"xterm-kitty", true, true, false},
      {"xterm", false, true, false},
      {"xterm-256color", true, false, false},
      {"xterm", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term ? c.term : "(unset)") + (c.terminal ? " terminal" : " file"));
    TempDir dir;
    logtest::WriteFile(dir / "oxa.cfg",
                       std::string("[log]\nwlog_param_stderr_threshold=1\n") +
                           "wlog_param_log_to_stderr_color=" + (c.colour_flag ? "1" : "0") + "\n");
    InChild([&] {
      if (c.term) {
        setenv("TERM", c.term, 1);
      } else {
        unsetenv("TERM");
      }
      CFG_LOG::get_inst().init((dir / "oxa.cfg").c_str());
      InitLogging("logging_test");
      LogDestination::SetLogDestination(OXA_INFO, (dir / "oxa.log").c_str());
      logtest::Capture cap(2, c.terminal);
      LOG(INFO) << "unit | info";
      LOG(WARNING) << "unit | warn";
      LOG(ERROR) << "unit | err";
      std::string out = cap.Get();
      // Shuts the logger down before the file is read, as INFO lines may stay buffered until then.
      ShutdownLogging();
      EXPECT_EQ(out.find("info"), std::string::npos);  // below the threshold
      std::regex plain(R"(\[WARNING\][^\n]*unit \| warn\n\[ERROR\][^\n]*unit \| err\n)");
      // WARNING is yellow (33) and ERROR is red (31). The reset code comes after the newline, so
      // the reset of one line stands directly before the colour of the next.
      std::regex colour(
          "\x1b\\[0;33m\\[WARNING\\][^\\n]*unit \\| warn\\n\x1b\\[m"
          "\x1b\\[0;31m\\[ERROR\\][^\\n]*unit \\| err\\n\x1b\\[m");
      EXPECT_TRUE(std::regex_match(out, c.coloured ? colour : plain)) << out;
      // The file has all three, never coloured.
      std::string file = ReadFile(dir / "oxa.log");
      EXPECT_NE(file.find("unit | info"), std::string::npos);
      EXPECT_NE(file.find("unit | err"), std::string::npos);
      EXPECT_EQ(file.find('\x1b'), std::string::npos);
    });
  }
}

}  // namespace
