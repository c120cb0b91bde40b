/*
 * Checks what the Chinese and Cantonese additions do in a process that found no character list,
 * looking at the network as well as the log. The list is first asked for from an empty directory,
 * which settles the lookup before either addition runs. Four rows then cross the two languages
 * with the two conversion directions.
 */
#include "additions/c_post_proc_addition_util_chinese.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "additions/c_post_proc_addition_util_cantonese.h"
#include "additions/fan2_jian.h"
#include "core/log/log_test_util.h"
#include "log/log_destination.h"
#include "w_oxa/test_util.h"
#include "w_postproc/fake_pp_engines.h"

namespace {

using fake_pp::Dump;
using fake_pp::MakeNet;

// Without a character list (none under the work directory or the current
// one when the process first asks): the conversion to simplified characters
// is skipped with an information line, the one to traditional characters
// runs and changes nothing; neither fails.
TEST(ChineseAdditionTest, WithoutTheCharacterList) {
  oxa_test::TempDir empty;
  char buf[4096];
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  ASSERT_EQ(chdir(empty.path().c_str()), 0);
  VELM_OXA::Fan2Jian::set_work_dir(empty.path().c_str());
  // This must be the process's first request for the list, made while both searched directories
  // are empty. The old directory is restored before the result is asserted, so a failure does not
  // leave the process in the temporary one.
  const bool loaded = cn::needFan2Jian();
  ASSERT_EQ(chdir(buf), 0);
  ASSERT_FALSE(loaded);

  VELM_OXA::CPostProcAdditionUtilChinese chinese;
  VELM_OXA::CPostProcAdditionUtilCantonese cantonese;
  struct Row {
    VELM_OXA::IPostProcAddition* addition;
    LanguageType language;
    uint32_t jianToFan;
    bool infoLine;
  };
  const Row rows[] = {
      {&chinese, PP_LANG_CHINESE, 0, true},
      {&chinese, PP_LANG_CHINESE, 1, false},
      {&cantonese, PP_LANG_CANTONESE, 0, true},
      {&cantonese, PP_LANG_CANTONESE, 1, false},
  };
  for (const Row& r : rows) {
    // The same character in the encoding each language uses: GBK bytes for Chinese, UTF-8 for
    // Cantonese.
    const std::string word = r.language == PP_LANG_CHINESE ? "\x87\xF8" : "國";
    cn::CnNet net = MakeNet({"<s>", word, "</s>"});
    ConfigInfo cfg;
    cfg.languagetype = r.language;
    cfg.needJianToFan = r.jianToFan;
    bool carry = false;
    std::string text;
    logtest::Capture err(2);
    LogDestination::SetLogDestination(0, "");
    EXPECT_EQ(r.addition->Process(net, cfg, r.language, 1, carry, text, false, true), 0);
    LogDestination::SetLogDestination(2, "");
    const std::string log = err.Get();
    EXPECT_EQ(Dump(net), "<s>|" + word + "|</s>");
    // Comparing two booleans also fails a row in which the line appears although it should not.
    EXPECT_EQ(log.find("GetProcessResult | Need not fan2jian, resource may be missing.") !=
                  std::string::npos,
              r.infoLine)
        << log;
    EXPECT_EQ(r.addition->m_eLanguageType, r.language);
    EXPECT_EQ(r.addition->m_engineType, 16);
  }
}

}  // namespace
