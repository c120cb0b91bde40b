// The number engine over networks: passes per rank, the unit form, the label
// and word filters, parser results, the exclusion list, write-back, the
// length limits and the grammar resource, with the writer's fixture grammars
// and a scripted parser.
#include "postproc/c_post_proc_num_engine.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/log/log_test_util.h"
#include "log/log_destination.h"
#include "postproc/nlp_res_imp.h"
#include "util/murmur_hash.h"
#include "util/text_encoding.h"
#include "w_oxa/test_util.h"
#include "w_postproc/scripted_num_parser.h"

namespace {

using VELM_OXA::CPostProcNumEngine;

// Spans anywhere, also inside words: number words next to each other form one
// expression.
const char kAnywhere[] =
    "dict words mode=1\n"
    "two NumWord\n"
    "three NumWord\n"
    "hundred NumWord\n"
    "\\uFFFD NumWord\n"
    "state outside\nstate num_start\nstate num\nfinal outside\n"
    "arc outside outside any\n"
    "arc outside num_start eps open\n"
    "arc num_start num label NumWord\n"
    "arc num num label NumWord\n"
    "arc num outside eps close NumStrEng\n";

// Drives the number engine end to end without a real number parser. A test loads a grammar with
// Load and, where wanted, a list with Exclude; Run then builds a network from a sentence, passes
// it to Process and returns the changed network as text. The scripted factory stands in for the
// parsers, answering from a table and recording what it was asked. Grammar, labels and exclusion
// sets are static members of the engine, so they outlive a test object; both SetUp and TearDown
// clear them to keep one test from leaking into the next.
class NumEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CPostProcNumEngine::ReleaseResource();
    CPostProcNumEngine::DelNotReplace();
    // Keys are the expression as the parser receives it: words joined by "-" for English and
    // Spanish, characters run together for Chinese. So "two hundred" is looked up as "two-hundred"
    // and "三 百" as "三百". "-two" serves the "dash" grammar, whose span takes in the dash added
    // before the first word.
    parsers_.script.replies = {{"two-hundred", "200"},  {"two", "2"},
                               {"-two", "2"},           {"ten", "10"},
                               {"four", "4"},           {"three", "3"},
                               {"two-four", "24"},      {"dos-cien", "200"},
                               {"三百", "300"},         {"三", "3"},
                               {"seven-eleven", "711"}, {"\uFFFD\uFFFD\uFFFD", "X"}};
  }
  void TearDown() override {
    CPostProcNumEngine::ReleaseResource();
    CPostProcNumEngine::DelNotReplace();
    // A descriptor stays at -1 until a test has loaded something through it, so a test without an
    // exclusion list has nothing to close here.
    if (listFd_ >= 0) close(listFd_);
    if (grammarFd_ >= 0) close(grammarFd_);
  }

  // Loads a grammar (from a memory file, as the exclusion lists: the tests
  // load hundreds): "en", "es" (English with dos, cien), "zh", "zhseq"
  // (Chinese labelled NumSeq), "any" (kAnywhere), "dash" (kAnywhere with
  // the word "-two"); labels `labels` on.
  void Load(const std::string& grammar,
            std::set<std::string> labels = {"NumStr", "NumSeq", "NumStrEng"}) {
    std::string d;
    if (grammar == "en") d = num_test::Fixture("english.txt");
    if (grammar == "es")
      d = num_test::AddAfter(num_test::Fixture("english.txt"), "english",
                             "dos NumWord\ncien NumWord\n");
    if (grammar == "zh") d = num_test::Fixture("chinese.txt");
    if (grammar == "zhseq") {
      d = num_test::Fixture("chinese.txt");
      // The count 12 is the length of "close NumStr", and only the first occurrence is changed. If
      // the fixture no longer held that text, find would return npos and replace would throw.
      d.replace(d.find("close NumStr"), 12, "close NumSeq");
    }
    if (grammar == "any") d = kAnywhere;
    if (grammar == "dash") d = num_test::AddAfter(kAnywhere, "words", "-two NumWord\n");
    std::string error;
    const std::vector<uint8_t> bytes = num_test::GrammarBytes(d, &error);
    // A failed ASSERT leaves Load only, not the calling test, which goes on with whatever is
    // loaded. When a test reports odd results, look for a Load failure above them first. The same
    // holds for the ASSERT in Exclude.
    ASSERT_FALSE(bytes.empty()) << grammar << ": " << error;
    CPostProcNumEngine::ReleaseResource();
    ASSERT_EQ(CPostProcNumEngine::LoadResource(num_test::MemoryFile(&grammarFd_, bytes).c_str(), 0),
              0);
    // Must come after ReleaseResource, which empties the label set. Set earlier, the labels would
    // be gone and no expression would reach the parser.
    CPostProcNumEngine::s_setProcNumSemantic = labels;
  }
  // Loads `lines` as the exclusion list.
  void Exclude(const std::string& lines) {
    // Clearing first means the sets hold the lines of this call alone, so table rows that call
    // Exclude in turn do not add up.
    CPostProcNumEngine::DelNotReplace();
    // Lists are loaded as PP_LANG_ENGLISH whatever their content; rows with Chinese lines go
    // through here too and still expect their matches.
    ASSERT_EQ(CPostProcNumEngine::LoadExcludeResource(num_test::MemoryFile(&listFd_, lines).c_str(),
                                                      PP_LANG_ENGLISH),
              0);
  }
  // Runs the engine over the sentence; returns the network as Show writes it.
  std::string Run(const std::string& sentence, int language, int* ret = nullptr) {
    const LanguageType lang = static_cast<LanguageType>(language);
    cn::CnNet net = num_test::MakeNet(sentence, lang);
    // The carry flag and text start fresh on each call, so no sentence can influence the next one
    // through them.
    bool carry = false;
    std::string carryText;
    const int r = engine_.Process(net, ConfigInfo(), lang, 1, carry, carryText, true, true);
    if (ret != nullptr) *ret = r;
    return num_test::Show(net, lang);
  }

  oxa_test::TempDir dir_;
  int listFd_ = -1;
  int grammarFd_ = -1;
  num_test::ScriptedFactory parsers_;
  // Takes the address of parsers_, so it has to be declared after it: members are built in this
  // order and destroyed in reverse, which keeps the factory alive for as long as this object.
  num_test::UseFactory use_{&parsers_};
  CPostProcNumEngine engine_;
};

// Each row checks three things: the resulting text, the return code and the exact parser calls in
// order. The calls matter because unchanged text alone cannot tell a span that was never matched
// from one whose result was not used.
TEST_F(NumEngineTest, Passes) {
  using Mode = num_test::ParserScript::Mode;
  struct Row {
    const char* what;
    int language;
    const char* grammar;
    Mode mode;
    // A blank separates slots, "%" separates the ranked cells inside a slot, and "_" is an empty
    // slot. Each rank is read as its own sentence: "two%ten hundred dogs" gives "two hundred dogs"
    // for the first rank and "ten" for the second, hence 200 and 10 in the first slot.
    const char* sentence;
    const char* want;
    // Filled even when the answer is not written back. In "cat%two and dog%four" the second rank
    // reads "two four" across slots that have no second cell; the parser is asked for "two-four"
    // and answers 24, yet the network stays as it was.
    const char* calls;  // parser calls, "label:text" joined by "|"
    // Zero also covers sentences in which nothing was replaced. The failing parser gives 5, with
    // the words kept.
    int ret;
  };
  const Mode kTable = Mode::kTable, kEcho = Mode::kEcho, kNothing = Mode::kNothing;
  const Row rows[] = {
      {"English", 1, "en", kTable, "two hundred dogs", "200[NumStrEng] dogs",
       "NumStrEng:two-hundred", 0},
      {"two numbers", 1, "en", kTable, "two dogs and three cats",
       "2[NumStrEng] dogs and 3[NumStrEng] cats", "NumStrEng:two|NumStrEng:three", 0},
      {"Spanish", 8, "es", kTable, "dos cien perros", "200[NumStrEng] perros", "NumStrEng:dos-cien",
       0},
      {"Cantonese", 2, "en", kTable, "two hundred dogs", "two hundred dogs", "", 0},
      {"Korean", 7, "en", kTable, "two hundred dogs", "two hundred dogs", "", 0},
      {"English variant", 14, "en", kTable, "two hundred dogs", "two hundred dogs", "", 0},
      {"Russian without its filter words", 5, "en", kTable, "two hundred", "two hundred", "", 0},
      {"Thai without its filter words", 11, "en", kTable, "two hundred", "two hundred", "", 0},
      {"no number word", 1, "en", kTable, "many dogs", "many dogs", "", 0},
      // Parser results.
      {"empty replacement", 1, "en", kNothing, "two hundred dogs", "two hundred dogs",
       "NumStrEng:two-hundred", 0},
      {"English unchanged", 1, "en", kEcho, "two hundred dogs", "two hundred dogs",
       "NumStrEng:two-hundred", 0},
      {"Spanish unchanged", 8, "es", kEcho, "dos cien perros", "dos cien perros",
       "NumStrEng:dos-cien", 0},
      {"Chinese unchanged is written back", 0, "zh", kEcho, "我有 三 百 个", "我有 三百[NumStr] 个",
       "NumStr:三百", 0},
      {"Japanese unchanged is written back", 6, "zh", kEcho, "三 百 円", "三百[NumStr] 円",
       "NumStr:三百", 0},
      // Where spans lie.
      {"inside and at the end of words", 1, "any", kTable, "xtwo twox two",
       "xtwo twox 2[NumStrEng]", "NumStrEng:two", 0},
      {"from the added dash", 1, "dash", kTable, "two dogs", "2[NumStrEng] dogs", "NumStrEng:-two",
       0},
      {"in a word after the prefix", 0, "zh", kTable, "我三 百", "我300[NumStr]", "NumStr:三百", 0},
      {"unmapped GBK pair before", 0, "zh", kTable, "あ 三 百 个", "あ 300[NumStr] 个",
       "NumStr:三百", 0},
      {"unmapped GBK pair in the word", 0, "zh", kTable, "あ三 百", "あ300[NumStr]", "NumStr:三百",
       0},
      {"3-byte UTF-8 word before", 1, "en", kTable, "中文 two hundred dogs",
       "中文 200[NumStrEng] dogs", "NumStrEng:two-hundred", 0},
      {"span over undecodable characters", 1, "any", kTable, "中文 two", "中文 2[NumStrEng]",
       "NumStrEng:two", 0},
      // Ranks.
      {"two cells, two passes", 1, "en", kTable, "two%ten hundred dogs",
       "200[NumStrEng]%10[NumStrEng] dogs", "NumStrEng:two-hundred|NumStrEng:ten", 0},
      {"item over a slot without the cell", 1, "en", kTable, "cat%two and dog%four",
       "cat%two and dog%four", "NumStrEng:two-four", 0},
      {"word start after a slot without the cell", 1, "en", kTable, "cat%cats and dog%four",
       "cat%cats and dog%4[NumStrEng]", "NumStrEng:four", 0},
      {"empty slot", 1, "en", kTable, "cat _ two", "cat _ 2[NumStrEng]", "NumStrEng:two", 0},
      // Failures.
      {"parser fails", 1, "en", Mode::kFail, "two dogs", "two dogs", "NumStrEng:two", 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Load(r.grammar);
    parsers_.script.mode = r.mode;
    // The record grows with every call, so without this a row would also see the calls of the rows
    // before it.
    parsers_.calls.Clear();
    // No row expects -2, so a code that was never filled in cannot pass for a real result.
    int ret = -2;
    EXPECT_EQ(Run(r.sentence, r.language, &ret), r.want);
    EXPECT_EQ(ret, r.ret);
    EXPECT_EQ(parsers_.calls.Joined(), r.calls);
  }
}

TEST_F(NumEngineTest, LabelsAndParsers) {
  // A label that is not switched on never reaches the parser.
  Load("en", {"NumStr"});
  // The English grammar closes its spans as NumStrEng, which is not in the set loaded above, so
  // the span is dropped before the parser is asked.
  EXPECT_EQ(Run("two hundred dogs", 1), "two hundred dogs");
  EXPECT_EQ(parsers_.calls.Joined(), "");
  // A language without a parser changes nothing.
  Load("en");
  parsers_.languages = {0};
  EXPECT_EQ(Run("two hundred dogs", 1), "two hundred dogs");
  EXPECT_EQ(parsers_.calls.Joined(), "");
  // Without a test factory the built-in makers run: none for a language
  // without numbers.
  VELM_OXA::SetNumParseFactory(nullptr);
  // EXPECT rather than ASSERT matters here: a failure does not leave the test, so the line below
  // still puts the scripted factory back.
  for (int language : {2, 3, 7, 14})
    EXPECT_EQ(CPostProcNumEngine::CreateObject(static_cast<LanguageType>(language)), nullptr);
  VELM_OXA::SetNumParseFactory(&parsers_);
}

// The same sentence runs under two grammars that differ only in the label they close with, so the
// differing attribute (3 for NumStr, 8 for NumSeq) can come from the label alone.
TEST_F(NumEngineTest, CellsTakeLabelAttributeAndTimes) {
  struct Row {
    const char* grammar;
    int attribute;
  };
  for (const Row& r : {Row{"zh", 3}, Row{"zhseq", 8}}) {
    Load(r.grammar);
    cn::CnNet net = num_test::MakeNet("我 三 百 个", PP_LANG_CHINESE);
    // Slot 0 comes before the first word, so 三 is in slot 2 and 百 in slot 3. The merged cell
    // should span from the start of the first (10) to the end of the last (30); the inner end of
    // 20 must disappear.
    net[2][0].nStartPos = 10;
    net[2][0].nEndPos = 20;
    net[3][0].nEndPos = 30;
    net[3][0].fCm = 0.75f;
    bool carry = false;
    std::string text;
    ASSERT_EQ(engine_.Process(net, ConfigInfo(), PP_LANG_CHINESE, 1, carry, text, true, true), 0);
    // Four words plus the leading slot make five. Merging two words must not shorten the network,
    // so the slot of 百 keeps its place.
    ASSERT_EQ(net.size(), 5u);
    const cn::PPSlotCell& c = net[2][0];
    EXPECT_EQ(gbk2utf8(c.szWord.c_str()), "300");
    EXPECT_EQ(c.nAttribute, r.attribute);
    EXPECT_EQ(c.bNumNormalized, 1);
    EXPECT_EQ(c.nStartPos, 10);
    EXPECT_EQ(c.nEndPos, 30);
    EXPECT_FLOAT_EQ(c.fCm, 0.75f);
  }
}

TEST_F(NumEngineTest, LengthLimits) {
  // Chinese: 99 characters are matched, 100 are refused (-1, words kept).
  // Word languages: 255 units with the added "-" are matched, 256 refused.
  auto repeat = [](const char* piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
  };
  Load("zh");
  int ret = -2;
  // Blanks between words do not count for Chinese: 三 and 百 are two characters, so 97 more make 99,
  // the last accepted length, and 98 more make 100.
  EXPECT_EQ(Run("三 百" + repeat(" 个", 97), 0, &ret), "300[NumStr]" + repeat(" 个", 97));
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(Run("三 百" + repeat(" 个", 98), 0, &ret), "三 百" + repeat(" 个", 98));
  EXPECT_EQ(ret, -1);
  // A failing pass ends the sentence: the second rank is not read.
  parsers_.calls.Clear();
  // On its own the second rank is just 三, which the grammar matches and the script answers. The
  // empty call record therefore shows that this rank was not processed after the first one failed.
  EXPECT_EQ(Run("三%三 百" + repeat(" 个", 98), 0, &ret), "三%三 百" + repeat(" 个", 98));
  EXPECT_EQ(ret, -1);
  EXPECT_EQ(parsers_.calls.Joined(), "");

  Load("en");
  // "-two-", then "xxx-" words, then a word that makes `units` in all.
  auto english = [&](int units) {
    int n = 5;
    // Five units are taken by "-two-" and two are reserved for a last word of at least one letter
    // and its dash; each "xxx-" uses four. For 255: (255 - 7) / 4 = 62 words, 5 + 248 = 253 units,
    // then one "y" and its dash. For 256 the last word is "yy".
    const int words = (units - 5 - 2) / 4;
    n += 4 * words;
    return repeat(" xxx", words) + " " + std::string(static_cast<size_t>(units - n - 1), 'y');
  };
  EXPECT_EQ(Run("two" + english(255), 1, &ret), "2[NumStrEng]" + english(255));
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(Run("two" + english(256), 1, &ret), "two" + english(256));
  EXPECT_EQ(ret, -1);
  // 10240 characters: the network text itself is refused.
  const std::string huge = "two" + repeat(" abc", 2600);
  EXPECT_EQ(Run(huge, 1, &ret), huge);
  EXPECT_EQ(ret, 17010);
}

TEST_F(NumEngineTest, WithoutGrammarNothingChanges) {
  Load("en");
  CPostProcNumEngine::ReleaseResource();
  EXPECT_TRUE(CPostProcNumEngine::s_setProcNumSemantic.empty());
  int ret = -2;
  EXPECT_EQ(Run("two hundred dogs", 1, &ret), "two hundred dogs");
  // A missing grammar is not an error: the sentence passes through untouched and the call reports
  // success.
  EXPECT_EQ(ret, 0);
}

TEST_F(NumEngineTest, GrammarResource) {
  std::string error;
  const std::vector<uint8_t> bytes =
      num_test::GrammarBytes(num_test::Fixture("english.txt"), &error);
  ASSERT_FALSE(bytes.empty()) << error;
  const std::string at7 = dir_.file("at7.bin");
  // Puts seven bytes in front of the grammar, so it can be read correctly only from offset 7.
  ASSERT_TRUE(num_test::WriteFile(at7, bytes, 7));
  // Set before the load on purpose of the check below: the replacement in "two dogs" shows that a
  // successful load leaves the labels alone, while a refused one empties them.
  CPostProcNumEngine::s_setProcNumSemantic = {"NumStrEng"};
  // From an offset.
  ASSERT_EQ(CPostProcNumEngine::LoadResource(at7.c_str(), 7), 0);
  EXPECT_EQ(CPostProcNumEngine::s_pNumberGram, bytes);
  EXPECT_EQ(Run("two dogs", 1), "2[NumStrEng] dogs");
  // Refusals leave nothing loaded, labels included.
  struct Row {
    std::string path;
    unsigned offset;
    int code;
  };
  const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
  ASSERT_TRUE(num_test::WriteFile(dir_.file("cut.bin"), cut));
  const unsigned size = static_cast<unsigned>(bytes.size()) + 7;
  // Two kinds of refusal. 17009 means there is nothing to read: no file, a directory, or an offset
  // at or past the end, where size counts the seven leading bytes. -1 means bytes were read but
  // are no valid grammar: offset 0 starts in the leading bytes, offset 8 one byte too late, and
  // the cut file lacks its last byte.
  const Row rows[] = {
      {dir_.file("none.bin"), 0, 17009},
      {"", 0, 17009},
      {dir_.path(), 0, 17009},
      {at7, size, 17009},
      {at7, size + 100, 17009},
      {at7, 0xFFFFFFFFu, 17009},
      {at7, 0, -1},
      {at7, 8, -1},
      {dir_.file("cut.bin"), 0, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path + " at " + std::to_string(r.offset));
    // A good grammar is loaded before each refusal. Otherwise the empty state checked below could
    // be left over from the previous row and prove nothing.
    ASSERT_EQ(CPostProcNumEngine::LoadResource(at7.c_str(), 7), 0);
    CPostProcNumEngine::s_setProcNumSemantic = {"NumStrEng"};
    EXPECT_EQ(CPostProcNumEngine::LoadResource(r.path.c_str(), r.offset), r.code);
    EXPECT_EQ(CPostProcNumEngine::pNumRes, nullptr);
    EXPECT_TRUE(CPostProcNumEngine::s_pNumberGram.empty());
    EXPECT_TRUE(CPostProcNumEngine::s_setProcNumSemantic.empty());
    EXPECT_EQ(Run("two dogs", 1), "two dogs");
  }
  // The path of a file that does not open is logged with the code.
  logtest::Capture err(2);
  EXPECT_EQ(CPostProcNumEngine::LoadResource(nullptr, 0), 17009);
  EXPECT_EQ(CPostProcNumEngine::LoadResource(dir_.file("none.bin").c_str(), 0), 17009);
  const std::string log = err.Get();
  EXPECT_NE(log.find("NULL Error: ret = 17009"), std::string::npos) << log;
  EXPECT_NE(log.find(dir_.file("none.bin") + " Error: ret = 17009"), std::string::npos) << log;
}

TEST_F(NumEngineTest, ExclusionList) {
  struct Row {
    const char* what;
    int language;
    const char* grammar;
    const char* lines;
    const char* sentence;
    const char* want;
  };
  // An expression is dropped only if it lies wholly inside a listed phrase found in the sentence.
  // "met at seven eleven" covers "seven eleven" and protects it; "at seven" merely overlaps it, so
  // 711 is written. The dash between words of the sentence compares as a blank, but a dash in a
  // list line stays a dash, so "seven-eleven" finds nothing.
  const Row rows[] = {
      {"inside a name", 1, "en", "seven eleven\n", "we met at seven eleven",
       "we met at seven eleven"},
      {"CRLF", 1, "en", "x y\r\nseven eleven\r\n", "we met at seven eleven",
       "we met at seven eleven"},
      {"last line without line end", 1, "en", "x y\nseven eleven", "at seven eleven",
       "at seven eleven"},
      {"longer expression", 1, "en", "met at seven eleven\n", "we met at seven eleven",
       "we met at seven eleven"},
      {"overlap only", 1, "en", "at seven\n", "we met at seven eleven", "we met at 711[NumStrEng]"},
      {"one item of two", 1, "en", "seven eleven\n", "seven eleven has two dogs",
       "seven eleven has 2[NumStrEng] dogs"},
      {"case counts", 1, "en", "Seven Eleven\n", "at seven eleven", "at 711[NumStrEng]"},
      {"dash is no blank in the list", 1, "en", "seven-eleven\n", "at seven eleven",
       "at 711[NumStrEng]"},
      {"one unit never matches", 0, "zh", "三\n", "我有 三 个", "我有 3[NumStr] 个"},
      {"Chinese line", 0, "zh", "三百块\n", "我有 三 百 块 钱", "我有 三 百 块 钱"},
      {"Chinese line elsewhere", 0, "zh", "三百块\n", "三 百 个 三 百",
       "300[NumStr] 个 300[NumStr]"},
      {"empty list", 1, "en", "", "at seven eleven", "at 711[NumStrEng]"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Load(r.grammar);
    Exclude(r.lines);
    EXPECT_EQ(Run(r.sentence, r.language), r.want);
  }
  // A list that does not open adds nothing.
  EXPECT_EQ(CPostProcNumEngine::LoadExcludeResource(dir_.file("none.txt").c_str(), PP_LANG_ENGLISH),
            17009);
  EXPECT_EQ(CPostProcNumEngine::LoadExcludeResource(nullptr, PP_LANG_ENGLISH), 17009);
  // Relies on the "empty list" row being last in the table: the sets are empty before the two
  // refused loads, so any entry found here would have come from them. Keep that row at the end.
  EXPECT_TRUE(CPostProcNumEngine::replace_hash.empty());
  EXPECT_TRUE(CPostProcNumEngine::replace_2wordhash.empty());
}

TEST_F(NumEngineTest, ExclusionSetsHoldHashesOfUnits) {
  // Lines as UTF-16 units, two bytes each, low byte first (an independent
  // encoding of the same lines), hashed with seed 0.
  Exclude("ab\n\xC3\xA9\xE4\xB8\x89x\r\n\n7\n");
  auto hash = [](const std::u16string& s) {
    std::string bytes;
    for (char16_t u : s) {
      // Splitting by shift and mask gives the same bytes on any machine: 三 is U+4E09 and becomes
      // 09 4E.
      bytes += static_cast<char>(u & 0xFF);
      bytes += static_cast<char>(u >> 8);
    }
    return MurmurHash::MurmurHash64A(bytes.data(), bytes.size(), 0);
  };
  const std::unordered_set<uint64_t> all = {hash(u"ab"), hash(u"\u00E9\u4E09x"), hash(u""),
                                            hash(u"7")};
  // Keyed by the hash of a line's first two units, with one bit set per line length: "ab" has
  // length 2 and sets bit 2, the second line has length 3 and sets bit 3. The empty line and "7"
  // have no two units, so they appear only in the full set.
  const std::unordered_map<uint64_t, uint64_t> two = {{hash(u"ab"), 1u << 2},
                                                      {hash(u"\u00E9\u4E09"), 1u << 3}};
  EXPECT_EQ(CPostProcNumEngine::replace_hash, all);
  EXPECT_EQ(CPostProcNumEngine::replace_2wordhash, two);
  EXPECT_EQ(CPostProcNumEngine::replace_maxlen, 3);
  CPostProcNumEngine::DelNotReplace();
  EXPECT_TRUE(CPostProcNumEngine::replace_hash.empty());
}

// The exclusion check against the plain rule written here: every start i
// and every length L from 2, hashed from scratch; items inside a listed
// expression go. Random lists and texts over a small alphabet, so that
// expressions overlap, nest and repeat.
TEST_F(NumEngineTest, ExclusionMatchesThePlainRule) {
  // A fixed seed and plain remainders make every run draw the same rounds, so the round number in
  // a failure message is enough to reproduce it.
  std::mt19937 rng(5);
  const char16_t alphabet[] = {u'a', u'b', u'-', u' ', u'\u4E09'};
  auto pick = [&](size_t n) {
    std::u16string s;
    for (size_t i = 0; i < n; ++i) s += alphabet[rng() % 5];
    return s;
  };
  auto hash = [](const std::u16string& s, bool dashBlank) {
    std::string bytes;
    for (char16_t u : s) {
      // Applied to the text only. List lines are hashed with dashBlank false, so a dash there
      // matches a dash in the text only when the text is hashed unchanged.
      if (dashBlank && u == u'-') u = u' ';
      bytes += static_cast<char>(u & 0xFF);
      bytes += static_cast<char>(u >> 8);
    }
    return MurmurHash::MurmurHash64A(bytes.data(), bytes.size(), 0);
  };
  int dropped = 0, kept = 0;
  for (int round = 0; round < 300; ++round) {
    const std::u16string text = pick(rng() % 30);
    const int n = static_cast<int>(text.size());
    std::set<uint64_t> listed;
    std::string file;
    for (int l = 1 + static_cast<int>(rng() % 4); l > 0; --l) {
      // Half of the lines are pieces of the text.
      const size_t from = n > 0 ? rng() % static_cast<unsigned>(n) : 0;
      const std::u16string line = rng() % 2 == 0 ? text.substr(from, rng() % 9) : pick(rng() % 7);
      listed.insert(hash(line, false));
      // U+4E09 takes three bytes in UTF-8 and the other letters of the alphabet one, so three per
      // unit is enough, with one byte over. The string is then cut to the length the conversion
      // returns.
      std::string utf8(3 * line.size() + 1, '\0');
      std::vector<uint16_t> units(line.begin(), line.end());
      // The conversion is given no length, so the units need a closing zero.
      units.push_back(0);
      utf8.resize(static_cast<size_t>(ucs2utf8s(units.data(), &utf8[0])));
      file += utf8 + "\n";
    }
    Exclude(file);
    const bool dashBlank = rng() % 2 == 0;
    std::vector<cn::CnUpdateItem> items;
    for (int k = 0; n > 0 && k < 4; ++k) {
      cn::CnUpdateItem item;
      // Ranges are half open and never empty. With n = 10 and a start of 7, the end is 8, 9 or 10.
      // Items come unsorted and may overlap or repeat.
      item.nBegin = static_cast<int>(rng() % static_cast<unsigned>(n));
      item.nEnd =
          item.nBegin + 1 + static_cast<int>(rng() % static_cast<unsigned>(n - item.nBegin));
      // The replacement is the item's index, so the joined strings show which items survived and
      // in what order: "02" means 0 and 2 stayed.
      item.szReplace = std::to_string(k);
      items.push_back(item);
    }
    std::vector<std::pair<int, int>> found;  // listed expressions in the text: start, end
    for (int i = 0; i + 1 < n; ++i)
      for (int len = 2; len <= n - i; ++len)
        if (listed.count(hash(text.substr(i, len), dashBlank)) != 0) found.emplace_back(i, i + len);
    std::string want;
    for (const cn::CnUpdateItem& item : items) {
      // Both ends count as inside when they coincide. With a listed expression at 2 to 6, an item
      // at 3 to 6 goes and one at 3 to 7 stays. Being inside one expression is enough; two that
      // only cover it together are not.
      bool inside = false;
      for (const auto& f : found)
        inside = inside || (item.nBegin >= f.first && item.nEnd <= f.second);
      if (!inside) want += item.szReplace;
      (inside ? dropped : kept) += 1;
    }
    const std::vector<uint16_t> units(text.begin(), text.end());
    // Removes the excluded items from the vector itself, so the plain result has to be worked out
    // before this call.
    CPostProcNumEngine::ExcludeItems(units.data(), n, dashBlank, items);
    std::string got;
    for (const cn::CnUpdateItem& item : items) got += item.szReplace;
    ASSERT_EQ(got, want) << "round " << round;
  }
  // At most 300 * 4 = 1200 items are drawn. Requiring more than 50 of each outcome catches a
  // change to the generator that would make the comparison nearly one-sided.
  EXPECT_GT(dropped, 50);
  EXPECT_GT(kept, 50);
}

TEST_F(NumEngineTest, LogsQuoteNoText) {
  Load("en");
  Exclude("secret seven\n");
  // Starts after the loads, so only what Run logs is examined.
  logtest::Capture err(2);
  LogDestination::SetLogDestination(0, "");
  // The listed "secret seven" does not occur in this sentence, so "two hundred" is not excluded
  // and the log reports one update. The label and the count may be logged, the words of the
  // sentence may not.
  Run("secret two hundred words", 1);
  LogDestination::SetLogDestination(2, "");
  const std::string log = err.Get();
  EXPECT_NE(log.find("oCnUpdate size = 1"), std::string::npos) << log;
  EXPECT_NE(log.find("NumStrEng"), std::string::npos) << log;
  for (const char* word : {"secret", "hundred", "words"})
    EXPECT_EQ(log.find(word), std::string::npos) << word << "\n" << log;
}

}  // namespace
