// The final result texts (vad, htk, plain, readable) of the three result
// kinds, their packing into the buffers with serials and the comma element,
// and the pinyin and word ends of the readable text (lexicon and forced
// alignment).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "assembler_fixture.h"
#include "result_fixture.h"
#include "util/text_encoding.h"

namespace {

using oxa_flush_test::Assembler;
using oxa_flush_test::Lexicon;
using oxa_flush_test::OneBest;
using oxa_flush_test::PhoneTable;
using oxa_flush_test::Rescored;
using oxa_flush_test::Taken;
using oxa_flush_test::Word;
using VELM_OXA::OxaFlushImp;

// Takes a builder's buffer as a string; "<none>" when no text was made.
std::string owned(char* p) {
  if (p == nullptr) return "<none>";
  std::string s = p;
  std::free(p);
  return s;
}

template <class R>
std::string vad_text(Assembler& a, const R* r) {
  char* out = nullptr;
  a->wGetRecResultFormat_vad(&out, r);
  return owned(out);
}
template <class R>
std::string htk_text(Assembler& a, const R* r, int n) {
  char* out = nullptr;
  a->wGetRecResultFormat_htk(&out, r, n);
  return owned(out);
}
template <class R>
std::string plain_text(Assembler& a, const R* r, int n) {
  char* out = nullptr;
  a->wGetRecResultFormat_plain(&out, r, n);
  return owned(out);
}
template <class R>
std::string readable_text(Assembler& a, const R* r, int n) {
  char* out = nullptr;
  a->wGetRecResultFormat_readable(&out, r, n);
  return owned(out);
}

const std::vector<Word> kHelloWorld = {{1, "<s>"}, {10, "hello"}, {11, "world"}, {2, "</s>"}};
const std::vector<Word> kHelloWord = {{1, "<s>"}, {10, "hello"}, {12, "word"}, {2, "</s>"}};
const std::vector<Word> kMarksOnly = {{1, "<s>"}, {2, "</s>"}};

class ResultTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    fake::clear_resources();
  }
  void TearDown() override { fake::clear_resources(); }
};

TEST_F(ResultTextTest, VadTexts) {
  const std::string noVad =
      "{\"sc\":\"0\",\"ws\":[{\"bg\":\"-1\",\"ed\":\"-1\",\"status\":\"NoVadOrVadError\"}]}";
  const std::string autoFinish =
      "{\"sc\":\"0\",\"ws\":[{\"bg\":\"-1\",\"ed\":\"-1\",\"status\":\"SpeechAutoFinish\"}]}";
  const OneBest words(kHelloWorld);
  const OneBest empty({});
  const struct {
    bool vad;
    int begin, end;
    const char* finish;
    const DecResult* result;
    std::string text;
  } cases[] = {
      {false, 35, 210, "0", &words.result, noVad},
      {false, -1, -1, "2", &empty.result, noVad},
      {false, -1, -1, "0", nullptr, noVad},
      {true, 35, 210, "0", &words.result,
       "{\"sc\":\"0\",\"ws\":[{\"bg\":\"35\",\"ed\":\"210\",\"status\":\"SpeechNormal\"}]}"},
      {true, 35, 210, "0x2", &empty.result,
       "{\"sc\":\"0\",\"ws\":[{\"bg\":\"35\",\"ed\":\"210\",\"status\":\"SpeechAutoFinish\"}]}"},
      {true, 12, -1, "0", &words.result,
       "{\"sc\":\"0\",\"ws\":[{\"bg\":\"12\",\"ed\":\"-1\",\"status\":\"SpeechNormal\"}]}"},
      {true, -1, -1, "0", &words.result, noVad},
      {true, -1, -1, "2", &empty.result, autoFinish},
      {true, -1, -1, "2", nullptr, autoFinish},
      {true, -1, -1, "0", &empty.result, "<none>"},
  };
  for (const auto& c : cases) {
    Assembler a(c.vad);
    ASSERT_EQ(0, a.start(1));
    fake::world().vadFinish = c.finish;
    a->nBeginFrame = c.begin;
    a->nEndFrame = c.end;
    EXPECT_EQ(c.text, vad_text(a, c.result)) << c.vad << " " << c.begin << " " << c.finish;
  }
}

TEST_F(ResultTextTest, HtkTexts) {
  Assembler a;
  ASSERT_EQ(0, a.start(1));
  const OneBest one(kHelloWorld);
  EXPECT_EQ("<s>\nhello\nworld\n</s>\n", htk_text(a, &one.result, 1));
  const Rescored two({kHelloWorld, kHelloWord});
  EXPECT_EQ("<s>\nhello\nworld\n</s>\n///\n<s>\nhello\nword\n</s>\n",
            htk_text(a, two.hyps.data(), 2));
  // A missing end mark is added; spaces around word texts stay.
  const OneBest open({{1, "<s>"}, {10, " hi "}, {11, "there"}});
  EXPECT_EQ("<s>\n hi \nthere\n</s>\n", htk_text(a, &open.result, 1));
  // Alternatives follow their word.
  OneBest alt(kHelloWorld);
  DecWord other;
  std::strcpy(other.text, "hullo");
  alt.words[1].pNext = &other;
  EXPECT_EQ("<s>\nhello%%hullo\nworld\n</s>\n", htk_text(a, &alt.result, 1));
  const OneBest marks(kMarksOnly);
  EXPECT_EQ("<none>", htk_text(a, &marks.result, 1));
  EXPECT_EQ("<none>", htk_text(a, static_cast<const DecResult*>(nullptr), 1));
  // Language 4: the words pass through post-processing (the fake hands the
  // text back) and come out one a line.
  Assembler k;
  k.cfg.woxa_param_bPostProcOn = true;
  ASSERT_EQ(0, k.start(4));
  EXPECT_EQ("<s>\nhello\nworld\n</s>\n", htk_text(k, &one.result, 1));
  EXPECT_EQ(1, fake::count_calls("ppProcess"));
}

TEST_F(ResultTextTest, PlainTexts) {
  const Rescored two({kHelloWorld, kHelloWord});
  const OneBest marks(kMarksOnly);
  const struct {
    const char* name;
    int language;
    const char* separator;
    bool postproc;
    bool lastBlock;
    bool stopping;
    bool vadOn;
    bool link;
    bool first;  // the two hypotheses, else the marks only
    std::string text;
  } cases[] = {
      {"two hypotheses", 1, " ", false, false, false, false, false, true,
       "hello~world\n///\nhello~word"},
      {"no separator", 1, "", false, false, false, false, false, true,
       "helloworld\n///\nhelloword"},
      {"end of stream", 1, " ", true, true, false, true, false, true,
       "hello~world\n///\nhello~word,tail"},
      {"linked segments", 1, " ", true, true, false, true, true, true,
       "hello~world\n///\nhello~wordtail"},
      {"stopping", 1, " ", true, true, true, true, false, true, "hello~world\n///\nhello~word"},
      {"not the last block", 1, " ", true, false, false, true, false, true,
       "hello~world\n///\nhello~word"},
      {"language 2 has no flush", 2, " ", true, true, false, true, false, true,
       "hello~world\n///\nhello~word"},
      {"empty result still flushes", 1, " ", true, true, false, true, false, false, "tail"},
      {"empty result without post-processing", 1, " ", false, true, false, true, false, false,
       "<none>"},
  };
  for (const auto& c : cases) {
    fake::reset();
    fake::world().ppTail = "tail";
    Assembler a;
    a.cfg.woxa_param_result_separator = c.separator;
    a.cfg.woxa_param_bPostProcOn = c.postproc;
    a.cfg.woxa_param_bVadOn = c.vadOn;
    a.cfg.woxa_param_bVadLinkOn = c.link;
    ASSERT_EQ(0, a.start(c.language));
    a->bLastBlock = c.lastBlock;
    a->bStopping = c.stopping;
    const std::string text =
        c.first ? plain_text(a, two.hyps.data(), 2) : plain_text(a, &marks.result, 1);
    EXPECT_EQ(c.text, text) << c.name;
  }
  // A grammar result is post-processed (here: flushed at the end of the
  // stream) only with bIsFsaUsePostProc.
  for (bool fsaPp : {false, true}) {
    fake::reset();
    fake::world().ppTail = "tail";
    Assembler a;
    a.cfg.woxa_param_bPostProcOn = true;
    a.cfg.woxa_param_bIsFsaUsePostProc = fsaPp;
    a.cfg.woxa_param_bVadLinkOn = true;
    a.cfg.woxa_param_result_separator = "";
    ASSERT_EQ(0, a.start(1));
    a->bLastBlock = true;
    OneBest g(kHelloWorld, 0, 1);
    EXPECT_EQ(fsaPp ? "helloworldtail" : "helloworld", plain_text(a, &g.result, 1));
  }
  // A failing post-processing keeps the sentence.
  fake::reset();
  fake::world().codes["ppProcess"] = 17001;
  Assembler f;
  f.cfg.woxa_param_result_separator = " ";
  ASSERT_EQ(0, f.start(1));
  const OneBest one(kHelloWorld);
  EXPECT_EQ("hello world", plain_text(f, &one.result, 1));
  // Language 4 joins with "~" and post-processing splits it again.
  fake::reset();
  Assembler k;
  ASSERT_EQ(0, k.start(4));
  EXPECT_EQ("helloworld", plain_text(k, &one.result, 1));
}

// The grammar compiler's empty word "-" (the decoder reports it on the arcs
// inside a word and on silences) is no word of the sentence: the packed htk,
// readable and plain texts leave it out and do not count it, and a path
// that lacks its end mark still shows its last word. Every result kind, and
// language 0, whose plain text could not take a lone "-".
TEST_F(ResultTextTest, PackedTextsLeaveOutPauseWords) {
  Lexicon lex({"-", "<s>", "</s>"});
  oxa_flush_test::publish_network(&lex, nullptr, nullptr);
  const std::vector<Word> paused = {{1, "<s>"}, {3, "-"},        {3, "-"}, {10, "alpha"},
                                    {3, "-"},   {11, "charlie"}, {3, "-"}};
  const std::vector<Word> one = {{1, "<s>"}, {3, "-"}, {12, "stop"}, {3, "-"}};
  const std::vector<Word> none = {{1, "<s>"}, {3, "-"}, {3, "-"}};
  const struct {
    const std::vector<Word>* words;
    const char* htk;                    // empty: no texts
    std::vector<std::string> readable;  // the words of the readable text
    const char* plain;                  // language 1: the network text handed back
  } cases[] = {
      {&paused, "<s>\nalpha\ncharlie\n</s>\n", {"alpha", "charlie"}, "alpha~charlie"},
      {&one, "<s>\nstop\n</s>\n", {"stop"}, "stop"},
      {&none, "", {}, ""},
  };
  for (int language : {0, 1}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(language) + " " + c.plain);
      std::string readable = std::string("{\"sc\":\"4\",\"mode\":\"fsa\",\"ismandarin\":\"") +
                             (language == 0 ? "true" : "false") +
                             "\",\"bg\":\"-1\",\"ed\":\"-1\",\"ws\":[";
      for (size_t i = 0; i < c.readable.size(); ++i)
        readable += std::string(i > 0 ? "," : "") + "{\"sc\":\"0\",\"w\":\"" + c.readable[i] +
                    "\",\"slot\":\"\",\"pinyin\":\"\",\"boundary\":\"\"}";
      readable += "],\"cf\":\"-1\"}";
      Rescored rescored({*c.words});
      rescored.hyps[0].nConfidence = 4;
      rescored.hyps[0].bFsa = 1;
      for (bool fromRescoring : {false, true}) {
        fake::reset();
        Assembler a;
        ASSERT_EQ(0, a.hold({{1, "WFST"}}));
        a.cfg.woxa_param_result_separator = " ";
        ASSERT_EQ(0, a.start(language));
        if (fromRescoring) {
          a->packRecResultInSadBuffer(rescored.hyps.data(), 1);
        } else {
          OneBest copy(*c.words, 4, 1);
          a->packRecResultInSadBuffer(&copy.result, 1);
          // The decoder's words are read, not changed.
          EXPECT_EQ(c.words->size(), static_cast<size_t>(copy.result.wordCount));
          EXPECT_STREQ("-", copy.words[1].text);
        }
        const std::vector<Taken> h = a.take(OxaFlushImp::kHtk);
        const std::vector<Taken> r = a.take(OxaFlushImp::kReadable);
        const std::vector<Taken> p = a.take(OxaFlushImp::kPlain);
        if (*c.htk == '\0') {
          EXPECT_TRUE(h.empty() && r.empty() && p.empty());
          continue;
        }
        ASSERT_EQ(1u, h.size());
        EXPECT_EQ(c.htk, h[0].text);
        ASSERT_EQ(1u, r.size());
        EXPECT_EQ(readable, r[0].text);
        ASSERT_EQ(1u, p.size());
        EXPECT_EQ(std::string::npos, p[0].text.find('-')) << p[0].text;
        if (language == 1) EXPECT_EQ(c.plain, p[0].text);
        // Post-processing took the sentence: nothing was refused.
        EXPECT_EQ(1, fake::count_calls("ppProcess"));
      }
    }
  }
}

TEST_F(ResultTextTest, ReadableTexts) {
  Assembler a;
  a.dec.params["wdec_param_decoderNetType"] = "wfst";
  ASSERT_EQ(0, a.start(1));
  a->nBeginFrame = 35;
  a->nEndFrame = 210;
  // The confidence of the utterance's final path follows the sentence score.
  a->resultCf_ = 612;
  const OneBest one(kHelloWorld, 87);
  const std::string worked =
      "{\"sc\":\"87\",\"mode\":\"wfst\",\"ismandarin\":\"false\",\"bg\":\"35\",\"ed\":\"210\","
      "\"ws\":["
      "{\"sc\":\"0\",\"w\":\"hello\",\"slot\":\"\",\"pinyin\":\"\",\"boundary\":\"\"},"
      "{\"sc\":\"0\",\"w\":\"world\",\"slot\":\"\",\"pinyin\":\"\",\"boundary\":\"\"}],"
      "\"cf\":\"612\"}";
  EXPECT_EQ(worked, readable_text(a, &one.result, 1));
  // Two hypotheses: a backquote between the objects; a later hypothesis of
  // two words has an empty array.
  Rescored two({kHelloWorld, kMarksOnly});
  two.hyps[0].nConfidence = 87;
  two.hyps[1].nConfidence = 5;
  EXPECT_EQ(worked +
                "`{\"sc\":\"5\",\"mode\":\"wfst\",\"ismandarin\":\"false\",\"bg\":\"35\",\"ed\":"
                "\"210\",\"ws\":[],\"cf\":\"612\"}",
            readable_text(a, two.hyps.data(), 2));
  // Grammar flag or an "fsa" decoder: mode fsa. Slot names are printed.
  OneBest g({{1, "<s>"}, {10, " call "}, {2, "</s>"}}, 3, 1);
  g.words[1].slotName = "who";
  a->nBeginFrame = a->nEndFrame = -1;
  EXPECT_EQ(
      "{\"sc\":\"3\",\"mode\":\"fsa\",\"ismandarin\":\"false\",\"bg\":\"-1\",\"ed\":\"-1\",\"ws\":["
      "{\"sc\":\"0\",\"w\":\"call\",\"slot\":\"who\",\"pinyin\":\"\",\"boundary\":\"\"}],"
      "\"cf\":\"612\"}",
      readable_text(a, &g.result, 1));
  a.dec.params["wdec_param_decoderNetType"] = "fsa";
  g.result.flag = 0;
  EXPECT_NE(std::string::npos, readable_text(a, &g.result, 1).find("\"mode\":\"fsa\""));
  // Texts from grammars are escaped; plain ones are not touched.
  OneBest q({{1, "<s>"}, {10, "a\"b\\c"}, {2, "</s>"}});
  q.words[1].slotName = "s\"1";
  const std::string t = readable_text(a, &q.result, 1);
  EXPECT_NE(std::string::npos, t.find("\"w\":\"a\\\"b\\\\c\",\"slot\":\"s\\\"1\"")) << t;
  const OneBest marks(kMarksOnly);
  EXPECT_EQ("<none>", readable_text(a, &marks.result, 1));
}

TEST_F(ResultTextTest, LanguageFourAndVersionPhrase) {
  Assembler a;
  a.cfg.woxa_param_bPostProcOn = true;
  ASSERT_EQ(0, a.start(4));
  const OneBest one(kHelloWorld, 87);
  EXPECT_EQ(
      "{\"sc\":\"0\",\"ws\":[{\"sc\":\"0\",\"w\":\"hello\",\"slot\":\"\",\"pinyin\":\"\","
      "\"boundary\":\"\"},{\"sc\":\"0\",\"w\":\"world\",\"slot\":\"\",\"pinyin\":\"\","
      "\"boundary\":\"\"}]}",
      readable_text(a, &one.result, 1));

  // The version phrase, split over two words, in language 0.
  const std::string phrase = utf8gbk("Velmora语音识别版本号");
  Assembler v;
  ASSERT_EQ(0, v.start(0));
  const OneBest ver({{1, "<s>"}, {10, phrase.substr(0, 7)}, {11, phrase.substr(7)}, {2, "</s>"}});
  EXPECT_EQ("{\"sc\":0,\"ws\":[{\"sc\":0,\"w\":\"ver1.0.9.2\",\"slot\":\"\"}]}",
            readable_text(v, &ver.result, 1));
  EXPECT_EQ("<s>\nver1.0.9.2\n</s>\n", htk_text(v, &ver.result, 1));
  EXPECT_NE(std::string::npos, plain_text(v, &ver.result, 1).find("ver1.0.9.2"));
}

TEST_F(ResultTextTest, PackingSerialsAndCommaElement) {
  Lexicon lex({"-", "<s>", "</s>"});
  oxa_flush_test::publish_network(&lex, nullptr, nullptr);
  const std::string comma =
      "{\"sc\":\"0\",\"bg\":\"-1\",\"ed\":\"-1\",\"ws\":[{\"sc\":\"0\",\"w\":\",\"}]}";
  for (bool fetchBetween : {false, true}) {
    Assembler a;
    ASSERT_EQ(0, a.hold({{1, "WFST"}}));
    a.cfg.woxa_param_result_separator = " ";
    ASSERT_EQ(0, a.start(1));
    a->nLastPgsLen = 9;
    a->nBeginFrame = 3;
    OneBest first(kHelloWorld, 10);
    EXPECT_EQ(0, a->packRecResultInSadBuffer(&first.result, 1));
    EXPECT_EQ(0, a->nLastPgsLen);
    EXPECT_EQ(-1, a->nBeginFrame);
    std::vector<Taken> early;
    if (fetchBetween) early = a.take(OxaFlushImp::kReadable);
    OneBest second(kHelloWord, 20);
    a->packRecResultInSadBuffer(&second.result, 1);
    const std::vector<Taken> r = a.take(OxaFlushImp::kReadable);
    if (fetchBetween) {
      ASSERT_EQ(1u, early.size());
      EXPECT_EQ(0, early[0].serial);
      ASSERT_EQ(2u, r.size());
      EXPECT_EQ(comma, r[0].text);
      EXPECT_EQ(1, r[0].serial);
      EXPECT_EQ(2, r[1].serial);
    } else {
      ASSERT_EQ(3u, r.size());
      EXPECT_NE(std::string::npos, r[0].text.find("\"sc\":\"10\""));
      EXPECT_EQ(comma, r[1].text);
      EXPECT_NE(std::string::npos, r[2].text.find("\"sc\":\"20\""));
      for (int i = 0; i < 3; ++i) EXPECT_EQ(i, r[i].serial);
    }
    const std::vector<Taken> h = a.take(OxaFlushImp::kHtk);
    ASSERT_EQ(fetchBetween ? 2u : 2u, h.size());
    EXPECT_EQ("<s>\nhello\nword\n</s>\n", h.back().text);
    const std::vector<Taken> p = a.take(OxaFlushImp::kPlain);
    ASSERT_EQ(2u, p.size());
    EXPECT_EQ("hello~world", p[0].text);  // the network text: the fake hands it back
    EXPECT_EQ(1, p[1].serial);
    // No voice activity instance: every packing has its vad text.
    EXPECT_EQ(2u, a.take(OxaFlushImp::kVad).size());
  }
}

TEST_F(ResultTextTest, PinyinResourcesAreNeededAtStartAndPacking) {
  Lexicon lex({"-", "<s>", "</s>"});
  PhoneTable phones({"sil"});
  oxa_flush_test::publish_network(&lex, &phones, nullptr);
  Assembler a;
  ASSERT_EQ(0, a.hold({{1, "WFST"}}));
  a.cfg.woxa_param_bPinYinOn = true;
  EXPECT_EQ(10008, a.start(1));
  a.cfg.woxa_param_bPinYinOn = false;
  ASSERT_EQ(0, a.start(1));
  a.cfg.woxa_param_bPinYinOn = true;
  OneBest one(kHelloWorld);
  EXPECT_EQ(10008, a->packRecResultInSadBuffer(&one.result, 1));
  EXPECT_TRUE(a.peek(OxaFlushImp::kHtk).empty());
}

// Pinyin from the lexicon, or from forced alignment when a word has two
// distinct pronunciations; word ends scaled to 10 ms frames.
class PinyinTest : public ResultTextTest {
 protected:
  // Phones: 0 sil, 1 n, 2 i3, 3 h, 4 ao3, 5 x, 6 i1, 7 ng, 8 l, 9 e4.
  PhoneTable phones{{"sil", "n", "i3", "h", "ao3", "x", "i1", "ng", "l", "e4"}};
  // Words: 3 ni hao (one pronunciation), 4 xing (x i1 ng), 5 le (two:
  // differ), 6 hao (two differing only by silence).
  Lexicon lex{{"-", "<s>", "</s>", "nihao", "xing", "le", "hao"},
              {{}, {}, {}, {{1, 2, 3, 4}}, {{5, 6, 7}}, {{8, 9}, {8, 2}}, {{3, 4, 0}, {3, 4}}}};
  Vowel2PinyinTable pinyin;
  void SetUp() override {
    ResultTextTest::SetUp();
    pinyin.map = {{"ni3", "ni"}, {"hao3", "hao"}, {"xi1ng", "xing"},
                  {"le4", "le"}, {"li3", "li"},   {"sil", "sil"}};
    oxa_flush_test::publish_network(&lex, &phones, &pinyin);
  }
  // The pinyin and boundary members of a readable text, in order.
  static std::vector<std::string> members(const std::string& text, const std::string& key) {
    std::vector<std::string> out;
    const std::string k = "\"" + key + "\":\"";
    for (size_t at = text.find(k); at != std::string::npos; at = text.find(k, at + 1)) {
      const size_t b = at + k.size();
      out.push_back(text.substr(b, text.find('"', b) - b));
    }
    return out;
  }
};

TEST_F(PinyinTest, LexiconPinyinWithoutAlignment) {
  Assembler a;
  ASSERT_EQ(0, a.hold({{1, "WFST"}}));
  a.cfg.woxa_param_bPinYinOn = true;
  ASSERT_EQ(0, a.start(1));
  // A word table is what the final pass sets; pack once to bind it.
  const OneBest bind(kMarksOnly);
  a->flush(false);
  const OneBest one({{1, "<s>"}, {3, "nihao"}, {4, "xing"}, {6, "hao"}, {2, "</s>"}});
  const std::string t = readable_text(a, &one.result, 1);
  EXPECT_EQ((std::vector<std::string>{"nihao", "xing", "hao"}), members(t, "pinyin")) << t;
  EXPECT_EQ((std::vector<std::string>{"", "", ""}), members(t, "boundary"));
  EXPECT_EQ(0, fake::count_calls("wFAProcess"));
  // The silence-free variant of "hao" is written.
  std::string text;
  std::vector<int> bounds;
  const int ids[] = {1, 6, 2};
  EXPECT_EQ(0, a->wGetFAResult_readable(ids, 3, text, bounds));
  EXPECT_EQ("hao3,  ", text);
  int which = 0;
  EXPECT_EQ(1, a->splitePhnWithSil(&lex.table.pronunciations[6], which));
  EXPECT_EQ(2, which);
  EXPECT_EQ(2, a->splitePhnWithSil(&lex.table.pronunciations[5], which));
  EXPECT_EQ(1, which);
  // The nasal rule: "xi1,ng" becomes "xi1ng,".
  const int xing[] = {1, 4, 2};
  text.clear();
  EXPECT_EQ(0, a->wGetFAResult_readable(xing, 3, text, bounds));
  EXPECT_EQ("xi1ng,  ", text);
}

TEST_F(PinyinTest, PolyphonicWordAligns) {
  // The alignment: <s>, nihao (ends 40), le (l e4, ends 55), </s>.
  FARsltTriph t[4] = {};
  t[0].szPhone = "n";
  t[0].nStateNum = 1;
  t[0].stState[0].nEndFrame = 20;
  t[0].pNext = &t[1];
  t[1].szPhone = "i3";
  t[1].nStateNum = 3;
  t[1].stState[2].nEndFrame = 40;
  t[2].szPhone = "l";
  t[2].nStateNum = 1;
  t[2].pNext = &t[3];
  t[3].szPhone = "e4";
  t[3].nStateNum = 2;
  t[3].stState[1].nEndFrame = 55;
  FARsltWord w[4] = {};
  w[0].pNext = &w[1];
  w[1].pTriphHead = &t[0];
  w[1].pNext = &w[2];
  w[2].pTriphHead = &t[2];
  w[2].pNext = &w[3];
  FARslt r = {};
  r.pWordHead = &w[0];
  fake::world().faResult = &r;
  const struct {
    int split;
    int step;
    int segStart;
    int leadIn;  // 10 ms frames of quiet the front end fed before the audio
    int first, second;
  } cases[] = {{1, 0, 7, 0, 7 + 40 * 4, 7 + 55 * 4},
               {3, 1, -5, 0, 40 * 2, 55 * 2},
               {8, 0, 30, 0, 30, 30},
               {1, 0, 7, 30, 7 + 40 * 4 - 30, 7 + 55 * 4 - 30},
               {1, 0, 7, 200, 7, 7 + 55 * 4 - 200}};
  for (const auto& c : cases) {
    fake::reset();
    fake::world().faResult = &r;
    Assembler a;
    ASSERT_EQ(0, a.hold({{1, "WFST"}}));
    a.cfg.woxa_param_bPinYinOn = true;
    a.cfg.woxa_param_StepFrame = c.step;
    a.dec.params["wdec_param_nFrameSplit"] = std::to_string(c.split);
    a.dec.params["wdec_param_nDimSplitStep"] = "4";
    ASSERT_EQ(0, a.start(1));
    a->flush(false);
    a->nStartFrame = c.segStart;
    a->nLeadInFrames = c.leadIn;
    const OneBest one({{1, "<s>"}, {3, "nihao"}, {5, "le"}, {2, "</s>"}});
    const std::string text = readable_text(a, &one.result, 1);
    EXPECT_EQ(1, fake::count_calls("wFAProcess 4"));
    EXPECT_EQ((std::vector<std::string>{"ni", "le"}), members(text, "pinyin")) << text;
    EXPECT_EQ((std::vector<std::string>{std::to_string(c.first), std::to_string(c.second)}),
              members(text, "boundary"))
        << c.split;
  }
  // An unknown word blocks alignment; a failing alignment leaves the
  // members empty.
  fake::reset();
  Assembler a;
  ASSERT_EQ(0, a.hold({{1, "WFST"}}));
  a.cfg.woxa_param_bPinYinOn = true;
  ASSERT_EQ(0, a.start(1));
  a->flush(false);
  const OneBest unknown({{1, "<s>"}, {5, "le"}, {99, "zz"}, {2, "</s>"}});
  std::string u = readable_text(a, &unknown.result, 1);
  EXPECT_EQ(0, fake::count_calls("wFAProcess"));
  EXPECT_EQ((std::vector<std::string>{"le", ""}), members(u, "pinyin")) << u;
  fake::world().codes["wFAProcess 3"] = 19005;
  const OneBest poly({{1, "<s>"}, {5, "le"}, {2, "</s>"}});
  u = readable_text(a, &poly.result, 1);
  EXPECT_EQ((std::vector<std::string>{""}), members(u, "pinyin")) << u;
  EXPECT_EQ((std::vector<std::string>{""}), members(u, "boundary"));
}

}  // namespace
