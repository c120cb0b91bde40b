// The process-wide character list, in a process of its own: it is looked
// for under the work directory given to ppInitialize, then under the current
// directory, and read once; requests of Chinese and Cantonese sessions
// convert with it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "additions/fan2_jian.h"
#include "postproc/cfg_postproc.h"
#include "postproc/w_postproc_api.h"
#include "util/text_encoding.h"
#include "w_oxa/test_util.h"

namespace {

using VELM_OXA::Fan2Jian;

// A directory holding "personal/fan2jian.txt" with the GBK form of `list`
// (written in UTF-8), or none when `list` is null.
struct ListDir {
  explicit ListDir(const char* list) {
    if (list == nullptr) return;
    mkdir(dir.file("personal").c_str(), 0700);
    dir.write("personal/fan2jian.txt", utf8gbk(list));
  }
  oxa_test::TempDir dir;
};

// Plain output of one last text on a new session of `language`.
std::string Request(int language, const std::string& text, bool jianToFan = false) {
  EXPECT_EQ(
      ppSetParameter(nullptr, "wpostproc_param_languagetype", std::to_string(language).c_str()), 0);
  void* h = nullptr;
  EXPECT_EQ(ppCreate(&h), 0);
  EXPECT_EQ(ppSetParameter(h, "pproc_param_outputtype", "1"), 0);
  if (jianToFan) {
    EXPECT_EQ(ppSetParameter(h, "pproc_param_needJianToFan", "true"), 0);
  }
  const char* out = nullptr;
  EXPECT_EQ(ppProcess(h, text.c_str(), true, &out, true), 0);
  const std::string result = out != nullptr ? out : "<null>";
  EXPECT_EQ(ppDestroy(h), 0);
  return result;
}

class CurrentDir {
 public:
  explicit CurrentDir(const std::string& dir) {
    char buf[4096];
    saved_ = getcwd(buf, sizeof buf) != nullptr ? buf : ".";
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~CurrentDir() {
    if (chdir(saved_.c_str()) != 0) ADD_FAILURE() << saved_;
  }

 private:
  std::string saved_;
};

TEST(Fan2JianProcessTest, WorkDirectoryFirstAndReadOnce) {
  ListDir work("国,國");
  ListDir current("门,門");
  CurrentDir cd(current.dir.path());
  EXPECT_EQ(ppInitialize(nullptr, work.dir.path().c_str()), 0);

  const std::string gbk = utf8gbk("國門");
  EXPECT_EQ(Request(0, "<s>~" + gbk + "~</s>"), utf8gbk("国門"));
  EXPECT_EQ(Request(0, "<s>~" + utf8gbk("国门") + "~</s>", true), utf8gbk("國门"));
  EXPECT_EQ(Request(2, "<s>~國門~</s>"), "国門");
  EXPECT_EQ(Request(2, "<s>~国门~</s>", true), "國门");
  EXPECT_TRUE(cn::needFan2Jian());

  // Read once: later lists and work directories are not seen.
  work.dir.write("personal/fan2jian.txt", utf8gbk("门,門"));
  ListDir other("门,門");
  EXPECT_EQ(ppInitialize(nullptr, other.dir.path().c_str()), 0);
  EXPECT_EQ(Request(0, "<s>~" + gbk + "~</s>"), utf8gbk("国門"));
  EXPECT_EQ(Fan2Jian::get_inst().items().size(), 2u);
}

// The same search on instances of their own.
TEST(Fan2JianProcessTest, CurrentDirectoryWhenTheWorkDirectoryHasNone) {
  ListDir work("国,國");
  ListDir current("门,門,发,發");
  ListDir empty(nullptr);
  CurrentDir cd(current.dir.path());
  struct Row {
    std::string workDir;
    size_t items;  // 2: the work directory's list, 4: the current one's
  };
  const Row rows[] = {
      {work.dir.path(), 2},
      {work.dir.path() + "/", 2},
      {empty.dir.path(), 4},
      {"", 4},
  };
  for (const Row& r : rows) {
    Fan2Jian list;
    EXPECT_EQ(list.init_default(r.workDir), 0) << r.workDir;
    EXPECT_EQ(list.items().size(), r.items) << r.workDir;
  }
  CurrentDir none(empty.dir.path());
  Fan2Jian list;
  EXPECT_EQ(list.init_default(empty.dir.path()), -1);
  EXPECT_FALSE(list.loaded());
}

}  // namespace
