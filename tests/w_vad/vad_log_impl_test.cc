// The voice activity module's logger: configuration reading, line format,
// rotation with pruning, and re-reading of a changed configuration.
#include "vad_log_impl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "vad_log.h"
#include "vad_log_util.h"
#include "vad_module_dir.h"

namespace {

class TempDir {
 public:
  TempDir() {
    char t[] = "/tmp/vad_log_XXXXXX";
    path_ = mkdtemp(t);
  }
  ~TempDir() { std::system(("rm -rf " + path_).c_str()); }
  std::string operator/(const std::string& n) const { return path_ + "/" + n; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void write_file(const std::string& p, const std::string& text) { std::ofstream(p) << text; }
std::string read_file(const std::string& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
bool exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

TEST(VadLogCfg, ReadsKeysAndTokens) {
  TempDir d;
  struct Case {
    const char* text;
    int32_t level, console, style;
    int64_t max_size;
  };
  const Case cases[] = {
      {"level = debug", 63, 63, 255, 10485760},
      {"level=all\nconsole_level=2", -1, 2, 255, 10485760},
      {"level = 12\nstyle=none", 12, 12, 256, 10485760},
      {"level = 0x3f\nstyle = long", 63, 63, 126, 10485760},
      {"level = INFO\nmaxsize = 100", 15, 15, 255, 20480},
      {"maxsize = -1", 0, 0, 255, -1},
      {"maxsize = 20480\nstyle=short", 0, 0, 61, 20480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(d / "k.cfu",
               std::string("# comment\n[other]\nlevel=1\n[ LOGGER ]\n") + c.text + "\n");
    Log_Cfg cfg("x.log", "t", 0);
    ASSERT_EQ(cfg.read_config("logger", (d / "k.cfu").c_str()), 0);
    EXPECT_EQ(cfg.level, c.level);
    EXPECT_EQ(cfg.console_level, c.console);
    EXPECT_EQ(cfg.style, c.style);
    EXPECT_EQ(cfg.max_size, c.max_size);
    EXPECT_EQ(cfg.xor_byte, 0u);
  }
  Log_Cfg cfg("x.log", "t", 1);
  EXPECT_EQ(cfg.style, 256);  // binary modes default to bare lines
  write_file(d / "k.cfu", "[logger]\ninclude = a; b,,c\nfile=" + std::string(300, 'p') + "\n");
  ASSERT_EQ(cfg.read_config(nullptr, (d / "k.cfu").c_str()), 0);
  EXPECT_EQ(cfg.includes, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(cfg.file_name.size(), 300u);  // any length
  EXPECT_EQ(cfg.read_config(nullptr, (d / "none.cfu").c_str()), -1);
}

TEST(VadLog, NothingIsWrittenWithoutConfiguration) {
  TempDir d;
  Kestrum::vad_set_module_dir(d.path().c_str());
  ASSERT_EQ(
      Kestrum::vad_log_open("Kestrum.cfu", (d / "log/Kestrum.log").c_str(), "Kestrum Logging"), 0);
  EXPECT_EQ(Kestrum::vad_log_open("Kestrum.cfu", "other.log", "x"), -1);
  VAD_LOGE("an error");
  EXPECT_FALSE(Kestrum::vad_log_on(LOG_LEVEL_ERROR));
  Kestrum::vad_log_close();
  EXPECT_EQ(Log_Singleton::instance(), nullptr);
  EXPECT_FALSE(exists(d / "log/Kestrum.log"));
  Kestrum::vad_set_module_dir(nullptr);
}

TEST(VadLog, LineFormatWithTimeMasked) {
  TempDir d;
  Log_Cfg cfg((d / "sub/dir/a.log").c_str(), "Title", 0);
  cfg.output = 1;
  cfg.level = -1;
  Log_Impl log;
  ASSERT_EQ(log.open(&cfg), 0);
  log.log_error("hello %d", 5);
  log.log_msg_i("subj", LOG_LEVEL_INFO, 0x20 | 4, "with subject");
  log.close();
  const std::string text = read_file(d / "sub/dir/a.log");
  std::regex line(
      R"(\[\d\d/\d\d/\d\d-\d\d:\d\d:\d\d \d{3}\]\[ERR\]\[Px[0-9a-f]{4,}\]\[Tx[0-9a-f]{4,}\] hello 5\n)");
  EXPECT_TRUE(std::regex_search(text, line)) << text;
  EXPECT_NE(text.find("\n[INF][subj    ] with subject"), std::string::npos) << text;
  EXPECT_NE(text.find("\tVelmora log file\n\tSubject :    Title\n\tCreated-Time :"),
            std::string::npos);
  EXPECT_NE(text.find("\tTitle End-Time: "), std::string::npos);

  // Style none: bare messages, no head or tail, nothing added.
  Log_Cfg bare((d / "b.log").c_str(), "T", 0);
  bare.output = 1;
  bare.level = LOG_LEVEL_ERROR;
  bare.style = 256;
  ASSERT_EQ(log.open(&bare), 0);
  log.log_error("one");
  log.log_error("two\n");
  log.log_info("dropped");
  log.close();
  EXPECT_EQ(read_file(d / "b.log"), "onetwo\n");
  EXPECT_STREQ(Log_Impl::level_str(0), "CRT");
  EXPECT_STREQ(Log_Impl::level_str(3), "WAN");
  EXPECT_STREQ(Log_Impl::level_str(200), "SPK");
  EXPECT_STREQ(Log_Impl::level_str(257), "UNK");
}

// Bare lines of `n` bytes (newline included).
void lines(Log_Impl& log, int count, int n) {
  std::string msg(n - 1, 'x');
  msg += '\n';
  for (int i = 0; i < count; ++i) log.log_error("%s", msg.c_str());
}

TEST(VadLog, RotationAtTheSizeAndPruning) {
  TempDir d;
  Log_Cfg cfg((d / "Kestrum.log").c_str(), "T", 0);
  cfg.output = 1;
  cfg.level = -1;
  cfg.style = 256;
  cfg.max_size = 20480;
  cfg.max_count = 3;
  const std::vector<std::string> old = {"Kestrum_2001-01-01_00-00-00.log",
                                        "Kestrum_2002-01-01_00-00-00.log",
                                        "kestrum_2003-01-01_00-00-00.LOG"};
  for (const auto& n : old) write_file(d / n, "old\n");
  write_file(d / "Other_2000-01-01_00-00-00.log", "x");
  Log_Impl log;
  ASSERT_EQ(log.open(&cfg), 0);
  lines(log, 20, 1024);  // exactly 20480 bytes: no rotation yet
  EXPECT_TRUE(exists(d / old[1]));
  lines(log, 1, 1);  // one byte more
  log.flush();
  EXPECT_TRUE(exists(d / old[0]));
  EXPECT_FALSE(exists(d / old[1]));  // the second-oldest goes
  EXPECT_TRUE(exists(d / old[2]));
  EXPECT_TRUE(exists(d / "Other_2000-01-01_00-00-00.log"));
  EXPECT_EQ(read_file(d / "Kestrum.log"), "\n");
  std::vector<std::string> now;
  VELM_LOG::find_files(d.path(), "Kestrum_20??-*.log", now);
  EXPECT_EQ(now.size(), 3u);
  // A second rotation within the same second keeps the first copy.
  lines(log, 20, 1024);
  std::vector<std::string> after;
  VELM_LOG::find_files(d.path(), "Kestrum_*.log", after);
  EXPECT_EQ(after.size(), 3u);
  log.close();

  // overwrite: the file is emptied instead.
  Log_Cfg ow((d / "w.log").c_str(), "T", 0);
  ow.output = 1;
  ow.level = -1;
  ow.style = 256;
  ow.max_size = 20480;
  ow.overwrite = true;
  ASSERT_EQ(log.open(&ow), 0);
  lines(log, 21, 1024);
  log.close();
  EXPECT_EQ(read_file(d / "w.log").size(), 1024u);
}

int64_t g_now = 0;
int64_t fake_clock() { return g_now; }

TEST(VadLog, ChangedConfigurationIsReadAfterElevenSeconds) {
  TempDir d;
  const std::string cfu = d / "Kestrum.cfu";
  write_file(cfu, "[logger]\noutput=1\nlevel=2\nstyle=none\n");
  Log_Cfg cfg((d / "a.log").c_str(), "T", 0);
  ASSERT_EQ(cfg.read_config("logger", cfu.c_str()), 0);
  Log_Impl log;
  log.set_clock(fake_clock);
  g_now = 1000;
  ASSERT_EQ(log.open(&cfg), 0);
  log.log_error("e1\n");
  write_file(cfu, "[logger]\noutput=1\nlevel=debug\nstyle=none\n");
  struct utimbuf t = {time(nullptr) + 100, time(nullptr) + 100};
  ASSERT_EQ(utime(cfu.c_str(), &t), 0);
  log.log_info("i1\n");  // not enabled yet
  g_now = 1010;
  log.log_error("e2\n");
  log.log_info("i2\n");  // 10 s: not read yet
  g_now = 1011;
  log.log_error("e3\n");  // 11 s: re-read
  log.log_info("i3\n");
  EXPECT_EQ(log.config().console_level, 63);
  log.close();
  EXPECT_EQ(read_file(d / "a.log"), "e1\ne2\ne3\ni3\n");
}

TEST(VadLogUtil, PathsAndPatterns) {
  std::string p = "a//b\\\\c/";
  VELM_LOG::normalize_path(p, '/');
  EXPECT_EQ(p, "a/b/c/");
  EXPECT_TRUE(VELM_LOG::is_abs_path("/x"));
  EXPECT_TRUE(VELM_LOG::is_abs_path("c:x"));
  EXPECT_FALSE(VELM_LOG::is_abs_path("x/y"));
  EXPECT_EQ(VELM_LOG::pathname_to_path("../log/K.log"), "../log/");
  std::vector<std::string> tree;
  VELM_LOG::path_to_dir_tree("/a/b/c.log", tree);
  EXPECT_EQ(tree, (std::vector<std::string>{"/a", "/a/b"}));
  EXPECT_TRUE(VELM_LOG::match_string_i("K*_?.LOG", "k_x_1.log"));
  EXPECT_FALSE(VELM_LOG::match_string_i("K*.log", "K.txt"));
  std::string t = "\t\"x y\"\n";
  EXPECT_EQ(VELM_LOG::trim_str(t, '"'), 3);
  EXPECT_EQ(t, "x y");
}

}  // namespace
