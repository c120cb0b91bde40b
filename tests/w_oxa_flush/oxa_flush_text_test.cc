// Result texts as they leave the assembler: the output encoding, the cipher
// framing against openssl, the post-processing input per language type, the
// punctuation element, the version phrase, and the partial and intent texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "assembler_fixture.h"
#include "core/cipher/openssl_ecb.h"

namespace {

using oxa_flush_test::Assembler;
using oxa_flush_test::engine_text;
using oxa_flush_test::Taken;
using VELM_OXA::OxaFlushImp;

const std::string kUtf8 = "\xE8\xAF\xAD\xE9\x9F\xB3";  // 语音
const std::string kGbk = "\xD3\xEF\xD2\xF4";           // the same in GBK

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
};

// Only exactly "utf-8" (type 0) and "gbk" (other types) convert; every text
// that leaves through getFinalRsltBuffer is converted the same way.
TEST_F(TextTest, ConversionOnlyForExactNames) {
  const struct {
    int lang;
    const char* encoding;
    const std::string& in;
    const std::string& out;
  } cases[] = {
      {0, "utf-8", kGbk, kUtf8},  {0, "UTF-8", kGbk, kGbk}, {0, "gbk", kGbk, kGbk},
      {0, "", kGbk, kGbk},        {1, "gbk", kUtf8, kGbk},  {1, "GBK", kUtf8, kUtf8},
      {1, "utf-8", kUtf8, kUtf8}, {3, "gbk", kUtf8, kGbk},  {12, "gbk", kUtf8, kGbk},
      {12, "utf8", kUtf8, kUtf8},
  };
  for (const auto& c : cases) {
    Assembler a;
    a.cfg.woxa_param_character_encoding = c.encoding;
    ASSERT_EQ(0, a.start(c.lang));
    std::string out;
    EXPECT_EQ(0, a->trans_code_type(c.in.c_str(), out));
    EXPECT_EQ(c.out, out) << c.lang << " " << c.encoding;
    char* copy = nullptr;
    ASSERT_EQ(0, a->getFinalRsltBuffer(c.in.c_str(), &copy));
    EXPECT_EQ(c.out, copy);
    std::free(copy);
  }
}

// With encryption on every final text is the u32 total length, AES-128-ECB
// with PKCS#7 padding of the converted text under the first 16 key bytes
// (zero-padded), and a NUL.
TEST_F(TextTest, EncryptedBuffersMatchOpenssl) {
  const struct {
    const char* key;
    int lang;
    const char* encoding;
    std::string text;
    std::string plain;  // what is encrypted
  } cases[] = {
      {"0123456789abcdef", 1, "", "", ""},
      {"0123456789abcdef", 1, "", "a", "a"},
      {"k3y", 1, "", std::string(15, 'x'), std::string(15, 'x')},
      {"0123456789abcdefIGNORED", 1, "", std::string(16, 'y'), std::string(16, 'y')},
      {"0123456789abcdef", 1, "gbk", kUtf8 + " 17 bytes long..", kGbk + " 17 bytes long.."},
      {"", 0, "utf-8", kGbk + std::string(40, 'z'), kUtf8 + std::string(40, 'z')},
  };
  for (const auto& c : cases) {
    Assembler a;
    a.cfg.woxa_param_enable_encryption = true;
    a.cfg.woxa_param_character_encoding = c.encoding;
    ASSERT_EQ(0, a.start(c.lang));
    a.set_key(c.key);
    char* out = nullptr;
    ASSERT_EQ(0, a->getFinalRsltBuffer(c.text.c_str(), &out));
    ASSERT_NE(nullptr, out);
    const std::string framed = oxa_flush_test::text_of(out, true);
    const size_t cipherLength = (c.plain.size() / 16 + 1) * 16;
    ASSERT_EQ(4 + cipherLength, framed.size()) << c.text.size();
    char key16[16] = {0};
    std::strncpy(key16, c.key, sizeof key16);
    EXPECT_EQ(oxa_test::OpensslEcb(std::string(key16, 16), c.plain), framed.substr(4));
    EXPECT_EQ('\0', out[framed.size()]);
    std::free(out);
  }
}

TEST_F(TextTest, PostprocessResultLeavesOutAloneForEmptyText) {
  Assembler a;
  ASSERT_EQ(0, a.start(1));
  char sentinel = 0;
  char* out = &sentinel;
  std::string empty;
  a->postprocessResult(empty, &out);
  EXPECT_EQ(&sentinel, out);
  std::string text = "ab";
  a->postprocessResult(text, &out);
  ASSERT_NE(&sentinel, out);
  EXPECT_STREQ("ab", out);
  std::free(out);
}

// The confusion-network text handed to post-processing (the fake returns it
// unchanged, so the output shows it, trimmed of blanks).
TEST_F(TextTest, PlainResultNetworks) {
  const struct {
    int lang;
    const char* separator;
    std::string in;   // UTF-8 (engine text for type 0 is made from it)
    std::string out;  // UTF-8
    int code;
  } cases[] = {
      {0, "", "打开AC", "打~开~A~C~", 0},
      {0, "", "第3", "第~3~", 0},
      {0, " ", "A 1", "A~ 1~", 0},   // a blank pairs with the byte after it
      {0, "", "打\x01", "", 10014},  // \x01 stands for a lone lead byte
      {0, "", "A ", "", 10014},
      {3, "", "ok don't 3", "ok~don't~3~", 0},
      {3, "", "can't stop", "can't~stop~", 0},
      {3, "", "你好 ok", "你~好~ok~", 0},
      {3, "", "ok.", "ok~.~", 0},
      {1, " ", "hello world", "hello~world", 0},
      {1, "", "hello world", "hello world", 0},
      {2, " ,", " a, b ,", "a~b", 0},
      {6, "|", "日本|語|", "日本~語", 0},
      {4, "", "你~好~a", "你好a", 0},
      {5, "", " x y ", "x y", 0},
      {11, "", "x~y", "x~y", 0},
      {13, "", "x", "", 10014},
      {-1, "", "x", "", 10014},
  };
  for (const auto& c : cases) {
    Assembler a;
    a.cfg.woxa_param_result_separator = c.separator;
    ASSERT_EQ(0, a.start(c.lang));
    std::string in = engine_text(c.in, c.lang);
    if (!in.empty() && in.back() == '\x01') in.back() = '\xB4';
    std::string out = "old";
    const int before = fake::count_calls("ppProcess");
    EXPECT_EQ(c.code, a->processPlainResult(in, out, true)) << c.lang << " " << c.in;
    EXPECT_EQ(engine_text(c.out, c.lang), out) << c.lang << " " << c.in;
    EXPECT_EQ(c.code == 0 ? 1 : 0, fake::count_calls("ppProcess") - before);
  }
}

TEST_F(TextTest, PlainResultPassesPostprocessingCode) {
  Assembler a;
  ASSERT_EQ(0, a.start(1));
  fake::world().codes["ppProcess"] = 17001;
  std::string in = "a b", out;
  EXPECT_EQ(17001, a->processPlainResult(in, out, false));
  EXPECT_EQ("a b", out);
}

TEST_F(TextTest, PunctuationElementPerLanguage) {
  const std::string head =
      "{\"sc\":\"0\",\"bg\":\"-1\",\"ed\":\"-1\",\"ws\":[{\"sc\":\"0\",\"w\":\"";
  const std::string tail = "\"}]}";
  for (int lang = -1; lang <= 14; ++lang) {
    Assembler a;
    ASSERT_EQ(0, a.start(lang));
    std::string comma, stop;
    if (lang == 0) {
      comma = "\xA3\xAC";
      stop = "\xA1\xA3";
    } else if (lang == 3) {
      comma = "，";
      stop = "。";
    } else {
      comma = ",";
      stop = ".";
    }
    if (lang < 0 || lang > 12) {
      EXPECT_EQ("", a->getPuncJsonStr(OxaFlushImp::kSentenceEnd)) << lang;
      continue;
    }
    EXPECT_EQ(head + comma + tail, a->getPuncJsonStr(OxaFlushImp::kSentenceInside)) << lang;
    EXPECT_EQ(head + comma + tail, a->getPuncJsonStr(0)) << lang;
    EXPECT_EQ(head + stop + tail, a->getPuncJsonStr(OxaFlushImp::kSentenceEnd)) << lang;
  }
  Assembler a;
  ASSERT_EQ(0, a.start(1));
  EXPECT_EQ("{\"sc\":\"0\",\"bg\":\"-1\",\"ed\":\"-1\",\"ws\":[{\"sc\":\"0\",\"w\":\",\"}]}",
            a->getPuncJsonStr(1));
}

TEST_F(TextTest, VersionPhrase) {
  const std::string phrase = utf8gbk("Velmora语音识别版本号");
  const std::string plainJson =
      "{\"sc\":\"0\",\"ws\":[{\"sc\":\"0\",\"w\":\"ver1.0.9.2\",\"label\":\"\",\"pinyin\":\"\","
      "\"boundary\":\"\"}]}";
  const struct {
    const char* format;
    std::string recognised;
    int outputType;  // answered by post-processing for "pproc_param_outputtype"
    std::string out;
  } cases[] = {
      {"readable", phrase, 0, "{\"sc\":0,\"ws\":[{\"sc\":0,\"w\":\"ver1.0.9.2\",\"slot\":\"\"}]}"},
      {"htk", phrase, 0, "<s>\nver1.0.9.2\n</s>\n"},
      {"plain", phrase, 1, "ver1.0.9.2"},
      {"plain", phrase, 0, plainJson},
      {"plain", phrase, 2, plainJson},
      {"vad", phrase, 0, "unchanged"},
      {"readable", phrase + " ", 0, "unchanged"},
      {"readable", "Velmora语音识别版本号", 0, "unchanged"},  // UTF-8 never matches
  };
  for (const auto& c : cases) {
    Assembler a;
    ASSERT_EQ(0, a.start(0));
    fake::world().codes["ppValue pproc_param_outputtype"] = c.outputType;
    std::string recognised = c.recognised, out = "unchanged";
    a->trans2EngineVersion(recognised, out, c.format);
    EXPECT_EQ(c.out, out) << c.format << " " << c.outputType;
  }
}

// Partial texts: words joined per language type, sentence marks and pause
// words skipped,
// stored only when longer than the last one (its converted length).
TEST_F(TextTest, PartialTexts) {
  struct Step {
    std::vector<std::pair<int, std::string>> words;
    const char* stored;  // null: nothing stored
  };
  const struct {
    int lang;
    const char* encoding;
    std::vector<Step> steps;
  } cases[] = {
      {1,
       "",
       {{{{1, "<s>"}, {5, "hello"}, {6, "world"}, {2, "</s>"}}, "hello world"},
        {{{5, "hello"}, {7, "there"}}, nullptr},  // same length
        {{{5, "hello"}}, nullptr},
        {{{5, "hello"}, {6, "world"}, {8, "x"}}, "hello world x"},
        {{{1, "<s>"}, {2, "</s>"}}, nullptr},
        // Pause words ("-") are no words of the sentence.
        {{{1, "<s>"}, {3, "-"}, {5, "hello"}, {3, "-"}, {6, "world"}, {3, "-"}, {8, "x"}}, nullptr},
        {{{3, "-"}, {5, "hello"}, {3, "-"}, {6, "world"}, {8, "xy"}}, "hello world xy"},
        {{}, nullptr}}},
      {3, "", {{{{5, "ab"}, {6, "cd"}}, "abcd"}}},
      {0, "", {{{{5, "语"}, {6, "音"}}, "语音"}}},
      // GBK to UTF-8: 2 bytes become 3, and a later partial must exceed 3.
      {0,
       "utf-8",
       {{{{5, "语"}}, "语"},
        {{{5, "语"}, {6, "a"}}, nullptr},
        {{{5, "语"}, {6, "ab"}}, "语ab"},
        {{{5, "语音"}, {6, "a"}}, nullptr},
        {{{5, "语音"}, {6, "abc"}}, "语音abc"}}},
  };
  for (const auto& c : cases) {
    Assembler a;
    a.cfg.woxa_param_character_encoding = c.encoding;
    ASSERT_EQ(0, a.start(c.lang));
    size_t stored = 0;
    for (const Step& s : c.steps) {
      std::vector<std::pair<int, std::string>> words;
      for (const auto& w : s.words) words.push_back({w.first, engine_text(w.second, c.lang)});
      a.dec.set_words(words);
      a->wGetRecResultFormat_pgs();
      const std::vector<Taken> texts = a.peek(OxaFlushImp::kPgs);
      if (s.stored == nullptr) {
        EXPECT_EQ(stored, texts.size()) << c.lang;
        continue;
      }
      ASSERT_EQ(++stored, texts.size()) << s.stored;
      const std::string want =
          std::strcmp(c.encoding, "utf-8") == 0 ? s.stored : engine_text(s.stored, c.lang);
      EXPECT_EQ(want, texts.back().text);
      EXPECT_EQ(-1, texts.back().serial);
    }
  }
}

TEST_F(TextTest, PartialFromFailingDecoderOrFinalResult) {
  Assembler a;
  ASSERT_EQ(0, a.start(1));
  a.dec.set_words({{5, "word"}});
  a.dec.resultCode = 12001;
  a->wGetRecResultFormat_pgs();
  EXPECT_TRUE(a.peek(OxaFlushImp::kPgs).empty());
  DecResult last;
  last.wordCount = 1;
  last.words = a.dec.words.data();
  a->wFlushPGSRslt(last);
  ASSERT_EQ(1u, a.peek(OxaFlushImp::kPgs).size());
  // The session's stop starts the next utterance from an empty hypothesis.
  a->stop();
  ASSERT_EQ(0, a.start(1));
  a->wFlushPGSRslt(last);
  EXPECT_EQ(1u, a.peek(OxaFlushImp::kPgs).size());
}

TEST_F(TextTest, EncryptedPartialAndClearIntent) {
  Assembler a;
  a.cfg.woxa_param_enable_encryption = true;
  ASSERT_EQ(0, a.start(1));
  a.set_key("0123456789abcdef");
  a.dec.set_words({{5, "open"}, {6, "door"}});
  a->wGetRecResultFormat_pgs();
  const std::vector<Taken> pgs = a.peek(OxaFlushImp::kPgs, true);
  ASSERT_EQ(1u, pgs.size());
  EXPECT_EQ(oxa_test::OpensslEcb("0123456789abcdef", "open door"), pgs[0].text.substr(4));
  // Intent texts stay in the clear; each class adds one.
  a->set_rec_class(3);
  a->wGetRecResultFormat_intent();
  a->set_rec_class(12);
  a->wGetRecResultFormat_intent();
  const std::vector<Taken> intent = a.take(OxaFlushImp::kIntent);
  ASSERT_EQ(2u, intent.size());
  EXPECT_EQ("intent_result: 3", intent[0].text);
  EXPECT_EQ("intent_result: 12", intent[1].text);
  EXPECT_EQ(-1, intent[0].serial);
  EXPECT_EQ(-1, intent[1].serial);
}

// Result texts never reach the log: error lines give lengths only.
TEST_F(TextTest, NoResultTextInLogs) {
  const std::string secret = "SECRETWORD";
  testing::internal::CaptureStderr();
  {
    Assembler a;
    a.cfg.woxa_param_enable_encryption = true;
    ASSERT_EQ(0, a.start(0));
    std::string half = secret + "\xB4", out;
    EXPECT_EQ(10014, a->processPlainResult(half, out, true));
    a.dec.set_words({{5, secret}});
    a->wGetRecResultFormat_pgs();
    char* buf = nullptr;
    EXPECT_EQ(0, a->getFinalRsltBuffer(secret.c_str(), &buf));
    std::free(buf);
    a->stop();
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, log.find("index not valid"));
  EXPECT_EQ(std::string::npos, log.find(secret));
}

}  // namespace
