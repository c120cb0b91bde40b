// The punctuation engine's result dumps, compiled into this program with
// OXA_DEBUG_DUMPS: their texts, the file mode, links and the size cap.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "punc_engine_test_util.h"
#include "w_oxa/test_util.h"

namespace {

using namespace punc_engine_test;

// Runs the engine with its result dump switched on and compares the files it leaves behind byte
// for byte. The dumps go to fixed names in the current directory, so the fixture moves into a
// temporary directory for each test and back afterwards. Call makes one request with fresh
// settings, while the held words live in the engine and pass from one call to the next.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PuncDump : public DesignedModelTest {
 protected:
  void SetUp() override {
    DesignedModelTest::SetUp();
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(cwd_), 0);
    DesignedModelTest::TearDown();
  }
  static int Call(CPostProcPuncEngine& e, cn::CnNet& net, bool last) {
    ConfigInfo c;
    c.languagetype = Lang(1);
    bool carry = false;
    std::string text;
    return e.Process(net, c, Lang(1), 1, carry, text, last, false);
  }

  oxa_test::TempDir dir_;
  char cwd_[4096];
};

TEST_F(PuncDump, ResultTexts) {
  LoadDesigned(1);
  cfg().wpostproc_punc_param_print_punc_result = "1";
  CPostProcPuncEngine e(Lang(1));
  cn::CnNet a = Net({"we", "you", "today", "weather", {"um", 4}, "good"});
  ASSERT_EQ(Call(e, a, false), 0);
  cn::CnNet b = Net({"is"});
  ASSERT_EQ(Call(e, b, true), 0);  // written before the final mark
  cn::CnNet c = Net({""});
  ASSERT_EQ(Call(e, c, true), 0);
  EXPECT_EQ(Read("Post_punc_result.txt"),
            "\nwe \nyou \ntoday ,\nweather .\ngood "  // attribute 4 writes nothing
            "?\nis "
            "\n ");  // the empty slot of the wordless segment
  struct stat st;
  ASSERT_EQ(stat("Post_punc_result.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Two slots without a single cell are refused.
  EXPECT_EQ(e.PrintPuncResult(cn::CnNet(2), false), -1);

  // Each line opens with the best class and its value, then lists all five classes. On a tie the
  // lower class wins, as in row b, and classes that row does not have print as 0.
  EXPECT_EQ(e.PrintvProbs({"a", "b"}, {{0.1f, 0.7f, 0.2f, 0.0f, 0.0f}, {0.25f, 0.25f}}), 0);
  EXPECT_EQ(Read("result_detail.txt"),
            "a: 1/0.70000 0/0.10000 1/0.70000 2/0.20000 3/0.00000 4/0.00000\n"
            "b: 0/0.25000 0/0.25000 1/0.25000 2/0.00000 3/0.00000 4/0.00000\n");
}

TEST_F(PuncDump, NoLinksAndASizeCap) {
  LoadDesigned(1);
  cfg().wpostproc_punc_param_print_punc_result = "1";
  CPostProcPuncEngine e(Lang(1));
  dir_.write("target.txt", "kept");
  ASSERT_EQ(symlink("target.txt", "Post_punc_result.txt"), 0);
  cn::CnNet a = Net({"we", "you", "today", "weather", "good"});
  ASSERT_EQ(Call(e, a, false), 0);
  // The call succeeded, yet nothing was written through the link.
  EXPECT_EQ(Read("target.txt"), "kept");
  ASSERT_EQ(unlink("Post_punc_result.txt"), 0);

  // Four bytes short of 2^20, so the next text would cross the cap. It is dropped whole, and the
  // call still returns 0.
  const std::string full((1 << 20) - 4, 'x');
  dir_.write("Post_punc_result.txt", full);
  cn::CnNet b = Net({"we", "you", "today", "weather", "good"});
  ASSERT_EQ(Call(e, b, false), 0);
  EXPECT_EQ(Read("Post_punc_result.txt").size(), full.size());
}

}  // namespace
