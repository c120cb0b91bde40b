#include "log/log_file_object.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "log/cfg_log.h"
#include "log/log_destination.h"
#include "log/logging.h"
#include "log_test_util.h"

namespace {

using logtest::InChild;
using logtest::ListDir;
using logtest::ReadFile;
using logtest::TempDir;

const char kHeaderPattern[] =
    R"(={60}\nLog file created at: \d{4}/\d\d/\d\d \d\d:\d\d:\d\d\nRunning on machine: [^\n]+\n)"
    R"(Log line format: \[IWEF\]mmdd hh:mm:ss\.mmm threadid: msg\n={60}\n)";

// Sets the logger up with the [log] section `cfg` and file `path` at `level`.
void SetUpLogger(const TempDir& dir, const std::string& cfg, int level, const std::string& path) {
  logtest::WriteFile(dir / "oxa.cfg", "[log]\n" + cfg);
  CFG_LOG::get_inst().init((dir / "oxa.cfg").c_str());
  InitLogging("log_file_object_test");
  LogDestination::SetLogDestination(level, path.c_str());
}

// Writes WARNING lines until the file reaches 1 MiB; the next line rotates it.
void FillOneMiB() {
  const std::string text(2900, 'f');
  base::Logger* file = LogDestination::get_inst().existing(OXA_WARNING)->logger_;
  for (int i = 0; i < 1000 && file->LogSize() < 1048576; ++i) LOG(WARNING) << "fill | " << text;
}

TEST(LogFileObject, CreatesDirectoriesAndHeader) {
  TempDir dir;
  const std::string path = dir / "a/b/c/oxa.log";
  InChild([&] {
    umask(022);
    SetUpLogger(dir, "", OXA_WARNING, path);
    LOG(INFO) << "unit | info";
    LOG(WARNING) << "unit | warn";
    LOG(ERROR) << "unit | err";  // passes three file objects, lands once
    for (const char* d : {"a", "a/b", "a/b/c"}) {
      struct stat st;
      ASSERT_EQ(stat((dir / d).c_str(), &st), 0) << d;
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0755u);
    }
    std::string file = ReadFile(path);
    std::string h = kHeaderPattern;
    EXPECT_TRUE(std::regex_match(
        file,
        std::regex(h + R"(\[WARNING\]\[[^\n]+\] unit \| warn\n\[ERROR\]\[[^\n]+\] unit \| err\n)")))
        << file;
    // The size counts the header and the lines.
    EXPECT_EQ(LogDestination::get_inst().existing(OXA_WARNING)->logger_->LogSize(), file.size());
    EXPECT_EQ(LogDestination::get_inst().existing(OXA_ERROR)->logger_->LogSize(), 0u);
  });
}

TEST(LogFileObject, BaseNameWithoutDirectoryAndLongPaths) {
  TempDir dir;
  // Over 259 characters of directories, base name and rotated name.
  std::string longdir = dir.path();
  while (longdir.size() < 300) longdir += "/" + std::string(40, 'd');
  InChild([&] {
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    SetUpLogger(dir, "wlog_param_max_log_size=0\n", OXA_WARNING, "plain.log");
    LOG(WARNING) << "unit | plain";
    FillOneMiB();
    LOG(WARNING) << "unit | rotated";
    ShutdownLogging();
    auto names = ListDir(".");
    int rotated = 0;
    for (const auto& n : names)
      rotated += std::regex_match(n, std::regex(R"(plain-\d{8}-\d{6}-\d+\.log)"));
    EXPECT_EQ(rotated, 1);
    EXPECT_NE(ReadFile("plain.log").find("unit | rotated"), std::string::npos);

    const std::string path = longdir + "/oxa.log";
    ASSERT_GT(path.size(), 300u);
    InitLogging("log_file_object_test");
    LogDestination::SetLogDestination(OXA_WARNING, path.c_str());
    LOG(WARNING) << "unit | long";
    FillOneMiB();
    LOG(WARNING) << "unit | long after";
    ShutdownLogging();
    EXPECT_NE(ReadFile(path).find("unit | long after"), std::string::npos);
    EXPECT_EQ(ListDir(longdir).size(), 2u);
  });
}

// A size limit of 0 counts as 1 MiB; the line that finds the file full goes
// to a fresh file after the rotation.
TEST(LogFileObject, RotatesBySize) {
  TempDir dir;
  const std::string path = dir / "log/oxa.log";
  InChild([&] {
    SetUpLogger(dir, "wlog_param_max_log_size=0\n", OXA_WARNING, path);
    FillOneMiB();
    LOG(WARNING) << "unit | first of the new file";
    ShutdownLogging();
    auto names = ListDir(dir / "log");
    ASSERT_EQ(names.size(), 2u);
    std::string rotated;
    for (const auto& n : names) {
      if (n != "oxa.log") rotated = n;
    }
    EXPECT_TRUE(std::regex_match(
        rotated, std::regex(R"(oxa-\d{8}-\d{6}-)" + std::to_string(getpid()) + R"(\.log)")))
        << rotated;
    std::string old = ReadFile(dir / ("log/" + rotated));
    EXPECT_GE(old.size(), 1048576u);
    EXPECT_LT(old.size(), 1048576u + 3000u);
    EXPECT_EQ(old.find("first of the new file"), std::string::npos);
    std::string fresh = ReadFile(path);
    EXPECT_TRUE(std::regex_match(
        fresh, std::regex(std::string(kHeaderPattern) +
                          R"(\[WARNING\][^\n]+\] unit \| first of the new file\n)")))
        << fresh.substr(0, 500);
  });
}

// Pruning keeps the newest wlog_param_log_count rotated files (the one just
// made is the newest) and removes only regular files of the rotated names:
// a user's files that the old wildcard caught, a directory and a link of the
// rotated form, and the link's target, stay.
TEST(LogFileObject, PrunesRotatedFiles) {
  struct Case {
    int count;     // wlog_param_log_count
    int existing;  // rotated files made beforehand, oldest first
    int left;      // rotated files after one rotation
  };
  const Case cases[] = {{10, 9, 10}, {10, 10, 10}, {2, 5, 2}, {1, 0, 1}, {0, 3, 0}, {3, 1, 2}};
  const char* const keep[] = {"oxa-notes.log", "oxa-20200101-000000-1.log.bak",
                              "oxa-2020-01-01-1.log", "other-20200101-000000-1.log",
                              "oxa-20200101-00000x-1.log"};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " " << c.existing);
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "log").c_str(), 0755), 0);
    std::vector<std::string> old;
    for (int i = 0; i < c.existing; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "oxa-20200101-0000%02d-1.log", i);
      old.push_back(name);
      logtest::WriteFile(dir / ("log/" + old.back()), "old");
    }
    for (const char* k : keep) logtest::WriteFile(dir / (std::string("log/") + k), "mine");
    ASSERT_EQ(mkdir((dir / "log/oxa-19990101-000000-1.log").c_str(), 0755), 0);
    logtest::WriteFile(dir / "target", "mine");
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "log/oxa-19990101-000000-2.log").c_str()),
              0);
    InChild([&] {
      SetUpLogger(
          dir, "wlog_param_max_log_size=0\nwlog_param_log_count=" + std::to_string(c.count) + "\n",
          OXA_WARNING, dir / "log/oxa.log");
      FillOneMiB();
      LOG(WARNING) << "unit | rotate";
      ShutdownLogging();
    });
    auto names = ListDir(dir / "log");
    int rotated = 0;
    for (const auto& n : names)
      rotated += std::regex_match(n, std::regex(R"(oxa-20\d{6}-\d{6}-\d+\.log)")) &&
                 n.rfind("oxa-1999", 0) != 0;
    EXPECT_EQ(rotated, c.left);
    // The oldest go first.
    for (size_t i = 0; i < old.size(); ++i)
      EXPECT_EQ(names.count(old[i]) == 1, old.size() - i < static_cast<size_t>(c.left)) << old[i];
    for (const char* k : keep) EXPECT_TRUE(names.count(k)) << k;
    EXPECT_TRUE(names.count("oxa-19990101-000000-1.log"));
    EXPECT_TRUE(names.count("oxa-19990101-000000-2.log"));
    EXPECT_EQ(ReadFile(dir / "target"), "mine");
    EXPECT_TRUE(names.count("oxa.log"));
  }
}

// The log file is opened without following a link (the link's target is
// left alone; lines are dropped while the link is there) and made 0600
// whatever the umask.
TEST(LogFileObject, OpensNoLinkAndMakesAPrivateFile) {
  TempDir dir;
  logtest::WriteFile(dir / "target", "mine\n");
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "oxa.log").c_str()), 0);
  InChild([&] {
    umask(0);
    SetUpLogger(dir, "", OXA_WARNING, dir / "oxa.log");
    for (int i = 0; i < 40; ++i) LOG(WARNING) << "unit | through the link " << i;
    ShutdownLogging();
    EXPECT_EQ(ReadFile(dir / "target"), "mine\n");
    ASSERT_EQ(std::remove((dir / "oxa.log").c_str()), 0);
    InitLogging("log_file_object_test");
    LogDestination::SetLogDestination(OXA_WARNING, (dir / "oxa.log").c_str());
    LOG(WARNING) << "unit | own file";
    ShutdownLogging();
    struct stat st;
    ASSERT_EQ(lstat((dir / "oxa.log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(ReadFile(dir / "oxa.log").find("unit | own file"), std::string::npos);
  });
}

// A child process rotates the file on its first line; the parent's buffered
// lines are written once, by the parent.
TEST(LogFileObject, RotatesAfterFork) {
  TempDir dir;
  const std::string path = dir / "oxa.log";
  InChild([&] {
    SetUpLogger(dir, "wlog_param_logbufsecs=100\n", OXA_INFO, path);
    LOG(INFO) << "unit | parent one";  // the first line flushes
    LOG(INFO) << "unit | parent two";  // stays in the buffer
    pid_t child = fork();
    if (child == 0) {
      LOG(INFO) << "unit | child";
      ShutdownLogging();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    LOG(INFO) << "unit | parent three";
    ShutdownLogging();

    std::string rotated_name;
    for (const auto& n : ListDir(dir.path())) {
      if (std::regex_match(
              n, std::regex(R"(oxa-\d{8}-\d{6}-)" + std::to_string(child) + R"(\.log)"))) {
        rotated_name = n;
      }
    }
    ASSERT_FALSE(rotated_name.empty());
    std::string parent_file = ReadFile(dir / rotated_name);
    for (const char* line : {"unit | parent one", "unit | parent two", "unit | parent three"}) {
      EXPECT_EQ(logtest::CountOf(parent_file, line), 1u) << line << "\n" << parent_file;
    }
    std::string child_file = ReadFile(path);
    EXPECT_TRUE(std::regex_match(child_file, std::regex(std::string(kHeaderPattern) +
                                                        R"(\[INFO\][^\n]+\] unit \| child\n)")))
        << child_file;
  });
}

// A log file in `dir` that cannot be made: a file stands where its
// directory should be.
std::string BlockedPath(const TempDir& dir) {
  logtest::WriteFile(dir / "blocker", "a file where a directory should be");
  return dir / "blocker/oxa.log";
}

// Removes what blocks `path` (BlockedPath(`dir`)), logs the WARNING line
// `line` and ends the logger: the file is made then and holds `line`, but
// not `lost`, a line logged while it could not be made.
void UnblockAndLog(const TempDir& dir, const std::string& path, const std::string& line,
                   const std::string& lost) {
  ASSERT_EQ(std::remove((dir / "blocker").c_str()), 0);
  LOG(WARNING) << line;
  ShutdownLogging();
  std::string file = ReadFile(path);
  EXPECT_EQ(file.find(lost), std::string::npos);
  EXPECT_NE(file.find(line + "\n"), std::string::npos) << file;
}

// A file that cannot be made is tried again at every 32nd line.
TEST(LogFileObject, RetriesCreationEvery32Lines) {
  TempDir dir;
  const std::string path = BlockedPath(dir);
  InChild([&] {
    SetUpLogger(dir, "", OXA_WARNING, path);
    logtest::Capture cap_out2(1);
    for (int i = 1; i <= 32; ++i) LOG(WARNING) << "unit | line " << i;
    std::fflush(stdout);
    std::string out = cap_out2.Get();
    EXPECT_EQ(out, "log can't create dir:" + dir.path() + "/blocker\n");
    UnblockAndLog(dir, path, "unit | line 33", "unit | line 32");
  });
}

// A file that cannot be made is tried again at the first line once the
// flush interval (here 0 s) has passed, however few lines come.
TEST(LogFileObject, RetriesCreationOnceTheFlushIntervalHasPassed) {
  TempDir dir;
  const std::string path = BlockedPath(dir);
  InChild([&] {
    SetUpLogger(dir, "wlog_param_logbufsecs=0\n", OXA_WARNING, path);
    logtest::Capture cap_out(1);
    LOG(WARNING) << "unit | line 1";
    std::fflush(stdout);
    cap_out.Get();
    UnblockAndLog(dir, path, "unit | line 2", "unit | line 1");
  });
}

TEST(LogFileObject, WildcardMatch) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"oxa-*.log", "oxa-20260304-090503-812.log", true},
      {"oxa-*.log", "oxa.log", false},
      {"oxa-*.log", "oxa-1.log.log", false},  // no going back after a star
      {"oxa-*.log", "Oxa-1.log", false},      // case-sensitive
      {"oxa-*", "oxa-", true},
      {"*", "anything", true},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a*?d", "abcd", false},  // the star stays put before a "?"
      {"a*?d", "abd", true},
      {"a**b", "axxb", true},
      {"abc", "abcd", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LogFileObject::WildcardMatch(c.pattern, c.name), c.match)
        << c.pattern << " " << c.name;
  }
}

TEST(LogFileObject, FindFiles) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "oxa-dir.log").c_str(), 0755), 0);
  logtest::WriteFile(dir / "oxa-dir.log/oxa-inner.log", "");
  logtest::WriteFile(dir / "oxa-dir.log/skip.txt", "");
  logtest::WriteFile(dir / "oxa-1.log", "");
  logtest::WriteFile(dir / "oxa.log", "");
  ASSERT_EQ(symlink(".", (dir / "oxa-loop.log").c_str()), 0);
  std::list<std::string> found;
  EXPECT_EQ(LogFileObject::find_files_new((dir.path() + "/").c_str(), "oxa-*.log", found), 0);
  found.sort();
  std::list<std::string> expect = {dir / "oxa-1.log", dir / "oxa-dir.log/oxa-inner.log",
                                   dir / "oxa-loop.log"};
  EXPECT_EQ(found, expect);
  found.clear();
  EXPECT_EQ(LogFileObject::find_files_new((dir / "missing/").c_str(), "*", found), ENOENT);
  EXPECT_TRUE(found.empty());
}

}  // namespace
