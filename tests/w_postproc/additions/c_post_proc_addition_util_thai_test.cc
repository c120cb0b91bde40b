/*
 * Checks where the Thai addition puts blanks around numbers, which it recognises by the cell's
 * label and not by its digits. Each case runs on a fresh addition and compares the whole dumped
 * network.
 */
#include "additions/c_post_proc_addition_util_thai.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "w_postproc/fake_pp_engines.h"

namespace {

using fake_pp::CellSpec;
using fake_pp::Dump;
using fake_pp::MakeCellNet;
using VELM_OXA::CPostProcAdditionUtilThai;

std::string Apply(const std::vector<CellSpec>& cells) {
  cn::CnNet net = MakeCellNet(cells);
  CPostProcAdditionUtilThai thai;
  bool carry = false;
  std::string text;
  EXPECT_EQ(thai.Process(net, ConfigInfo(), PP_LANG_THAI, 1, carry, text, false, true), 0);
  return Dump(net);
}

TEST(ThaiAdditionTest, BlanksAroundNumbers) {
  const std::string word = "\xE0\xB8\xA1\xE0\xB8\xB5";  // มี
  struct Row {
    std::vector<CellSpec> cells;
    std::string expect;
  };
  std::vector<Row> rows;
  // With each of these labels the number gets a blank and so does the word after it, but "</s>"
  // after a plain word does not.
  for (const char* label : {"NumSeqThai", "NumStrThai_t", "NumStrThai"})
    rows.push_back({{{"<s>"}, {word}, {"5", 0, label}, {word}, {"</s>"}},
                    "<s>|" + word + "| 5| " + word + "|</s>"});
  // NumSymbolThai brings no blanks. A number gets none after "<s>", an empty word or another
  // number, yet "</s>" gets one after a number.
  const std::vector<Row> more = {
      {{{"<s>"}, {word}, {"5", 0, "NumSymbolThai"}, {word}, {"</s>"}},
       "<s>|" + word + "|5|" + word + "|</s>"},
      {{{"<s>"}, {"5", 0, "NumStrThai"}, {"6", 0, "NumSeqThai"}, {"</s>"}}, "<s>|5|6| </s>"},
      {{{"<s>"}, {word}, {word}, {"</s>"}}, "<s>|" + word + "|" + word + "|</s>"},
      {{{"<s>"}, {""}, {"5", 0, "NumStrThai"}, {"</s>"}}, "<s>||5| </s>"},
      {{{"<s>"}, {"</s>"}}, "<s>|</s>"},
      {{}, ""},
  };
  rows.insert(rows.end(), more.begin(), more.end());
  for (const Row& r : rows) EXPECT_EQ(Apply(r.cells), r.expect);
}

}  // namespace
