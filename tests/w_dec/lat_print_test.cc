// The text dump of a lattice: exact lines, breadth-first from node 0, the
// end node's terminator left out, word texts from the word table.
#include "lat_print.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "w_oxa/test_util.h"
#include "wfst/word_syms_res.h"
#include "wfst_writer/wfst_writer.h"

namespace {

// Word ids: <eps> 0, <s> 1, </s> 2, turn 3, on 4.
std::unique_ptr<WordSymsRes> words() {
  std::vector<wfst_writer::Word> w;
  for (const char* t : {"<eps>", "<s>", "</s>", "turn", "on"}) w.push_back({t, {}, {}});
  std::string plain, err;
  EXPECT_TRUE(wfst_writer::WfstWriter::WordsPlain(w, false, {}, &plain, &err)) << err;
  std::unique_ptr<WordSymsRes> t(new WordSymsRes());
  EXPECT_EQ(0, t->loadMemRes(plain.data(), plain.size()));
  return t;
}

class LatPrintTest : public ::testing::Test {
 protected:
  std::string dump(const LatticeVelm<int>& lat, const WordSymsRes* table) {
    EXPECT_EQ(0, VELM_OXA::print_lattice(&lat, table, dir_.file("lat.txt").c_str()));
    return dir_.read("lat.txt");
  }
  oxa_test::TempDir dir_;
};

TEST_F(LatPrintTest, OneArcBeforeTheTerminator) {
  std::unique_ptr<WordSymsRes> table = words();
  LatticeVelm<int> lat;
  lat.add_arc(0, 3, 5, -3.5f, -1.25f, -2.25f, 0, "ignored");  // id 5 = word count: "-"
  lat.add_arc(3, -3, 0, 0, 0, 0, 0, nullptr);
  lat.nEndNode = 3;
  EXPECT_EQ("0         3         5  -  -1.250000  -2.250000  -3.500000\n", dump(lat, table.get()));
}

TEST_F(LatPrintTest, BreadthFirstLines) {
  std::unique_ptr<WordSymsRes> table = words();
  LatticeVelm<int> lat;
  lat.add_arc(0, 2, 1, -1, -1, 0, 0, nullptr);
  lat.add_arc(0, 1, 1, -2, -1.5f, -0.5f, 0, nullptr);
  lat.add_arc(1, 3, 3, -1, -1, 0, 0, nullptr);
  lat.add_arc(2, 3, 0, 0, 0, 0, 0, nullptr);
  lat.add_arc(3, 12345678, 4, 0.5f, 0.25f, 0.25f, 0, nullptr);  // a target beyond the nodes
  lat.add_arc(3, 9, -4, 0, 0, 0, 0, nullptr);                   // a negative word id
  lat.add_arc(9, -9, 0, 0, 0, 0, 0, nullptr);
  lat.nEndNode = 9;
  lat.add_arc(7, 8, 2, 0, 0, 0, 0, nullptr);  // not reached from node 0
  const std::string expected =
      "0         2         1  <s>  -1.000000  0.000000  -1.000000\n"
      "0         1         1  <s>  -1.500000  -0.500000  -2.000000\n"
      "2         3         0  <eps>  0.000000  0.000000  0.000000\n"
      "1         3         3  turn  -1.000000  0.000000  -1.000000\n"
      "3         12345678  4  on  0.250000  0.250000  0.500000\n"
      "3         9         -4  -  0.000000  0.000000  0.000000\n";
  EXPECT_EQ(expected, dump(lat, table.get()));
  // Without a word table every word reads "-".
  EXPECT_EQ(std::string::npos, dump(lat, nullptr).find("turn"));
}

TEST_F(LatPrintTest, NothingToWrite) {
  LatticeVelm<int> lat;
  EXPECT_EQ("", dump(lat, nullptr));  // no nodes: an empty file
  lat.add_arc(0, 1, 1, 0, 0, 0, 0, nullptr);
  EXPECT_EQ(0, VELM_OXA::print_lattice(nullptr, nullptr, dir_.file("x.txt").c_str()));
  EXPECT_EQ(0, VELM_OXA::print_lattice(&lat, nullptr, nullptr));
  EXPECT_EQ(0, VELM_OXA::print_lattice(&lat, nullptr, dir_.file("no/such/dir.txt").c_str()));
}

}  // namespace
