// The ARPA reader and the ARPA to LM converter of tools/res_writer: refused
// texts, the file layout the LM loader reads, quantile bins.
#include "res_writer/lm_trie_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "arpa_oracle.h"
#include "lm_fixture.h"
#include "lm_models.h"
#include "look_up_score.h"
#include "res_writer/arpa_reader.h"
#include "res_writer/arpa_synthetic.h"

using res_writer::ArpaModel;
using VELM_OXA::LMResParser;

namespace {

// The tests push ARPA texts through the reader, the converter, the file writer and the loader,
// then check either the loaded table positions or the scores that LookUpScore returns. Texts come
// from edits of one small model or from generators that build larger ones. ConvertedLm runs the
// whole chain in its constructor, so each test checks its ok flag before using the model. Expected
// scores come from ArpaOracle, built from the same text, and a lookup is made only after start and
// open_file have both returned 0.
const char* const kSmall =
    "preamble text\n"
    "\\data\\\n"
    "ngram 1=3\n"
    "ngram 2=2\n"
    "\n"
    "\\1-grams:\n"
    "-1.0\t<unk>\n"
    "-0.5\ta\t-0.25\n"
    "-0.75\tb\n"
    "\n"
    "\\2-grams:\n"
    "-0.125\ta b\n"
    "-0.375\tb a\n"
    "\n"
    "\\end\\\n";

// Only the first match is replaced. A fragment that is not found fails the test and leaves the
// text unchanged, so an edit of kSmall that breaks one of the cases below shows up by name.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ArpaReader, ReadsAndRefuses) {
  ArpaModel m;
  std::string err;
  ASSERT_TRUE(res_writer::read_arpa(kSmall, &m, &err)) << err;
  ASSERT_EQ(2, m.order());
  EXPECT_EQ((std::vector<std::string>{"<unk>", "a", "b"}), m.vocab);
  // Word ids follow the unigram order and lie flat, two per bigram: with a as 1 and b as 2, "a b"
  // gives 1, 2 and "b a" gives 2, 1.
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 2, 1}), m.orders[1].words);
  // Only "a" has a third field in its unigram line, so only its flag is set.
  EXPECT_EQ((std::vector<uint8_t>{0, 1, 0}), m.orders[0].hasBackoff);
  EXPECT_EQ(-0.25f, m.orders[0].backoff[1]);
  // Carriage returns, blanks for tabs and a leading plus sign are read too.
  std::string crlf;
  // The edit must come before the loop, because the fragments are searched in the plain text and
  // every newline then gets a carriage return in front of it.
  for (char c : replaced(kSmall, "-0.5\ta\t-0.25", "+-0.5 a  -0.25")) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_FALSE(res_writer::read_arpa(crlf, &m, &err));  // "+-0.5" is no number
  crlf = replaced(crlf, "+-0.5", "-0.5");
  EXPECT_TRUE(res_writer::read_arpa(replaced(crlf, "-0.75", "+0.75"), &m, &err)) << err;
  EXPECT_EQ(0.75f, m.orders[0].prob[2]);

  struct Case {
    const char* what;
    std::string text;
  };
  // Each case changes a single spot of a text that was read successfully above, so the refusal
  // must come from that change. For "more n-grams" the header announces 1 bigram while the section
  // still holds 2.
  const Case cases[] = {
      {"no data", replaced(kSmall, "\\data\\", "\\dada\\")},
      {"no end", replaced(kSmall, "\\end\\", "")},
      {"fewer n-grams", replaced(kSmall, "ngram 2=2", "ngram 2=3")},
      {"more n-grams", replaced(kSmall, "ngram 2=2", "ngram 2=1")},
      {"bad count line", replaced(kSmall, "ngram 2=2", "ngram 2=two")},
      {"order too high", replaced(kSmall, "ngram 2=2",
                                  "ngram 2=2\nngram 3=0\nngram 4=0\n"
                                  "ngram 5=0\nngram 6=0\nngram 7=0")},
      {"sections out of order", replaced(kSmall, "\\2-grams:", "\\3-grams:")},
      {"bad probability", replaced(kSmall, "-0.125", "-0.1x")},
      {"NaN probability", replaced(kSmall, "-0.125", "nan")},
      {"bad back-off", replaced(kSmall, "-0.25", "low")},
      {"too many fields", replaced(kSmall, "-0.125\ta b", "-0.125\ta b b b")},
      {"too few fields", replaced(kSmall, "-0.125\ta b", "-0.125")},
      {"word is no unigram", replaced(kSmall, "b a\n", "b c\n")},
      {"repeated unigram", replaced(kSmall, "\tb\n", "\ta\n")},
      {"repeated bigram", replaced(kSmall, "b a\n", "a b\n")},
  };
  for (const Case& c : cases) {
    // Without this, the message of the previous case could satisfy the check that a refusal
    // explains itself.
    err.clear();
    EXPECT_FALSE(res_writer::read_arpa(c.text, &m, &err)) << c.what;
    EXPECT_FALSE(err.empty()) << c.what;
  }
  // Order 1 reads but cannot be converted.
  const std::string unigrams = "\\data\\\nngram 1=2\n\n\\1-grams:\n-1\t<unk>\n-0.5\ta\n\n\\end\\\n";
  ASSERT_TRUE(res_writer::read_arpa(unigrams, &m, &err)) << err;
  res_writer::LmConversion conv;
  EXPECT_FALSE(res_writer::arpa_to_lm(m, nullptr, &conv, &err));
}

// An ARPA text of order 3 closed under prefixes and suffixes, with <unk> and
// exactly `counts` n-grams of each order.
std::string closed_arpa(const uint64_t counts[3]) {
  // The fixed seed gives the same model on every run with the same build.
  std::mt19937 rng(11);
  const uint32_t words = static_cast<uint32_t>(counts[0]) - 1;  // and <unk>
  // The set drops repeated draws, so the loop below runs until enough distinct pairs exist. It
  // would not end if counts[1] were above words * words; here 5000 is far below 999 * 999.
  std::set<std::pair<uint32_t, uint32_t>> bigrams;
  while (bigrams.size() < counts[1]) bigrams.emplace(rng() % words, rng() % words);
  // Lists the words that follow each word in some bigram, which is what the trigram step draws its
  // last word from.
  std::vector<std::vector<uint32_t>> next(words);
  for (const auto& b : bigrams) next[b.first].push_back(b.second);
  std::set<std::vector<uint32_t>> trigrams;
  const std::vector<std::pair<uint32_t, uint32_t>> list(bigrams.begin(), bigrams.end());
  while (trigrams.size() < counts[2]) {
    const auto& b = list[rng() % list.size()];
    // A word that starts no bigram cannot be extended, and the modulo in the next statement would
    // divide by zero.
    if (next[b.second].empty()) continue;
    // For a bigram "x y" the third word z is a successor of y, so both "x y" and "y z" are
    // bigrams. This is what keeps the model closed.
    trigrams.insert({b.first, b.second, next[b.second][rng() % next[b.second].size()]});
  }
  auto w = [](uint32_t i) { return "v" + std::to_string(i); };
  // Values run from -0.01 down to -4 in steps of 0.01.
  auto p = [&] { return std::to_string(-0.01 * (1 + rng() % 400)); };
  std::string t = "\\data\\\nngram 1=" + std::to_string(counts[0]) +
                  "\nngram 2=" + std::to_string(counts[1]) +
                  "\nngram 3=" + std::to_string(counts[2]) + "\n\n\\1-grams:\n-3\t<unk>\n";
  for (uint32_t i = 0; i < words; ++i) t += p() + "\t" + w(i) + "\t" + p() + "\n";
  t += "\n\\2-grams:\n";
  for (const auto& b : bigrams)
    t += p() + "\t" + w(b.first) + " " + w(b.second) + "\t" + p() + "\n";
  t += "\n\\3-grams:\n";
  for (const auto& g : trigrams) t += p() + "\t" + w(g[0]) + " " + w(g[1]) + " " + w(g[2]) + "\n";
  return t + "\n\\end\\\n";
}

TEST(LmTrieWriter, TablePositionsOfTheLayoutExample) {
  // Order 3 with 1000, 5000 and 7000 n-grams; no word map, so the tables
  // start 344 + 76 + 24 bytes into the file.
  const uint64_t counts[3] = {1000, 5000, 7000};
  rescore_test::ConvertedLm lm("example", closed_arpa(counts), nullptr);
  ASSERT_TRUE(lm.ok);
  // Any inserted n-gram would raise the counts and shift every position checked below.
  EXPECT_EQ((std::vector<uint64_t>{0, 0, 0}), lm.conv.inserted);
  const LMResParser* m = lm.lm();
  ASSERT_NE(nullptr, m);
  EXPECT_EQ((std::vector<uint64_t>{1000, 5000, 7000}), m->counts);
  const int64_t p0 = 444;
  EXPECT_EQ(p0, m->tablePos[LMResParser::kVocab]);
  EXPECT_EQ(p0 + 8008, m->tablePos[LMResParser::kQuant]);
  EXPECT_EQ(p0 + 794448, m->tablePos[LMResParser::kUnigram]);
  EXPECT_EQ(p0 + 810480, m->tablePos[LMResParser::kMiddle]);
  // The middle array before this has 5001 entries of 10 + 32 + 13 = 55 bits: 275055 bits round up
  // to 34382 bytes, and with the 8-byte pad 810480 + 34390 = 844870.
  EXPECT_EQ(p0 + 844870, m->tablePos[LMResParser::kHighest]);
  // The highest array: 7000 entries of 10 + 16 bits and the 8-byte pad.
  EXPECT_EQ(res_writer::lm_tables_size(3, m->counts), lm.conv.spec.tables_data.size());
  // One entry more than there are trigrams: 26 * 7001 = 182026 bits, rounded up to 22754 bytes,
  // plus 8.
  EXPECT_EQ(844870 + (26 * 7001 + 7) / 8 + 8,
            static_cast<int64_t>(lm.conv.spec.tables_data.size()));
  VELM_OXA::LookUpScore lookup;
  EXPECT_EQ(0, lookup.start(m, 3));
}

TEST(LmTrieWriter, LargerNextOrderWidensTheExtensionIndex) {
  // At most 400 bigrams over 20 words, about 1500 trigrams: the extension
  // index of a bigram is wider than its own count needs, and the loader, the
  // writer and the reader agree on it.
  const std::string arpa = res_writer::synthetic_arpa(21, {20, 150, 1500});
  rescore_test::ArpaOracle oracle(arpa);
  const std::vector<std::string> table = rescore_test::decoder_words(oracle.vocab());
  rescore_test::ConvertedLm lm("wide", arpa, &table);
  ASSERT_TRUE(lm.ok);
  const LMResParser* m = lm.lm();
  // Number of binary digits, 0 for 0; 1500 needs 11 and 401 needs 9.
  auto bits = [](uint64_t x) {
    int n = 0;
    for (; x != 0; x >>= 1) ++n;
    return static_cast<uint64_t>(n);
  };
  // Guards the premise of the test: if the generated model had too few trigrams, both widths would
  // agree and the check below would prove nothing.
  ASSERT_GT(bits(m->counts[2]), bits(m->counts[1] + 1));
  const uint64_t width = bits(m->counts[0]) + 32 + bits(m->counts[2]);
  EXPECT_EQ(m->tablePos[LMResParser::kMiddle] +
                static_cast<int64_t>((width * (m->counts[1] + 1) + 7) / 8 + 8),
            m->tablePos[LMResParser::kHighest]);
  VELM_OXA::LookUpScore lookup;
  ASSERT_EQ(0, lookup.start(m, 3));
  ASSERT_EQ(0, lookup.open_file());
  // Every trigram of the model, which the wider index must reach.
  std::map<std::string, int> id;
  // The table holds the vocabulary reversed, so the word at index i of n has decoder id n - i, and
  // the lookup has to translate ids rather than pass them through.
  for (size_t i = 0; i < table.size(); ++i) id[table[i]] = static_cast<int>(i);
  int mismatches = 0;
  for (const std::vector<std::string>& g : oracle.ngrams(3)) {
    const int ids[3] = {id[g[0]], id[g[1]], id[g[2]]};
    short s = 0;
    // A failed lookup counts as a mismatch too, and its score is then not compared.
    if (lookup.LMNgramProb(ids, &s) != 0 || s != oracle.score(g)) ++mismatches;
  }
  EXPECT_EQ(0, mismatches);
}

TEST(LmTrieWriter, QuantileBinsAboveTheTableSize) {
  // 66000 bigrams of distinct probabilities over 300 words: binned, each
  // within its bin's width.
  const int words = 300, bigrams = 66000;
  // 66000 distinct values are more than the 65536 that 16 bits can tell apart, so some must share
  // a bin.
  std::string arpa = "\\data\\\nngram 1=" + std::to_string(words) +
                     "\nngram 2=" + std::to_string(bigrams) + "\n\n\\1-grams:\n";
  for (int i = 0; i < words; ++i)
    arpa += std::to_string(-1.0 - i * 0.001) + "\tu" + std::to_string(i) + "\t-0.5\n";
  arpa += "\n\\2-grams:\n";
  char line[64];
  for (int i = 0; i < bigrams; ++i) {
    // Quotient and remainder by 300 make every pair unique, for example i = 301 gives "u1 u1".
    // Five decimals are just enough to keep neighbouring probabilities apart.
    std::snprintf(line, sizeof line, "%.5f\tu%d u%d\n", -0.00001 * (i + 1), i / words, i % words);
    arpa += line;
  }
  arpa += "\n\\end\\\n";
  rescore_test::ArpaOracle oracle(arpa);
  const std::vector<std::string> table = rescore_test::decoder_words(oracle.vocab());
  rescore_test::ConvertedLm lm("binned", arpa, &table);
  ASSERT_TRUE(lm.ok);
  EXPECT_TRUE(lm.conv.binned);
  VELM_OXA::LookUpScore lookup;
  ASSERT_EQ(0, lookup.start(lm.lm(), 2));
  ASSERT_EQ(0, lookup.open_file());
  std::map<std::string, int> id;
  for (size_t i = 0; i < table.size(); ++i) id[table[i]] = static_cast<int>(i);
  const std::vector<std::vector<std::string>> grams = oracle.ngrams(2);
  int worst = 0;
  // A sample of every 61st bigram stands for the whole list.
  for (size_t i = 0; i < grams.size(); i += 61) {
    const std::vector<std::string>& g = grams[i];
    const int ids[2] = {id[g[0]], id[g[1]]};
    short s = 0;
    ASSERT_EQ(0, lookup.LMNgramProb(ids, &s));
    worst = std::max(worst, std::abs(s - oracle.score(g)));
  }
  // Sharing a bin may move a score by at most one unit of the short score.
  EXPECT_LE(worst, 1);
  // Unigrams are stored as they are.
  for (const std::string& w : oracle.vocab()) {
    // The -1 after the word marks that no second word follows, so the unigram score is returned.
    const int ids[2] = {id[w], -1};
    short s = 0;
    ASSERT_EQ(0, lookup.LMNgramProb(ids, &s));
    EXPECT_EQ(oracle.score({w}), s) << w;
  }
}

}  // namespace
