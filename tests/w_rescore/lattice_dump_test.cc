// The lattice text dumps: line formats, file mode, links not followed.
#include "lattice_dump.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "lattice_text.h"
#include "w_oxa/test_util.h"
#include "wfst/word_syms_res.h"

namespace {

TEST(LatticeDump, FormatsAndFiles) {
  oxa_test::TempDir dir;
  WordSymsRes syms;
  syms.wordCount = 3;
  syms.words = {"<eps>", "hello", "world"};
  LatticeVelm<int> lat;
  // Word 7 lies past the table of three words and is printed as "-". The closing arc of node 3 and
  // the arc from node 5, numbered above the end node, appear in neither dump.
  rescore_test::lattice_from_text(
      "0 1 1 -1.5 -0.25 -1.75\n0 2 7 -2 0 -2\n1 2 0 -0.5 0 -0.5\n2 3 2 -3.9 -0.1 -4\n"
      "3 -3 0 0 0 0\n5 1 1 0 0 0\n",
      &lat);
  ASSERT_EQ(0, VELM_OXA::print_latticeA(&lat, &syms, dir.file("a.txt").c_str()));
  EXPECT_EQ(
      "0  1  1  hello  -1.500000  -0.250000  -1.750000\n"
      "0  2  7  -  -2.000000  0.000000  -2.000000\n"
      "1  2  0  <eps>  -0.500000  0.000000  -0.500000\n"
      "2  3  2  world  -3.900000  -0.100000  -4.000000\n",
      dir.read("a.txt"));
  ASSERT_EQ(0, VELM_OXA::dump_lattice(&lat, nullptr, dir.file("b.txt").c_str()));
  // Without a symbol table every word prints as "-", epsilon included. Scores lose their fraction
  // towards zero: -3.9 becomes -3 and -0.25 becomes 0.
  EXPECT_EQ(
      "0        1        1|-|-1|0|-1\n"
      "0        2        7|-|-2|0|-2\n"
      "1        2        0|-|0|0|0\n"
      "2        3        2|-|-3|0|-4\n",
      dir.read("b.txt"));
  struct stat st;
  ASSERT_EQ(0, stat(dir.file("b.txt").c_str(), &st));
  // The dump is readable and writable by its owner only.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // A link at the path is not followed; a file in a missing folder is refused.
  dir.write("target.txt", "keep");
  ASSERT_EQ(0, symlink(dir.file("target.txt").c_str(), dir.file("link.txt").c_str()));
  EXPECT_EQ(16014, VELM_OXA::dump_lattice(&lat, &syms, dir.file("link.txt").c_str()));
  // An error code alone would not show whether the link's target had been truncated first, so its
  // content is checked as well.
  EXPECT_EQ("keep", dir.read("target.txt"));
  EXPECT_EQ(16014, VELM_OXA::print_latticeA(&lat, &syms, dir.file("no/such.txt").c_str()));
}

}  // namespace
