// Text dictionaries, paragraph features, word lists and matrix dumps.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "log/log_destination.h"
#include "log/logging.h"
#include "punc_test_util.h"

namespace {

using punctest::Count;
using punctest::Stderr;
using punctest::TempFile;

// Feeds small files to the WordClass loaders and compares the resulting words, ids, counts and
// matrices with exact expected values; the dump functions are checked the other way round, by
// reading back what they wrote. Text turns a string into the bytes a TempFile is made from, and
// ReadAll returns a dump whole, so line ends and trailing blanks count in the comparison. Where a
// function logs, Stderr runs the call and returns the log text, and Count finds a message in it.
// Several tests load twice into the same object on purpose, to show whether a loader adds to or
// replaces what is there.
std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A repeated word goes into id2word again but keeps its first id, and a new id is the number of
// distinct words so far. Here "d" stands at position 3 of id2word yet has id 2, so the two
// containers cannot be used as inverses after a repeat. The line "b,c" adds nothing, while a lone
// "," is a word.
TEST(PuncTextLoaders, LoadDictLineEnds) {
  for (const char* nl : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(nl));
    std::string text;
    for (const char* line : {"a", ",", "b,c", "", "a", "d"}) text += std::string(line) + nl;
    TempFile f(Text(text));
    WordClass w;
    EXPECT_EQ(w.LoadDict(f.path().c_str()), 1);
    EXPECT_EQ(w.word2id, (std::map<std::string, int32_t>{{"a", 0}, {",", 1}, {"d", 2}}));
    EXPECT_EQ(w.id2word, (std::vector<std::string>{"a", ",", "a", "d"}));
  }
  // Loaders add to what is there; blanks around a word go; a blank line and
  // a missing file add nothing.
  TempFile f(Text(" e \n   \nd"));
  WordClass w;
  // Loading "d" first gives it id 0, so the file's "e" must get 1 and its "d" may only lengthen
  // the list.
  w.LoadDict_mem("d\0\0\0", 1, 4);
  EXPECT_EQ(w.LoadDict(f.path().c_str()), 1);
  EXPECT_EQ(w.word2id, (std::map<std::string, int32_t>{{"d", 0}, {"e", 1}}));
  EXPECT_EQ(w.id2word, (std::vector<std::string>{"d", "e", "d"}));
  EXPECT_EQ(w.LoadDict("/nonexistent/oxa/dict"), 1);
  EXPECT_EQ(w.id2word.size(), 3u);
}

// The total is the third field of the first line; the 9 in "y 2 9" is not taken. A word without a
// count is skipped, so in the second case "x" gets its value from "x 4", and the later "x 6" does
// not replace it. A count that is no number is stored as 0. In " 7 8" the leading blank makes the
// word empty: nothing is stored, but 8 is still the total.
TEST(PuncTextLoaders, TfidfDict) {
  struct Case {
    const char* text;
    std::map<std::string, int32_t> tf;
    int32_t total;
  } cases[] = {
      {"N 5 1000\nx 3\n", {{"N", 5}, {"x", 3}}, 1000},
      {"N 5\nx\ny 2 9\nx 4\nx 6\n", {{"N", 5}, {"x", 4}, {"y", 2}}, 0},
      {"lone\n", {}, 0},
      {" 7 8\nz q\n", {{"z", 0}}, 8},
      {"", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempFile f(Text(c.text));
    WordClass w;
    EXPECT_EQ(w.LoadTFIDFDict(f.path().c_str()), 1);
    EXPECT_EQ(w.word2tf, c.tf);
    EXPECT_EQ(w.tfidf_total, c.total);
  }
}

// The header gives the rows and a size that becomes the column count after adding one and rounding
// up to a multiple of four: 99 gives 100, 100 gives 104, 3 gives 4. Ids are line positions after
// the header, so a repeated "x" still uses up a number and "y" gets 2, unlike in LoadDict.
TEST(PuncTextLoaders, ParagraphDict) {
  std::vector<float> values(2 * 104);
  // Multiples of 0.5 are exact in a float and all differ, so a value that lands one place off
  // fails the comparison.
  for (size_t i = 0; i < values.size(); ++i) values[i] = float(i) * 0.5f;
  std::vector<uint8_t> bin(values.size() * 4);
  std::memcpy(bin.data(), values.data(), bin.size());
  TempFile feat(bin);
  struct Case {
    const char* dict;
    bool feature_file;
    int rc;
    uint32_t rows, cols;
    std::map<std::string, int32_t> ids;
  } cases[] = {
      {"2 99\nx\ny z\n", true, 1, 2, 100, {{"x", 0}, {"y", 1}}},
      {"2 100\nx\nx\ny\n", true, 1, 2, 104, {{"x", 0}, {"y", 2}}},
      {"1 3\n", true, 1, 1, 4, {}},
      {"2\nx\n", true, 1, 9, 9, {{"x", 0}}},  // one field: no shape
      {"-2 5\n", true, 1, 9, 9, {}},
      {"", true, 1, 9, 9, {}},
      {"2 99\nx\n", false, 0, 2, 100, {{"x", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    TempFile dict(Text(c.dict));
    WordClass w;
    CPUMatrix m;
    // The 9 by 9 shape is a marker: a header that is missing, too short or negative must leave it
    // untouched.
    m.Resize(9, 9);
    int rc = -7;
    const std::string feature = c.feature_file ? feat.path() : "/nonexistent/oxa/feat";
    const std::string err =
        Stderr([&] { rc = w.LoadParagDict(dict.path().c_str(), feature.c_str(), m); });
    // A missing feature file is the one case that returns 0, yet the matrix has its new shape and
    // the words are loaded by then.
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(m.rows, c.rows);
    EXPECT_EQ(m.cols, c.cols);
    EXPECT_EQ(w.word2id, c.ids);
    EXPECT_EQ(Count(err, "Create or open paragraph featureFile file: /nonexistent/oxa/feat"),
              c.feature_file ? 0u : 1u)
        << err;
    if (c.feature_file && m.rows == 2) {
      // The values fill the features in file order; the file holds 208.
      const size_t n = size_t(m.rows) * m.cols;
      // With 2 by 100 the first 200 values are used and the second row begins at values[100], with
      // no gap for the rounding.
      for (size_t i = 0; i < n; ++i) EXPECT_EQ(m.data[i], i < 208 ? values[i] : 0.0f) << i;
    }
    if (!c.feature_file) EXPECT_EQ(m.data[0], 0.0f);
  }
}

// Field k holds seed * 1000 + k, except field 101, which holds the bare seed and is read back as
// the label. FeatureLine(2, 102) runs from 2000 to 2100 and ends with 2.
std::string FeatureLine(int seed, int fields) {
  std::string s;
  for (int k = 0; k < fields; ++k) {
    s += (k == 101 ? std::to_string(seed) : std::to_string(seed * 1000 + k)) + " ";
  }
  return s + "\n";
}

// Each sample takes 104 consecutive floats, so sample i starts at data[104 * i]; fields 0 to 100
// are features and the last three places stay zero. The label count and m.cols can differ, as
// three labels beside two columns show, so take neither as the size of the other.
TEST(PuncTextLoaders, ParagraphFeatures) {
  TempFile f(Text(FeatureLine(1, 103) + FeatureLine(2, 102) + FeatureLine(3, 102)));
  WordClass w;
  CPUMatrix m;
  std::vector<int> labels;
  EXPECT_EQ(w.LoadParagFeature(f.path().c_str(), m, labels, 10), 1);
  EXPECT_EQ(m.rows, 104u);
  EXPECT_EQ(m.cols, 2u);
  EXPECT_EQ(labels, (std::vector<int>{1, 2, 3}));
  for (int i = 0; i < 2; ++i) {
    for (int k = 0; k < 104; ++k) {
      EXPECT_EQ(m.data[104 * i + k], k <= 100 ? float((i + 1) * 1000 + k) : 0.0f) << i << k;
    }
  }
  // A line limit; short lines read zeros and label 0.
  TempFile g(Text(FeatureLine(4, 102) + "5 6\n\n" + FeatureLine(7, 102)));
  // The limit of 3 stops before the line with seed 7. The same matrix and labels are passed again,
  // which shows that their old contents are replaced, and a missing file leaves both empty while
  // still returning 1.
  EXPECT_EQ(w.LoadParagFeature(g.path().c_str(), m, labels, 3), 1);
  EXPECT_EQ(m.cols, 3u);
  EXPECT_EQ(labels, (std::vector<int>{4, 0, 0}));
  EXPECT_EQ(m.data[104], 5.0f);
  EXPECT_EQ(m.data[105], 6.0f);
  EXPECT_EQ(m.data[106], 0.0f);
  EXPECT_EQ(m.data[208], 0.0f);
  EXPECT_EQ(w.LoadParagFeature("/nonexistent/oxa/feat", m, labels, 3), 1);
  EXPECT_EQ(m.cols, 0u);
  EXPECT_TRUE(labels.empty());
}

// The first form appends to the list and takes words from the fourth field on; "c", after the
// short line, is not taken. The second form takes one word per line, an empty one for a blank
// line, and drops the carriage return. Its values do not run parallel to the words: "c" is
// words[3], but its 2 is values[2].
TEST(PuncTextLoaders, TextWords) {
  TempFile f(Text("1 2 3 a b\n1 2\n1 2 3 c\n"));
  WordClass w;
  std::vector<std::string> words = {"x"};
  EXPECT_EQ(w.LoadTextWords(f.path().c_str(), words), 1);
  EXPECT_EQ(words, (std::vector<std::string>{"x", "a", "b"}));

  TempFile g(Text("a 0.5\r\n\r\nb\r\nc 2 9\r\n"));
  words.clear();
  std::vector<float> values;
  EXPECT_EQ(w.LoadTextWords(g.path().c_str(), words, values), 1);
  EXPECT_EQ(words, (std::vector<std::string>{"a", "", "b", "c"}));
  EXPECT_EQ(values, (std::vector<float>{0.5f, 0.0f, 2.0f}));
}

// A separator at the end of the text opens no last empty piece, while one at the start or two in a
// row do give empty pieces. An empty separator leaves the text whole, and empty text adds nothing.
// The "kept" entry proves that pieces are appended.
TEST(PuncTextLoaders, SplitStr) {
  struct Case {
    const char* text;
    const char* sep;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a\n\nb\n", "\n", {"a", "", "b"}}, {"\na", "\n", {"", "a"}}, {"", "\n", {}},
      {"a--b--", "--", {"a", "b"}},       {"a\nb", "", {"a\nb"}},   {"", "", {}},
  };
  for (const Case& c : cases) {
    // PrintToString shows the line breaks as escapes, which keeps the trace on one line.
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    std::vector<std::string> pieces = {"kept"};
    splitstr(c.text, c.sep, pieces);
    std::vector<std::string> want = {"kept"};
    want.insert(want.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(pieces, want);
  }
}

// The second argument is the length of a column, and the two numbers after the title are a
// half-open column range: 2 to 3 picks v[4] and v[5]. The last flag decides whether the "col N:"
// prefixes are written, not whether the file is emptied, and an empty title writes no line.
TEST(PuncDumps, WriteMatrixToFile) {
  TempFile f;
  const float v[] = {1, 2, 3, 4, 0.333333333f, 1e-7f};
  WriteMatrixToFile(v, 2, f.path(), "w", 0, 2, true);
  EXPECT_EQ(ReadAll(f.path()), "w\ncol 0:1 2 \ncol 1:3 4 \n\n\n");
  WriteMatrixToFile(v, 2, f.path(), "", 2, 3, false);  // appended
  EXPECT_EQ(ReadAll(f.path()), "w\ncol 0:1 2 \ncol 1:3 4 \n\n\n0.333333 1e-07 \n\n\n");
  WriteMatrixToFile(v, 2, "/nonexistent/oxa/dump", "w", 0, 2, true);  // skipped

  CPUMatrix m;
  m.Resize(2, 2);
  std::copy(v, v + 4, m.data);
  TempFile g;
  // An end of -1 means up to the last column.
  WriteGPUMatrixToFile(m, g.path(), "", 0, -1, true);
  WriteGPUMatrixToFile(m, g.path(), "", 1, 9, true);  // rows past the matrix are left out
  EXPECT_EQ(ReadAll(g.path()), "col 0:1 2 \ncol 1:3 4 \n\n\ncol 1:3 4 \n\n\n");
}

// The matrix goes to standard output with plain row numbers and to the log with "col N:" prefixes,
// so both streams are captured around one call.
TEST(PuncDumps, PrintCPUMatrix) {
  CPUMatrix m;
  m.Resize(2, 3);
  for (int i = 0; i < 6; ++i) m.data[i] = float(i) + 0.5f;
  LogDestination::SetLogDestination(0, "");
  testing::internal::CaptureStdout();
  const std::string log = Stderr([&] { PrintCPUMatrix(m, "flag", 0, -1); });
  const std::string out = testing::internal::GetCapturedStdout();
  // The log destination is static state that outlives this test, so it is set again before the
  // checks.
  LogDestination::SetLogDestination(2, "");
  EXPECT_EQ(out, "0:0.5 1.5 2.5 \n1:3.5 4.5 5.5 \n");
  EXPECT_EQ(Count(log, "PrintMatrx | flag: flag"), 1u) << log;
  EXPECT_EQ(Count(log, "PrintMatrx | matrix: col 0:0.5 1.5 2.5 "), 1u) << log;
  EXPECT_EQ(Count(log, "PrintMatrx | matrix: col 1:3.5 4.5 5.5 "), 1u) << log;
  // Counting the shorter text as well proves that no third matrix line was logged.
  EXPECT_EQ(Count(log, "PrintMatrx | matrix"), 2u) << log;
}

}  // namespace
