// Word ids and pronunciations of grammar words over a small writer-made
// lexicon: whole words, pieces, digit strings and their limit, extended words,
// the cross-product cap, phone arrays, and alignment beyond 31 pieces.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fsa/fsa_net.h"
#include "fsa/fsa_res_loader.h"
#include "fsa/g2p_res.h"
#include "fsa_writer/g2p_model_writer.h"
#include "fsa_writer/lexicon_fixture.h"

namespace {

// The names the word list may use as phones. "qq" is absent, so get_phone gives -1 for it and one
// pronunciation of the word "bad" cannot be resolved.
const char kTriphones[] =
    "-\nsil\naa\nbb\nei\njj\ning\nyy\nii\ner\nhh\neh\nax\nll\now\nkk\nss\nzz\niy\nww\nay\nblank\n";

// GBK texts as bytes: bei, jing, and the numerals one and two.
const std::string kBei = "\xB1\xB1";
const std::string kJing = "\xBE\xA9";
const std::string kYi = "\xD2\xBB";  // GBK numeral one
const std::string kEr = "\xB6\xFE";  // GBK numeral two

// Each line is a word followed by its phones, with "|" between alternative pronunciations. The
// gaps matter to the tests: jing+bei has no entry while bei+jing does, the digit 3 is absent, and
// q has no entry although a, b and c do.
std::string word_list() {
  return "<eps>\n<s>\n</s>\n" + kBei + kJing + " bb ei jj ing\n" + kBei + " bb ei\n" + kJing +
         " jj ing\n1 yy ii\n2 er\n" + kYi + " yy ii\n" + kEr +
         " er\nhello hh eh ll ow | hh ax ll ow\n"
         "x kk ss | eh kk ss | zz\ny ww ay | ww iy | yy\nz zz iy | zz eh\na aa\nb bb\nc ss iy\n"
         "bad qq | bb\n";
}

// Binds a fresh network to the small lexicon for each test. Extended words and the digit-word
// count build up inside the network, so expected ids such as wc() + 1 hold only from a fresh
// start.
class FsaNetLexicon : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    lex_ = make_lexicon(kTriphones, word_list(), &err);
    ASSERT_TRUE(lex_ != nullptr) << err;
    // In these rules "|" joins the phones of one output, so c becomes ss followed by iy. In the
    // word list the same sign separates alternatives.
    std::string model = write_g2p_model(
        g2p_model_from_rules({{"a", "aa", 1}, {"b", "bb", 1}, {"q", "kk", 1}, {"c", "ss|iy", 1}}));
    ASSERT_EQ(g2p_.load_model(model.data(), model.size()), 0);
    // The network starts without a letter-to-phone model. Tests that need one call setRes again
    // with g2p_.
    net_.setRes(lex_->words.get(), lex_->triphones.get(), nullptr);
    net_.setLanguageType(FSA_LANGUAGE_MAIN);
  }
  int id(const std::string& w) { return lex_->words->get(w.data(), w.size()); }
  // An unknown name becomes -1 here, so a misspelt phone in an expected list would show up as -1
  // and not as an error.
  int16_t ph(const char* name) { return static_cast<int16_t>(lex_->triphones->get_phone(name)); }
  int32_t wc() { return lex_->words->wordCount; }

  // net_ is given raw pointers into lex_ and g2p_. Members are destroyed in reverse order, so
  // declaring net_ last makes it go first, while both resources still exist.
  std::unique_ptr<LexiconFixture> lex_;
  G2pRes g2p_;
  FsaNet net_;
};

TEST_F(FsaNetLexicon, BindingTakesCountsAndSilence) {
  // The counter starts at the lexicon's word count, so the first extended word gets wc() + 1.
  EXPECT_EQ(net_.extendWordCounter(), wc());
  EXPECT_EQ(net_.silPhoneId(), lex_->triphones->get_phone("sil"));
  EXPECT_EQ(net_.silTriphoneId(), lex_->triphones->get_siltriphoneID());
  EXPECT_EQ(net_.g2p(), nullptr);
  // Checks that these names resolve, since two unknown phones would both be -1 and compare equal
  // in later tests.
  for (const char* name : {"sil", "aa", "bb", "kk", "ss", "zz", "ww", "yy", "ll", "hh", "iy"})
    EXPECT_GE(ph(name), 0) << name;
  EXPECT_EQ(ph("qq"), -1);
  net_.setRes(lex_->words.get(), lex_->triphones.get(), &g2p_);
  EXPECT_EQ(net_.g2p(), &g2p_);
}

TEST_F(FsaNetLexicon, WholeWordsAndPieces) {
  std::vector<int32_t> ids;
  bool missing = false;
  // A lexicon word yields its id alone, although its pieces are words too.
  EXPECT_EQ(net_.get_wordid_list(kBei + kJing, ids, missing, 1, 0, false), 0);
  EXPECT_EQ(ids, std::vector<int32_t>{id(kBei + kJing)});
  // Pieces of a word the lexicon lacks as a whole.
  ids.clear();
  // The ids follow the order of the pieces in the text, jing before bei.
  EXPECT_EQ(net_.get_wordid_list(kJing + kBei, ids, missing, 1, 0, false), 0);
  EXPECT_EQ(ids, (std::vector<int32_t>{id(kJing), id(kBei)}));
  EXPECT_FALSE(missing);
  // Japanese: a lexicon word goes through the split path and yields the same id.
  net_.setLanguageType(FSA_LANGUAGE_JAPANESE);
  ids.clear();
  EXPECT_EQ(net_.getOneWordPhoneList("hello", ids, missing), 0);
  EXPECT_EQ(ids, std::vector<int32_t>{id("hello")});
  // A word of 512 bytes or more is not split: no id, and the flag.
  net_.setLanguageType(FSA_LANGUAGE_MAIN);
  ids.clear();
  std::string longWord;
  // 256 copies of a two-byte character make exactly 512 bytes, the smallest length that is
  // refused.
  for (int i = 0; i < 256; ++i) longWord += kBei;
  // The refusal still returns 0, so a caller has to look at the flag and not just at the return
  // code.
  EXPECT_EQ(net_.getOneWordPhoneList(longWord, ids, missing), 0);
  EXPECT_TRUE(ids.empty());
  EXPECT_TRUE(missing);
}

TEST_F(FsaNetLexicon, ExtendedAndDigitWords) {
  // One row per setting of the extend argument. Without it "12" gives the ids of its two digits;
  // with it "12" becomes one extended word, numbered after abq, and counts as a digit word.
  struct Case {
    bool extend;
    std::vector<int32_t> ids;
    std::vector<std::string> extended;
    int digits;
  };
  const int base = wc();
  const std::vector<Case> cases = {
      {false, {base + 1, id("1"), id("2")}, {"abq"}, 0},
      {true, {base + 1, base + 2}, {"abq", "12"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extend);
    // A new network per row, because abq must get base + 1 both times and the digit count must
    // start at zero.
    FsaNet net;
    net.setRes(lex_->words.get(), lex_->triphones.get(), nullptr);
    net.setLanguageType(FSA_LANGUAGE_MAIN);
    std::vector<int32_t> ids;
    bool missing = false;
    EXPECT_EQ(net.get_wordid_list("abq12", ids, missing, 1, 0, c.extend), 0);
    EXPECT_FALSE(missing);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(net.fsaRes()->extendWords, c.extended);
    EXPECT_EQ(net.fsaRes()->digitWordCount, c.digits);
    // A digit that is missing: nothing at all, the flag, but abq stays registered.
    ids.clear();
    EXPECT_EQ(net.get_wordid_list("abq13", ids, missing, 1, 0, c.extend), 0);
    EXPECT_TRUE(ids.empty());
    EXPECT_TRUE(missing);
    // The list grows by one in both rows, from 1 to 2 and from 2 to 3, although abq was already in
    // it: a repeated word is appended again, and "13" adds nothing.
    EXPECT_EQ(net.fsaRes()->extendWords.size(), c.extended.size() + 1);
  }
}

TEST_F(FsaNetLexicon, DigitWordLimit) {
  std::vector<int32_t> ids;
  bool missing = false;
  // Sets the counter directly to one below the limit, which spares registering 2047 words. The
  // next digit word is accepted as number 2048 and the one after it fails.
  net_.fsaRes()->digitWordCount = 2047;
  EXPECT_EQ(net_.get_wordid_list("12", ids, missing, 1, 0, true), 0);
  EXPECT_EQ(net_.fsaRes()->digitWordCount, 2048);
  ids.clear();
  EXPECT_EQ(net_.get_wordid_list("12", ids, missing, 1, 0, true), 15208);
  EXPECT_TRUE(ids.empty());
  std::vector<PronunciationList> lists;
  // The phone lookup meets the same limit and passes the same code on.
  EXPECT_EQ(net_.get_phone_list("12", lists, ids, true), 15208);
}

// Letter runs that get_wordid_list accepts without giving an id. It returns 0, leaves the flag
// false and registers nothing, so an empty id list can come without any sign of a missing word.
TEST_F(FsaNetLexicon, LongAndHyphenatedLetterRuns) {
  const std::string letters17 = "abcabcabcabcabcab";
  for (const std::string& w : {letters17, std::string("ab-c")}) {
    SCOPED_TRACE(w);
    std::vector<int32_t> ids;
    bool missing = false;
    int before = net_.extendWordCounter();
    EXPECT_EQ(net_.get_wordid_list(w, ids, missing, 1, 0, false), 0);
    EXPECT_TRUE(ids.empty());
    EXPECT_FALSE(missing);
    EXPECT_EQ(net_.extendWordCounter(), before);
  }
  // The phone lookup gives the 17 letters an extended id and pronunciations
  // made of the letters' own.
  std::vector<PronunciationList> lists;
  std::vector<int32_t> ids;
  EXPECT_EQ(net_.get_phone_list(letters17, lists, ids, false), 0);
  ASSERT_EQ(ids.size(), 1u);
  // The counter is raised before the id is given out, so after the call it equals the newest id.
  EXPECT_EQ(ids[0], net_.extendWordCounter());
  ASSERT_EQ(lists.size(), 1u);
  // a, b and c have one pronunciation each, so joining them leaves a single one for the whole run.
  ASSERT_EQ(lists[0].size(), 1u);
  // abc five times plus ab is 17 letters. Each gives one phone, except that c gives two, hence 22.
  EXPECT_EQ(lists[0][0].size(), 17u + 5u);  // c, five times, has two phones
}

TEST_F(FsaNetLexicon, DictListsOfIds) {
  // 31 ids is the most this lookup takes. With 32 it returns 0 and adds no list, so callers must
  // compare the sizes before pairing lists with ids.
  std::vector<int32_t> ids31(31, id("hello")), ids32(32, id("hello"));
  std::vector<PronunciationList> lists;
  EXPECT_EQ(net_.get_phonelist_from_dict(ids32, lists), 0);
  EXPECT_TRUE(lists.empty());
  EXPECT_EQ(net_.get_phonelist_from_dict(ids31, lists), 0);
  ASSERT_EQ(lists.size(), 31u);
  EXPECT_EQ(lists[0], (PronunciationList{{ph("hh"), ph("eh"), ph("ll"), ph("ow")},
                                         {ph("hh"), ph("ax"), ph("ll"), ph("ow")}}));
}

// x, y and z have 3, 3 and 2 pronunciations, 18 combinations in all. The first of x takes 6 of the
// 8 places and the second takes the other 2, so the third, zz, is lost.
TEST_F(FsaNetLexicon, CrossProductKeepsFirstEight) {
  std::vector<PronunciationList> lists;
  EXPECT_EQ(net_.get_phonelist_from_dict(std::string("xyz"), lists), 0);
  ASSERT_EQ(lists.size(), 1u);
  const PronunciationList x = {{ph("kk"), ph("ss")}, {ph("eh"), ph("kk"), ph("ss")}, {ph("zz")}};
  const PronunciationList y = {{ph("ww"), ph("ay")}, {ph("ww"), ph("iy")}, {ph("yy")}};
  const PronunciationList z = {{ph("zz"), ph("iy")}, {ph("zz"), ph("eh")}};
  PronunciationList expected;
  // The loop order is part of the expectation: the last letter varies fastest, and the cap keeps
  // whichever combinations come first.
  for (const auto& a : x)
    for (const auto& b : y)
      for (const auto& c : z) {
        Pronunciation p = a;
        p.insert(p.end(), b.begin(), b.end());
        p.insert(p.end(), c.begin(), c.end());
        if (expected.size() < 8) expected.push_back(p);
      }
  EXPECT_EQ(lists[0], expected);
}

TEST_F(FsaNetLexicon, PhoneArrays) {
  std::vector<PronunciationList> lists;
  std::vector<int32_t> ids;
  ASSERT_EQ(net_.get_phone_list("a", lists, ids, false), 0);
  std::vector<std::vector<PhoneInfo>> arrays;
  EXPECT_EQ(net_.get_oneword_phone_array(ids, lists, arrays), 0);
  const int32_t sil = net_.silPhoneId();
  ASSERT_EQ(arrays.size(), 1u);
  // The word id sits on the last phone of its piece and other entries carry 0. A single phone is
  // followed by three silences, while the five-phone array below has none.
  EXPECT_EQ(arrays[0], (std::vector<PhoneInfo>{{ph("aa"), id("a")}, {sil, 0}, {sil, 0}, {sil, 0}}));

  // Two pieces with 3 and 2 pronunciations: 6 arrays, the second piece's
  // alternatives over every array made before.
  ids = {id("x"), id("z")};
  lists.clear();
  arrays.clear();
  net_.get_phonelist_from_dict(ids, lists);
  net_.get_oneword_phone_array(ids, lists, arrays);
  ASSERT_EQ(arrays.size(), 6u);
  EXPECT_EQ(
      arrays[1],
      (std::vector<PhoneInfo>{
          {ph("eh"), 0}, {ph("kk"), 0}, {ph("ss"), id("x")}, {ph("zz"), 0}, {ph("iy"), id("z")}}));
  // Here the first piece varies fastest, the reverse of the cross product above. Index 3 is
  // therefore the first pronunciation of x with the second of z: kk ss zz eh.
  EXPECT_EQ(arrays[3][0].phone, ph("kk"));
  EXPECT_EQ(arrays[3][3].phone, ph("eh"));

  // Eight ambiguous pieces stop at 128 arrays.
  ids.assign(8, id("x"));
  lists.clear();
  arrays.clear();
  net_.get_phonelist_from_dict(ids, lists);
  net_.get_oneword_phone_array(ids, lists, arrays);
  // Eight pieces with three pronunciations each would make 6561 arrays without the cap.
  EXPECT_EQ(arrays.size(), 128u);
}

TEST_F(FsaNetLexicon, StoredPronunciationWithMissingPhoneIsDropped) {
  PronunciationList prons;
  // Starts at -1 so that the expected 1 must have been written by the call.
  int count = -1;
  EXPECT_EQ(net_.get_phone_list(prons, count, id("bad")), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(prons, PronunciationList{{ph("bb")}});
}

TEST_F(FsaNetLexicon, ExtendedWordPronunciations) {
  // SetUp bound the network without a model, so it is bound again here before any word is
  // registered.
  net_.setRes(lex_->words.get(), lex_->triphones.get(), &g2p_);
  net_.setLanguageType(FSA_LANGUAGE_MAIN);
  std::vector<int32_t> ids;
  bool missing = false;
  // HELLO lower-cases to a single lexicon piece: lexicon pronunciations even
  // with a letter-to-phone model. abq splits into three pieces: converted.
  ASSERT_EQ(net_.get_wordid_list("HELLO abq", ids, missing, 1, 0, false), 0);
  ASSERT_EQ(ids.size(), 2u);
  PronunciationList prons;
  int count = 0;
  EXPECT_EQ(net_.get_phone_list(prons, count, ids[0]), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(prons[0], (Pronunciation{ph("hh"), ph("eh"), ph("ll"), ph("ow")}));
  prons.clear();
  EXPECT_EQ(net_.get_phone_list(prons, count, ids[1]), 0);
  EXPECT_EQ(count, 1);
  // The lexicon has no q, so kk can come only from the model's rule.
  EXPECT_EQ(prons, (PronunciationList{{ph("aa"), ph("bb"), ph("kk")}}));
  // An id beyond the extended words.
  EXPECT_EQ(net_.get_phone_list(prons, count, net_.extendWordCounter() + 1), -1);
}

TEST_F(FsaNetLexicon, LetterToPhoneList) {
  net_.setRes(lex_->words.get(), lex_->triphones.get(), &g2p_);
  std::vector<PronunciationList> lists;
  // The capital C is matched by the rule for c, which supplies both ss and iy.
  EXPECT_EQ(net_.get_phonelist_from_g2p("Cab", lists, {}), 0);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0], (PronunciationList{{ph("ss"), ph("iy"), ph("aa"), ph("bb")}}));
  // The digit has no place in a letter conversion, and the call fails with -1. Letters without a
  // rule, as in the next call, still return 0.
  EXPECT_EQ(net_.get_phonelist_from_g2p("a1", lists, {}), -1);
  EXPECT_EQ(net_.get_phonelist_from_g2p("zz", lists, {}), 0);  // no path: one empty pronunciation
  // Success can thus come with a pronunciation of no phones, which callers must be ready for.
  EXPECT_EQ(lists.back(), PronunciationList{{}});
}

TEST_F(FsaNetLexicon, ListsStayAlignedBeyond31Pieces) {
  std::string w;
  // 33 pieces are more than one dictionary lookup by ids accepts, yet 66 bytes stay well under the
  // 512-byte limit on splitting.
  for (int i = 0; i < 33; ++i) w += kBei;
  std::vector<PronunciationList> lists;
  std::vector<int32_t> ids;
  EXPECT_EQ(net_.get_phone_list(w, lists, ids, false), 0);
  EXPECT_EQ(ids.size(), 33u);
  EXPECT_EQ(lists.size(), ids.size());
  // Mixed runs: every id has its list.
  lists.clear();
  ids.clear();
  net_.setRes(lex_->words.get(), lex_->triphones.get(), &g2p_);
  EXPECT_EQ(net_.get_phone_list(kJing + kBei + "12ab" + kBei, lists, ids, true), 0);
  // List k belongs to id k, so equal sizes are what callers rely on when lexicon words, a digit
  // word and letters are mixed.
  EXPECT_EQ(lists.size(), ids.size());
}

TEST_F(FsaNetLexicon, UpdateSplitRewritesFirstBlock) {
  Fsa_res_loader loader;
  const std::string text = kJing + kBei + kJing + ";hello;";
  // Each semicolon closes a block, so this text gives two blocks of one word each.
  ASSERT_EQ(loader.parseFsaForUpdate(text.data(), text.size(), "s"), 0);
  net_.setLanguageType(FSA_LANGUAGE_NONE);
  net_.fbSplitWord(loader);
  ASSERT_EQ(loader.slotBlocks.size(), 2u);
  // The split puts "/" between pieces and keeps bei+jing together because it is a lexicon word
  // itself, giving two pieces and not three.
  EXPECT_EQ(loader.slotBlocks[0].words, std::vector<std::string>{kJing + "/" + kBei + kJing});
  // hello is a single lexicon word and comes out without a separator.
  EXPECT_EQ(loader.slotBlocks[1].words, std::vector<std::string>{"hello"});
}

}  // namespace
