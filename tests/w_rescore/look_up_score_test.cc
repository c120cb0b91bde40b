// The on-disk n-gram lookup against the plain back-off oracle, over models
// made by the ARPA converter and loaded by the LM loader.
#include "look_up_score.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "arpa_oracle.h"
#include "lm_fixture.h"
#include "lm_models.h"
#include "ngram_struct.h"
#include "other_info.h"
#include "res_writer/arpa_synthetic.h"

using rescore_test::ArpaOracle;
using rescore_test::ConvertedLm;
using VELM_OXA::LookUpScore;

namespace {

// Decoder ids of words, by the fixture's word table.
class Ids {
 public:
  explicit Ids(const std::vector<std::string>& words) {
    for (size_t i = 0; i < words.size(); ++i) id_[words[i]] = static_cast<int>(i);
  }
  // `order` ids, trailing -1.
  std::vector<int> of(const std::vector<std::string>& w, int order) const {
    // The result has exactly `order` slots, so w may hold at most `order` words. at() throws for a
    // word outside the table instead of quietly inserting it as id 0. With order 3, {"a", "b"}
    // gives the ids of a and b, then -1.
    std::vector<int> ids(order, -1);
    for (size_t i = 0; i < w.size(); ++i) ids[i] = id_.at(w[i]);
    return ids;
  }

 private:
  std::map<std::string, int> id_;
};

// Tally of one run of check(). The mismatch count covers every disagreement, including those that
// are not printed.
struct Checked {
  int sequences = 0;
  int mismatches = 0;
};

// Scores `w` with the lookup and the oracle; records a mismatch.
void check(LookUpScore& lookup, const ArpaOracle& oracle, const Ids& ids,
           const std::vector<std::string>& w, Checked* c) {
  // Starts at a value the models' negative scores do not produce, so a lookup that returned 0
  // without writing the score would show as a mismatch.
  short score = 1;
  // The id vector is a temporary that lives until the end of this full expression, so the pointer
  // is valid for the call and not after it.
  const int ret = lookup.LMNgramProb(ids.of(w, lookup.order).data(), &score);
  const short want = oracle.score(w);
  ++c->sequences;
  if (ret != 0 || score != want) {
    // The increment comes before the comparison, so counting goes on after the fifth mismatch
    // while the messages stop. A broken lookup then gives five examples and a total, not thousands
    // of failures.
    if (++c->mismatches <= 5) {
      std::string text;
      for (const std::string& s : w) text += s + " ";
      ADD_FAILURE() << text << "ret " << ret << " score " << score << " oracle " << want;
    }
  }
}

// The words that sequences are drawn from. <unk> is left out, so no generated sequence asks for it
// by name.
std::vector<std::string> model_words(const ArpaOracle& oracle) {
  std::vector<std::string> v;
  for (const std::string& w : oracle.vocab())
    if (w != "<unk>") v.push_back(w);
  return v;
}

TEST(LookUpScore, HandMadeModelsMatchTheOracleOnEveryWordSequence) {
  struct Case {
    const char* name;
    const char* arpa;
    int order;
    // How many n-grams of length 2 and 3 the converter is expected to add. conv.inserted is
    // indexed by length minus one, hence [1] and [2] below. In kArpa3 the one added bigram is the
    // suffix "c e".
    uint64_t inserted2, inserted3;
  };
  const Case cases[] = {
      {"order3", rescore_test::kArpa3, 3, 1, 0},
      {"order4", rescore_test::kArpa4, 4, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArpaOracle oracle(c.arpa);
    const std::vector<std::string> table = rescore_test::decoder_words(oracle.vocab());
    ConvertedLm lm(c.name, c.arpa, &table);
    ASSERT_TRUE(lm.ok);
    EXPECT_EQ(c.inserted2, lm.conv.inserted[1]);
    EXPECT_EQ(c.inserted3, lm.conv.inserted[2]);
    LookUpScore lookup;
    ASSERT_EQ(0, lookup.start(lm.lm(), c.order));
    ASSERT_EQ(0, lookup.open_file());
    const Ids ids(table);
    const std::vector<std::string> words = model_words(oracle);
    // Every sequence of 1 .. order words of the model.
    Checked checked;
    std::vector<std::string> seq;
    // A depth-first walk in which seq is the current prefix. It is a std::function because the
    // lambda has to call itself by name. Seven words at order 3, for example, would give 7 + 49 +
    // 343 = 399 checks.
    std::function<void()> walk = [&] {
      if (!seq.empty()) check(lookup, oracle, ids, seq, &checked);
      // Tested after scoring, so sequences of full length are still checked but not extended; a
      // longer one would not fit the `order` ids.
      if (static_cast<int>(seq.size()) == c.order) return;
      for (const std::string& w : words) {
        seq.push_back(w);
        walk();
        seq.pop_back();
      }
    };
    walk();
    EXPECT_EQ(0, checked.mismatches) << "of " << checked.sequences;
  }
}

TEST(LookUpScore, ScoresOfNoteInTheOrderThreeModel) {
  ArpaOracle oracle(rescore_test::kArpa3);
  const std::vector<std::string> table = rescore_test::decoder_words(oracle.vocab());
  ConvertedLm lm("notes3", rescore_test::kArpa3, &table);
  ASSERT_TRUE(lm.ok);
  LookUpScore lookup;
  ASSERT_EQ(0, lookup.start(lm.lm(), 3));
  ASSERT_EQ(0, lookup.open_file());
  const Ids ids(table);
  // Scores are log10 values times 256, cut toward zero by the cast to short. So -0.2 becomes -51.2
  // and then -51, and -2.25 plus -0.3 becomes -652.8 and then -652.
  auto score = [&](const std::vector<std::string>& w) {
    short s = 1;
    EXPECT_EQ(0, lookup.LMNgramProb(ids.of(w, 3).data(), &s));
    return s;
  };
  // The highest order, reached through a context without back-off.
  EXPECT_EQ(static_cast<short>(-0.2f * 256), score({"a", "b", "c"}));
  // An empty range: f's unigram plus a's back-off.
  EXPECT_EQ(static_cast<short>((-2.25f + -0.3f) * 256), score({"a", "f"}));
  // The inserted suffix "c e" (c's back-off plus e's unigram), then the
  // back-off of the context "a c".
  EXPECT_EQ(static_cast<short>((-1.6f + 0.0f + -0.1f) * 256), score({"a", "c", "e"}));
  // Stored back-offs: +0.0 for the context "c", -0.0 for "f", "g" and <unk>.
  FILE* f = std::fopen(lm.path.c_str(), "rb");
  ASSERT_NE(nullptr, f);
  // Reads the raw bits because +0.0 and -0.0 compare equal as floats; only the sign bit tells them
  // apart. A unigram record takes 16 bytes with the back-off 4 bytes in, so id 3 is read 52 bytes
  // after the start of the table.
  auto backoff_bits = [&](int modelId) {
    uint32_t bits = 0;
    std::fseek(f, lm.lm()->tablePos[VELM_OXA::LMResParser::kUnigram] + 16 * modelId + 4, SEEK_SET);
    EXPECT_EQ(1u, std::fread(&bits, 4, 1, f));
    return bits;
  };
  EXPECT_EQ(0x00000000u, backoff_bits(3));
  EXPECT_EQ(0x80000000u, backoff_bits(6));
  EXPECT_EQ(0x80000000u, backoff_bits(7));
  EXPECT_EQ(0x80000000u, backoff_bits(0));
  std::fclose(f);
  // Saturated, not wrapped.
  EXPECT_EQ(-32768, score({"g"}));
  // Adding a's back-off of -0.3 to a unigram that is already below the range of short must stay at
  // the lower limit.
  EXPECT_EQ(-32768, score({"a", "g"}));
}

// Order 3 with ranges too long for one read: all 600 words precede "v0" (a
// unigram's range of 600 bigrams) and "v1 v0" (a bigram's range of 600
// trigrams).
std::string wide_ranges_arpa() {
  const int n = 600;
  auto w = [](int i) { return "v" + std::to_string(i); };
  // A score between -0.001 and -0.997; i = 0 with salt 1 gives -0.002. Neighbouring words differ
  // by 0.037, or by 0.96 where the remainder wraps, which is more than 9 score units, so landing
  // on the adjacent entry of a long range shows up as a wrong score.
  auto p = [](int i, int salt) { return std::to_string(-0.001 * ((i * 37 + salt) % 997 + 1)); };
  std::string t = "\\data\\\nngram 1=" + std::to_string(n) +
                  "\nngram 2=" + std::to_string(2 * n - 1) + "\nngram 3=" + std::to_string(n) +
                  "\n\n\\1-grams:\n";
  for (int i = 0; i < n; ++i) t += p(i, 1) + "\t" + w(i) + "\t" + p(i, 2) + "\n";
  t += "\n\\2-grams:\n";
  for (int i = 0; i < n; ++i) {
    t += p(i, 3) + "\t" + w(i) + " v0\n";
    // Leaves out "v1 v1", which is why the header announces 2n - 1 = 1199 bigrams. The trigram "v1
    // v1 v0" written below therefore has no bigram entry for its context.
    if (i != 1) t += p(i, 4) + "\t" + w(i) + " v1\t" + p(i, 5) + "\n";
  }
  t += "\n\\3-grams:\n";
  for (int i = 0; i < n; ++i) t += p(i, 6) + "\t" + w(i) + " v1 v0\n";
  return t + "\n\\end\\\n";
}

TEST(LookUpScore, SeededModelsMatchTheOracle) {
  struct Case {
    uint64_t seed;
    std::vector<uint64_t> counts;  // empty: the wide ranges model
  };
  const Case cases[] = {
      {1, {60, 400, 700}},
      {2, {200, 1500, 1500}},
      {3, {40, 300, 500, 600}},
      {4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    const std::string arpa =
        c.counts.empty() ? wide_ranges_arpa() : res_writer::synthetic_arpa(c.seed, c.counts);
    ArpaOracle oracle(arpa);
    const int order = c.counts.empty() ? 3 : static_cast<int>(c.counts.size());
    const std::vector<std::string> table = rescore_test::decoder_words(oracle.vocab());
    ConvertedLm lm("seeded" + std::to_string(c.seed), arpa, &table);
    ASSERT_TRUE(lm.ok);
    EXPECT_FALSE(lm.conv.binned);
    LookUpScore lookup;
    ASSERT_EQ(0, lookup.start(lm.lm(), order));
    ASSERT_EQ(0, lookup.open_file());
    const Ids ids(table);
    Checked checked;
    // Every n-gram of the model, and each with one more older word.
    const std::vector<std::string> words = model_words(oracle);
    // The generator's raw output is fixed by the C++ standard and is reduced with % rather than a
    // distribution, so a seed gives the same draws with every library. Adding or removing a draw
    // changes all the later ones.
    std::mt19937 rng(static_cast<unsigned>(c.seed));
    for (int n = 1; n <= order; ++n) {
      for (const std::vector<std::string>& g : oracle.ngrams(n)) {
        check(lookup, oracle, ids, g, &checked);
        // An n-gram of full order has no room for another word. For shorter ones, the extra word
        // in front leads either to a longer stored n-gram or to a back-off onto g.
        if (n < order) {
          std::vector<std::string> longer{words[rng() % words.size()]};
          longer.insert(longer.end(), g.begin(), g.end());
          check(lookup, oracle, ids, longer, &checked);
        }
      }
    }
    // Random sequences: mostly back-off paths.
    for (int i = 0; i < 2000; ++i) {
      std::vector<std::string> w(1 + rng() % order);
      for (std::string& s : w) s = words[rng() % words.size()];
      check(lookup, oracle, ids, w, &checked);
    }
    EXPECT_EQ(0, checked.mismatches) << "of " << checked.sequences;
    // As one batch, whose lookups share contexts (20 of them) and repeated
    // word sequences: every arc gets the oracle's score.
    std::vector<std::vector<std::string>> contexts(20);
    // Each context gets 1 to order - 1 words, which leaves a slot for the word appended to it
    // below.
    for (std::vector<std::string>& ctx : contexts)
      for (int k = 1 + static_cast<int>(rng() % (order - 1)); k > 0; --k)
        ctx.push_back(words[rng() % words.size()]);
    LatticeVelm<VELM_OXA::OtherInfo> lat;
    // Sized once and never grown, because the batch keeps pointers to the elements and a
    // reallocation would leave them dangling.
    std::vector<VELM_OXA::NgramPointToArc> cells(1500);
    std::vector<std::pair<VELM_OXA::NgramStruct, VELM_OXA::NgramPointToArc*>> batch;
    std::vector<short> want;
    for (size_t i = 0; i < cells.size(); ++i) {
      std::vector<std::string> w = contexts[rng() % contexts.size()];
      // Only eight final words over 20 contexts allow at most 160 different sequences, so the 1500
      // entries are bound to repeat some.
      w.push_back(words[rng() % 8]);
      VELM_OXA::NgramStruct key(static_cast<uint8_t>(order));
      const std::vector<int> id = ids.of(w, order);
      for (int k = 0; k < order; ++k) key.words[k] = id[static_cast<size_t>(k)];
      key.length = static_cast<uint8_t>(w.size());
      key.node = static_cast<int32_t>(i);
      cells[i].arc = lat.add_arc(0, 1, 0, 0.0f, 0.0f, 0.0f, VELM_OXA::OtherInfo(), nullptr);
      cells[i].next = nullptr;
      batch.emplace_back(key, &cells[i]);
      want.push_back(oracle.score(w));
    }
    // A scale of 1 and a penalty of 0 leave the bare converted score in each arc, so only the
    // lookup is under test here.
    ASSERT_EQ(0, lookup.UpdateNgramScoreToNewArc(batch, 1.0f, 0.0f));
    int wrong = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
      // The factors are ln 10 and 1/256, so a score of -256 becomes -2.302585. Scores outside
      // -10000 to -1 count as 0. The comparison can be exact because multiplying by 1/256, a power
      // of two, adds no rounding.
      const short s = want[i];
      const float value =
          s >= -10000 && s <= -1 ? static_cast<float>(s) * 2.302585f * 0.00390625f : 0.0f;
      wrong += cells[i].arc->fLmScore != value;
    }
    EXPECT_EQ(0, wrong);
  }
}

TEST(LookUpScore, WordsTheModelCannotScore) {
  ArpaOracle oracle(rescore_test::kArpa3);
  std::vector<std::string> table = rescore_test::decoder_words(oracle.vocab());
  ConvertedLm lm("outside", rescore_test::kArpa3, &table);
  ASSERT_TRUE(lm.ok);
  // The map has one entry fewer than the table: the marker lies beyond it.
  ASSERT_EQ(table.size() - 1, lm.lm()->nWordMapSize);
  ASSERT_EQ((std::vector<std::string>{"<eps>", "zz_not_in_the_model"}), lm.conv.absent);
  LookUpScore lookup;
  ASSERT_EQ(0, lookup.start(lm.lm(), 3));
  const Ids ids(table);
  short s = 5;
  const std::vector<int> none{-1, -1, -1};
  EXPECT_EQ(0, lookup.LMNgramProb(none.data(), &s));  // no file needed
  EXPECT_EQ(0, s);
  ASSERT_EQ(0, lookup.open_file());
  struct Case {
    std::vector<std::string> words;
    int ret;
  };
  // The last row holds both kinds of word and still expects 0: a word beyond the map decides the
  // result even beside one that alone would give 16009.
  const Case cases[] = {
      {{"a", "zz_not_in_the_model"}, 16009},
      {{"zz_not_in_the_model", "a", "b"}, 16009},
      {{"<eps>"}, 16009},
      {{"a", "#HOTWORD#"}, 0},  // beyond the map: 0, never 16009
      {{"#HOTWORD#", "zz_not_in_the_model"}, 0},
  };
  for (const Case& c : cases) {
    // Set again for each row so that the 0 checked below must have been written by this call, on
    // the failing rows too.
    s = 5;
    EXPECT_EQ(c.ret, lookup.LMNgramProb(ids.of(c.words, 3).data(), &s)) << c.words[0];
    EXPECT_EQ(0, s);
  }
  // A negative id other than the -1 padding, here between two non-negative ones, gives a score of
  // 0 and no error.
  const std::vector<int> negative{3, -7, 4};
  EXPECT_EQ(0, lookup.LMNgramProb(negative.data(), &s));
  EXPECT_EQ(0, s);
}

TEST(LookUpScore, BindingAndFile) {
  ArpaOracle oracle(rescore_test::kArpa3);
  const std::vector<std::string> table = rescore_test::decoder_words(oracle.vocab());
  LookUpScore lookup;
  EXPECT_EQ(16014, lookup.start(nullptr, 3));
  EXPECT_EQ(16002, lookup.open_file());  // nothing bound
  {
    // The lookup outlives this model, so it is bound to another one below before it is used again.
    ConvertedLm lm("binding", rescore_test::kArpa3, &table);
    ASSERT_TRUE(lm.ok);
    EXPECT_EQ(16014, lookup.start(lm.lm(), 4));  // order 3 model, order 4 expansion
    ASSERT_EQ(0, lookup.start(lm.lm(), 3));
    const Ids ids(table);
    short s = 5;
    // Binding alone does not open the file, so scoring real words fails until open_file() has
    // succeeded.
    EXPECT_EQ(16002, lookup.LMNgramProb(ids.of({"a", "b"}, 3).data(), &s));
    ASSERT_EQ(0, lookup.open_file());
    EXPECT_EQ(0, lookup.LMNgramProb(ids.of({"a", "b"}, 3).data(), &s));
    EXPECT_EQ(static_cast<short>(-0.4f * 256), s);
    // An open file keeps serving after the path is gone; a closed one is not
    // reopened.
    std::remove(lm.path.c_str());
    EXPECT_EQ(0, lookup.LMNgramProb(ids.of({"a", "b"}, 3).data(), &s));
    lookup.close_file();
    EXPECT_EQ(16002, lookup.open_file());
    // Asked twice because a failed open must not leave the lookup in a state where the next call
    // reports success.
    EXPECT_EQ(16002, lookup.open_file());
  }
  // A model without word map scores every n-gram 0.
  ConvertedLm plain("nomap", rescore_test::kArpa3, nullptr);
  ASSERT_TRUE(plain.ok);
  EXPECT_EQ(1, plain.lm()->nLmType);
  ASSERT_EQ(0, lookup.start(plain.lm(), 3));
  ASSERT_EQ(0, lookup.open_file());
  for (int w = 0; w < 4; ++w) {
    const std::vector<int> ids{w, w + 1, -1};
    short s = 5;
    EXPECT_EQ(0, lookup.LMNgramProb(ids.data(), &s));
    EXPECT_EQ(0, s);
  }
}

// Scores on the scale's edges: s = -10000 and -1 are applied, -10001, 0 and
// a saturated -32768 add nothing.
const char* const kEdges =
    "\\data\\\nngram 1=7\nngram 2=1\nngram 3=1\n\n\\1-grams:\n"
    "-39.0625\tt10000\n-39.06640625\tt10001\n0\tzero\n-0.00390625\tone\n-1.5\thalf\t-0.5\n"
    "-150\tbig\n-2\tx\n\n\\2-grams:\n-0.5\thalf one\t-0.25\n\n\\3-grams:\n"
    "-0.25\thalf one zero\n\n\\end\\\n";

TEST(LookUpScore, UpdateNgramScoreToNewArc) {
  ArpaOracle oracle(kEdges);
  const std::vector<std::string> table = rescore_test::decoder_words(oracle.vocab());
  ConvertedLm lm("edges", kEdges, &table);
  ASSERT_TRUE(lm.ok);
  const Ids ids(table);
  using VELM_OXA::NgramPointToArc;
  using VELM_OXA::NgramStruct;
  using VELM_OXA::OtherInfo;
  struct Row {
    std::vector<std::string> words;
    short s;
    std::vector<int> arcWords;  // the word ids of the arcs on the entry's list
  };
  // The edge values are exact in binary: -39.0625 * 256 = -10000 and -39.06640625 * 256 = -10001,
  // while -150 * 256 = -38400 saturates. "x half one" has no trigram and x has no back-off, so it
  // takes the -0.5 of "half one", which is -128.
  const std::vector<Row> rows = {
      {{"t10000"}, -10000, {3}},
      {{"t10001"}, -10001, {3}},
      {{"zero"}, 0, {3, 0}},
      {{"one"}, -1, {0, 7, 8}},
      {{"half"}, -384, {3}},
      {{"big"}, -32768, {3}},
      {{"x", "half", "one"}, -128, {5}},
      {{"half", "one", "zero"}, -64, {5}},
  };
  const float lmscale = 1.6f, wordpenalty = 0.5f;
  LatticeVelm<OtherInfo> lat;
  // The lists link to these cells by address, so the vector must not grow. Both build() calls draw
  // on it through `used` and need 13 cells together.
  std::vector<NgramPointToArc> cells(64);
  size_t used = 0;
  auto build = [&](const std::vector<Row>& rs) {
    std::vector<std::pair<NgramStruct, NgramPointToArc*>> map;
    for (const Row& r : rs) {
      NgramStruct key(3);
      const std::vector<int> w = ids.of(r.words, 3);
      for (int i = 0; i < 3; ++i) key.words[i] = w[i];
      key.length = static_cast<uint8_t>(r.words.size());
      NgramPointToArc* head = nullptr;
      // Runs backwards and puts each cell in front, so the finished list has the order of
      // arcWords: for {0, 7, 8} the cell of 8 is made first and that of 0 becomes the head.
      for (size_t i = r.arcWords.size(); i-- > 0;) {
        NgramPointToArc* cell = &cells[used++];
        // The old total of -7 is the acoustic -2 plus the language score -5. The update has to
        // replace the -5 and rebuild the total from the acoustic part, not add to what is there.
        cell->arc = lat.add_arc(0, 1, r.arcWords[i], -7.0f, -2.0f, -5.0f, OtherInfo(), nullptr);
        cell->next = head;
        head = cell;
      }
      map.emplace_back(key, head);
    }
    return map;
  };
  LookUpScore lookup;
  ASSERT_EQ(0, lookup.start(lm.lm(), 3));
  const auto map = build(rows);
  // No open_file() call comes before this; the update opens the file itself and leaves it open for
  // the last check of the test.
  ASSERT_EQ(0, lookup.UpdateNgramScoreToNewArc(map, lmscale, wordpenalty));
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    EXPECT_EQ(r.s, oracle.score(r.words)) << r.words[0];
    float value = 0.0f;
    if (r.s >= -10000 && r.s <= -1) value = static_cast<float>(r.s) * 2.302585f * 0.00390625f;
    // The scale applies before the penalty, so the penalty itself is not scaled. For "half", -384
    // becomes about -3.4539, then -5.5262, and with the 0.5 for a real word -5.0262, which makes
    // the total -7.0262. Word id 0 gets no penalty, and a score out of range leaves a real word
    // with 0.5 alone.
    value *= lmscale;
    for (NgramPointToArc* p = map[i].second; p != nullptr; p = p->next) {
      const float want = p->arc->nWordId != 0 ? value + wordpenalty : value;
      EXPECT_EQ(want, p->arc->fLmScore) << r.words[0] << " arc word " << p->arc->nWordId;
      EXPECT_EQ(-2.0f + want, p->arc->fScore);
      EXPECT_EQ(-2.0f, p->arc->fAcScore);
    }
  }
  // A word the model lacks fails the batch before any arc changes.
  std::vector<Row> bad = {rows[4], {{"half", "zz_not_in_the_model"}, 0, {3}}};
  const auto failing = build(bad);
  EXPECT_EQ(16009, lookup.UpdateNgramScoreToNewArc(failing, lmscale, wordpenalty));
  for (const auto& e : failing)
    for (NgramPointToArc* p = e.second; p != nullptr; p = p->next)
      EXPECT_EQ(-5.0f, p->arc->fLmScore);
  // A file that cannot be opened fails even an empty batch.
  LookUpScore closed;
  ASSERT_EQ(0, closed.start(lm.lm(), 3));
  // `closed` is bound but has not opened the file yet, so it finds the path gone, whereas `lookup`
  // still holds its open file.
  std::remove(lm.path.c_str());
  const std::vector<std::pair<NgramStruct, NgramPointToArc*>> empty;
  EXPECT_EQ(16002, closed.UpdateNgramScoreToNewArc(empty, lmscale, wordpenalty));
  EXPECT_EQ(16002, closed.UpdateNgramScoreToNewArc(map, lmscale, wordpenalty));
  EXPECT_EQ(0, lookup.UpdateNgramScoreToNewArc(empty, lmscale, wordpenalty));  // open already
}

}  // namespace
