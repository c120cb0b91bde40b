/*
 * Runs the Arabic addition over small hand-made networks and compares the whole dumped result, so
 * a blank too many fails just as a missing one does. Both tests go through one helper that builds
 * a network, processes it and dumps it. In a dump "|" separates the slots, and a blank belongs to
 * the word that follows it.
 */
#include "additions/c_post_proc_addition_util_arabic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "w_postproc/fake_pp_engines.h"

namespace {

using fake_pp::CellSpec;
using fake_pp::Dump;
using fake_pp::MakeCellNet;
using VELM_OXA::CPostProcAdditionUtilArabic;

std::string Apply(const std::vector<CellSpec>& cells) {
  cn::CnNet net = MakeCellNet(cells);
  CPostProcAdditionUtilArabic arabic;
  bool carry = false;
  std::string text;
  EXPECT_EQ(arabic.Process(net, ConfigInfo(), PP_LANG_ARABIC, 1, carry, text, false, true), 0);
  return Dump(net);
}

// Every pair of the eight number labels and the empty label: a blank unless
// the pair is one of the seven joined ones.
TEST(ArabicAdditionTest, NumberLabelPairs) {
  // Nine labels give 81 ordered pairs, and the order matters: NumStrArabic then PointArabic joins,
  // the reverse gets a blank.
  const std::vector<std::string> labels = {
      "",           "NumStrArabic", "NumOrdArabic",         "NumSeqArabic",        "PointArabic",
      "DateArabic", "TimeArabic",   "FractionArabic_fenzi", "FractionArabic_fenmu"};
  const std::vector<std::pair<std::string, std::string>> joined = {
      {"NumStrArabic", "NumStrArabic"},        {"NumStrArabic", "NumSeqArabic"},
      {"NumStrArabic", "PointArabic"},         {"NumStrArabic", "FractionArabic_fenmu"},
      {"NumSeqArabic", "NumStrArabic"},        {"PointArabic", "NumSeqArabic"},
      {"FractionArabic_fenzi", "NumSeqArabic"}};
  int kept = 0;
  for (const std::string& a : labels)
    for (const std::string& b : labels) {
      bool join = false;
      for (const auto& p : joined) join = join || (p.first == a && p.second == b);
      // Counts the table entries that were really met; an entry naming a label absent from the
      // list above would otherwise go unnoticed.
      kept += join;
      EXPECT_EQ(Apply({{"<s>"}, {"1", 0, a}, {"2", 0, b}, {"</s>"}}),
                join ? "<s>|1|2| </s>" : "<s>|1| 2| </s>")
          << a << "/" << b;
    }
  EXPECT_EQ(kept, 7);
}

TEST(ArabicAdditionTest, PunctuationBlanksAndShortNetworks) {
  struct Row {
    std::vector<CellSpec> cells;
    std::string expect;
  };
  // The mark with attribute 2 gets no blank but the word after it does, a word that already starts
  // with a blank gets no second one, and an empty word stays empty.
  const Row rows[] = {
      {{{"<s>"}, {"مرحبا"}, {"،", 2}, {"عالم"}, {"</s>"}}, "<s>|مرحبا|،| عالم| </s>"},
      {{{"<s>"}, {"a"}, {" b"}, {""}, {"c"}, {"</s>"}}, "<s>|a| b||c| </s>"},
      {{{"<s>"}, {"a"}, {"</s>", 2}}, "<s>|a|</s>"},
      {{{"<s>"}, {"</s>"}}, "<s>|</s>"},
      {{{"<s>"}}, "<s>"},
      {{}, ""},
  };
  for (const Row& r : rows) EXPECT_EQ(Apply(r.cells), r.expect);
}

}  // namespace
