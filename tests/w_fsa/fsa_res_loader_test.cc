// Grammar text parser: the format's rules and limits over a table of texts,
// then the contents of what the parser keeps.
#include "fsa/fsa_res_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log/log_test_util.h"
#include "fsa_writer/grammar_text_writer.h"
#include "log/log_destination.h"
#include "util/murmur_hash.h"

namespace {

// The code parseFsaFile gives for nearly every refused text in the table below; the case with 2048
// net lines expects -1 instead.
const int kBad = 15108;

// One text with the state expected after parsing it. The counts hold for refused texts too: the
// parser keeps what it read before the fault, so 129 slot blocks give kBad with 128 blocks kept.
struct ParseCase {
  const char* name;
  std::string text;
  int rc;
  // The numeric value of FSA_LANGUAGE_TYPE: here 2 is russian, 4 thai, 5 main and 6 dialect. 0
  // stands for no language statement, for a name that was not recognised and for a refused text.
  int language;
  size_t netLines;
  size_t slotBlocks;
};

std::string repeat(char c, size_t n) { return std::string(n, c); }

std::string net_lines(int count) {
  std::string t;
  for (int i = 0; i < count; ++i) t += std::to_string(i % 2000) + "\t1\tw\n";
  return t + ";";
}

// Each block gets its own name and a single word, so the number of blocks is the one thing that
// grows with count.
std::string slots(int count) {
  std::string t;
  for (int i = 0; i < count; ++i) t += "<s" + std::to_string(i) + ">:w;\n";
  return t;
}

TEST(FsaResLoader, FormatRulesAndLimits) {
  // Built by the writer, so this case also checks that the writer's output is readable by the
  // parser: two net lines, two slots and language 4.
  const std::string thai = GrammarTextWriter()
                               .header()
                               .language("thai")
                               .net_block({{0, 1, "<city>"}, {1, 2, "go"}})
                               .slot("city", {"a", "b"})
                               .slot("town", {"c"})
                               .text();
  // The statement limits are counted with the leading sign and the semicolon. "%LanguageType:" is
  // 14 bytes, so 48 more and ";" make 63, which is accepted, while 49 make 64, which is refused.
  // Return code 0 does not mean that a language was found: a blank before "thai" or a missing
  // semicolon passes, but leaves the language at 0.
  const std::vector<ParseCase> cases = {
      {"full grammar", thai, 0, 4, 2, 2},
      {"empty text", "", 0, 0, 0, 0},
      {"no header, no language", "0\t1\tw\n;\n<a>:x;", 0, 0, 1, 1},
      {"blank after colon", "%LanguageType: thai;", 0, 0, 0, 0},
      {"no semicolon after name", "%LanguageType:thai", 0, 0, 0, 0},
      {"blank instead of colon", "%LanguageType thai;", kBad, 0, 0, 0},
      {"three tokens", "%LanguageType:thai:x;", kBad, 0, 0, 0},
      {"colon runs give no empty tokens", "%LanguageType::main;", 0, 5, 0, 0},
      {"main", "%LanguageType:main;", 0, 5, 0, 0},
      {"dialect", "%LanguageType:dialect;", 0, 6, 0, 0},
      {"later statement wins", "%LanguageType:main;%LanguageType:russian;", 0, 2, 0, 0},
      {"language statement of 63 bytes", "%LanguageType:" + repeat('x', 48) + ";", 0, 0, 0, 0},
      {"language statement of 64 bytes", "%LanguageType:" + repeat('x', 49) + ";", kBad, 0, 0, 0},
      {"header anywhere, repeated", "0\t1\tw\n;#FSA 1.0;\n#FSA 1.0;", 0, 0, 1, 0},
      {"wrong header version", "#FSA 2.0;", kBad, 0, 0, 0},
      {"header without semicolon at end", "#FSA 1.0", kBad, 0, 0, 0},
      {"header of 64 bytes", "#" + repeat('x', 62) + ";", kBad, 0, 0, 0},
      {"starts with line end", "\n#FSA 1.0;", kBad, 0, 0, 0},
      {"starts with blank", " #FSA 1.0;", kBad, 0, 0, 0},
      {"blank lines between statements", "#FSA 1.0;\r\n\n \t\n<a>:x;", 0, 0, 0, 1},
      {"unknown statement", "#FSA 1.0;\nhello;", kBad, 0, 0, 0},
      {"blanks instead of tabs", "0 1 w\n;", kBad, 0, 0, 0},
      {"two fields", "0\t1\n;", kBad, 0, 0, 0},
      {"tab runs", "0\t\t1\t\tw\n;", 0, 0, 1, 0},
      {"empty line in block", "0\t1\tw\n\n;", kBad, 0, 1, 0},
      {"indented closing semicolon", "0\t1\tw\n  ;", kBad, 0, 1, 0},
      {"label carries semicolon", "0\t1\tw;", 0, 0, 1, 0},
      {"node 2047", "2047\t0\tw\n;", 0, 0, 1, 0},
      {"node 2048", "0\t2048\tw\n;", kBad, 0, 0, 0},
      {"negative node", "0\t-1\tw\n;", kBad, 0, 0, 0},
      {"huge node", "0\t99999999999999999999\tw\n;", kBad, 0, 0, 0},
      {"node not a number reads 0", "0\tabc\tw\n;", 0, 0, 1, 0},
      {"2047 net lines", net_lines(2047), 0, 0, 2047, 0},
      {"2048 net lines", net_lines(2048), -1, 0, 2048, 0},
      {"two blocks of 2047", net_lines(2047) + "\n" + net_lines(2047), 0, 0, 4094, 0},
      // Net lines after the net block's closing ";" are refused before they
      // are read; a last block without its ";" is read all the same.
      {"net lines after the closing semicolon", "#FSA 1.0;\n0\t1\tw\n;\n1\t2\tx\n", kBad, 0, 1, 0},
      {"slot block without its semicolon", "0\t1\t<a>\n;\n<a>:x|y", 0, 0, 1, 1},
      {"net block without its semicolon", "0\t1\tw\n1\t2\tx", 0, 0, 2, 0},
      {"lone slot block without its semicolon", "<c>:a|b", 0, 0, 0, 1},
      {"slot block of 4 bytes", "<c>;", kBad, 0, 0, 0},
      {"128 slot blocks", slots(128), 0, 0, 0, 128},
      {"129 slot blocks", slots(129), kBad, 0, 0, 128},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new parser for each case, because its line lists and language are members and would
    // otherwise carry over into the next counts.
    Fsa_res_loader p;
    FSA_LANGUAGE_TYPE lang = FSA_LANGUAGE_NONE;
    EXPECT_EQ(p.parseFsaFile(c.text.data(), c.text.size(), lang), c.rc);
    EXPECT_EQ(lang, c.language);
    // The language is reported twice, through the out parameter and by the parser itself, and the
    // two must agree even after a refusal.
    EXPECT_EQ(p.languageType(), c.language);
    EXPECT_EQ(p.netLines.size(), c.netLines);
    EXPECT_EQ(p.slotBlocks.size(), c.slotBlocks);
  }
}

// Node numbers follow the C prefixes: "010" is octal and gives 8, "0x1F" gives 31. Tabs alone part
// the fields, so the blank in "two words" stays in the label. Angle brackets are stripped and
// turned into isSlot. In the last line the semicolon follows the label directly, so it becomes
// part of it: "-;".
TEST(FsaResLoader, NetLineFields) {
  const std::string text = "0\t1\t<city>\n010\t0x1F\ttwo words\n3\t4\t-;";
  Fsa_res_loader p;
  FSA_LANGUAGE_TYPE lang = FSA_LANGUAGE_NONE;
  ASSERT_EQ(p.parseFsaFile(text.data(), text.size(), lang), 0);
  ASSERT_EQ(p.netLines.size(), 3u);
  EXPECT_EQ(p.netLines[0].from, 0);
  EXPECT_EQ(p.netLines[0].to, 1);
  EXPECT_EQ(p.netLines[0].label, "city");
  EXPECT_TRUE(p.netLines[0].isSlot);
  EXPECT_EQ(p.netLines[1].from, 8);
  EXPECT_EQ(p.netLines[1].to, 31);
  EXPECT_EQ(p.netLines[1].label, "two words");
  EXPECT_FALSE(p.netLines[1].isSlot);
  EXPECT_EQ(p.netLines[2].label, "-;");
}

TEST(FsaResLoader, SlotBlocks) {
  // A text holding one slot block, with what the parser must keep of it. Here words and levels run
  // in parallel: levels[i] belongs to words[i], and 0 means that no valid level was given.
  struct SlotCase {
    const char* name;
    std::string text;
    std::string slot;
    std::vector<std::string> words;
    std::vector<int32_t> levels;
    uint8_t star;
  };
  // The two sides of the word limit: 511 bytes are kept whole, while 512 bytes drop the word up to
  // the next bar, without failing the parse or losing the "z" after it.
  const std::string w511 = repeat('a', 511), w512 = repeat('b', 512);
  // The level key ignores case and blanks around it. A level of 5 falls back to 0, yet a value
  // that is no number reads as 4. A level written before the colon goes to the first word. Without
  // a colon the slot's name doubles as its word, so "<cd>;" gives the word "cd".
  const std::vector<SlotCase> cases = {
      {"levels",
       "<city>:beijing|shanghai[fsalevel=3]|nanjing[FsaLevel=x];",
       "city",
       {"beijing", "shanghai", "nanjing"},
       {0, 3, 4},
       0},
      {"wrong level", "<c>:a[fsalevel=5]|b[ fsalevel = 2 ];", "c", {"a", "b"}, {0, 2}, 0},
      {"wrong key", "<c>:a[level=2]|b;", "c", {"a", "b"}, {0, 0}, 0},
      {"level before colon", "<c>[fsalevel=1]:a|b;", "c", {"a", "b"}, {1, 0}, 0},
      {"level missing bracket", "<c>:a[fsalevel=2|b;", "c", {"a", "b"}, {2, 0}, 0},
      {"slot reference becomes a word", "<c>:<city>|x;", "c", {"city", "x"}, {0, 0}, 0},
      {"name stays without colon", "<cd>;", "cd", {"cd"}, {0}, 0},
      {"name and word", "<cd>:w;", "cd", {"w"}, {0}, 0},
      {"star", "<c>*:a;", "c", {"a"}, {0}, 1},
      {"line ends dropped", "<c>:\r\na|\nb;", "c", {"a", "b"}, {0, 0}, 0},
      {"empty items", "<c>:||a||;", "c", {"a"}, {0}, 0},
      {"word of 511 bytes", "<c>:" + w511 + "|z;", "c", {w511, "z"}, {0, 0}, 0},
      {"word of 512 bytes skipped to next bar", "<c>:" + w512 + "|z;", "c", {"z"}, {0}, 0},
      {"filtered to nothing", "<c>:.,|a;", "c", {"a"}, {0}, 0},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fsa_res_loader p;
    FSA_LANGUAGE_TYPE lang = FSA_LANGUAGE_NONE;
    ASSERT_EQ(p.parseFsaFile(c.text.data(), c.text.size(), lang), 0);
    // Guards the index below. A failed ASSERT leaves the whole test, so the later rows are then
    // not run.
    ASSERT_EQ(p.slotBlocks.size(), 1u);
    const SlotBlockLine& b = p.slotBlocks[0];
    EXPECT_EQ(b.name, c.slot);
    // The hash covers the bare name with seed 0, without brackets, star or level.
    EXPECT_EQ(b.nameHash, MurmurHash::MurmurHash64A(c.slot.data(), c.slot.size(), 0));
    EXPECT_EQ(b.words, c.words);
    EXPECT_EQ(b.levels, c.levels);
    EXPECT_EQ(b.star, c.star);
  }
}

// The parser keeps every word of a slot block: the compile and the update
// hold slots to their cap (5000 entries) and refuse a list past it whole.
TEST(FsaResLoader, SlotBlocksKeepEveryWord) {
  // One word more than the 5000 entries a slot may hold later on, so a cut at that cap inside the
  // parser would show. The small slot after it proves that reading goes on behind the long list.
  std::vector<std::string> words = letter_words(5001);
  std::string text = GrammarTextWriter().slot("big", words).slot("next", {"n"}).text();
  Fsa_res_loader p;
  FSA_LANGUAGE_TYPE lang = FSA_LANGUAGE_NONE;
  ASSERT_EQ(p.parseFsaFile(text.data(), text.size(), lang), 0);
  ASSERT_EQ(p.slotBlocks.size(), 2u);
  EXPECT_EQ(p.slotBlocks[0].words, words);
  EXPECT_EQ(p.slotBlocks[0].levels.size(), 5001u);
  EXPECT_EQ(p.slotBlocks[1].words, std::vector<std::string>{"n"});
}

TEST(FsaResLoader, UpdateForms) {
  // Each statement of an update becomes a block of its own, so blocks and levels have one inner
  // list per statement.
  struct UpdateCase {
    const char* name;
    std::string text;
    int rc;
    std::vector<std::vector<std::string>> blocks;
    std::vector<std::vector<int32_t>> levels;
  };
  // A last statement without its semicolon is read as a single word, which is why "word5|word6" is
  // refused with 15308 and keeps nothing, while "a;b" gives two blocks. A single word of 512 bytes
  // is no error: its block stays, but empty. In "a<x>:y;" the statement does not start with "<",
  // so it names no slot, and the brackets and colon drop out of the word: "axy".
  const std::vector<UpdateCase> cases = {
      {"list form, two statements",
       "word1|word2[fsalevel=1];\nword3;",
       0,
       {{"word1", "word2"}, {"word3"}},
       {{0, 1}, {0}}},
      {"single word", "word4", 0, {{"word4"}}, {{0}}},
      {"single word with bar", "word5|word6", 15308, {}, {}},
      {"list then single", "a;b", 0, {{"a"}, {"b"}}, {{0}, {0}}},
      {"single word of 511 bytes", repeat('q', 511), 0, {{repeat('q', 511)}}, {{0}}},
      {"single word too long", repeat('q', 512), 0, {{}}, {{}}},
      {"'<' and ':' inside a word are word bytes", "a<x>:y;", 0, {{"axy"}}, {{0}}},
      {"no 5000 limit",
       update_list_text(letter_words(5001)),
       0,
       {letter_words(5001)},
       {std::vector<int32_t>(5001, 0)}},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fsa_res_loader p;
    EXPECT_EQ(p.parseFsaForUpdate(c.text.data(), c.text.size(), "city"), c.rc);
    // Must hold before the loop, which indexes both lists by the same i. For a refused text both
    // are empty.
    ASSERT_EQ(p.slotBlocks.size(), c.blocks.size());
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(p.slotBlocks[i].name, "city");
      EXPECT_EQ(p.slotBlocks[i].nameHash, MurmurHash::MurmurHash64A("city", 4, 0));
      EXPECT_EQ(p.slotBlocks[i].star, 0);
      EXPECT_EQ(p.slotBlocks[i].words, c.blocks[i]);
      EXPECT_EQ(p.slotBlocks[i].levels, c.levels[i]);
    }
  }
}

// A statement written as a slot block names its slot.
TEST(FsaResLoader, UpdateStatementNamingItsSlot) {
  Fsa_res_loader p;
  // The slot named in the text wins over the "city" passed in, and the second statement is kept
  // although it lacks its semicolon.
  const std::string text = "<x>:y|z;\n<x>:w";
  ASSERT_EQ(p.parseFsaForUpdate(text.data(), text.size(), "city"), 0);
  ASSERT_EQ(p.slotBlocks.size(), 2u);
  for (const SlotBlockLine& b : p.slotBlocks) {
    EXPECT_EQ(b.name, "x");
    EXPECT_EQ(b.nameHash, MurmurHash::MurmurHash64A("x", 1, 0));
    EXPECT_TRUE(b.named);
  }
  EXPECT_EQ(p.slotBlocks[0].words, (std::vector<std::string>{"y", "z"}));
  EXPECT_EQ(p.slotBlocks[1].words, std::vector<std::string>{"w"});
}

// Random byte texts never crash the parser and every kept line respects the limits.
TEST(FsaResLoader, RandomTextsKeepLimits) {
  // A fixed seed makes every run produce the same texts, so a failure can be repeated.
  uint32_t seed = 12345;
  // A linear congruential generator. The unsigned product wraps by definition, and the result
  // takes bits 16 to 30, since the low bits of such a generator repeat quickly. Values run from 0
  // to 32767.
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  // Mostly the bytes the format gives a meaning to, so random texts get past the first check more
  // often, plus high bytes for the language-dependent handling. The "- 1" below keeps the
  // terminating NUL out of the draw.
  const char alphabet[] = "0123456789\t\n ;:|<>[]=*%#abx-\x80\xB0\xD0\xE0";
  for (int round = 0; round < 100; ++round) {
    std::string text;
    int len = next() % 200;
    for (int i = 0; i < len; ++i) text.push_back(alphabet[next() % (sizeof alphabet - 1)]);
    for (int lang = 0; lang <= 6; ++lang) {
      Fsa_res_loader p;
      // Set before parsing, so that each text is read under every language value from 0 to 6.
      p.updateType(static_cast<FSA_LANGUAGE_TYPE>(lang));
      FSA_LANGUAGE_TYPE out = FSA_LANGUAGE_NONE;
      // The return code is ignored on purpose: most random texts may be refused, and the limits
      // must hold for whatever was kept by then.
      p.parseFsaFile(text.data(), text.size(), out);
      for (const NetBlockLine& l : p.netLines) {
        EXPECT_GE(l.from, 0);
        EXPECT_LE(l.to, 2047);
      }
      for (const SlotBlockLine& b : p.slotBlocks) {
        // The three lists are parallel, so code that walks them by one index relies on equal
        // sizes.
        EXPECT_EQ(b.words.size(), b.levels.size());
        EXPECT_EQ(b.words.size(), b.written.size());
        // The bound leaves room for a stored word to be three times as long as the 511 bytes
        // allowed in the text, 1533 bytes in all.
        for (const std::string& w : b.words) EXPECT_LE(w.size(), 511u * 3);
      }
      // The update path gets its own parser, so nothing is left over from the grammar parse. Its
      // result is not examined; getting through the call is the test.
      Fsa_res_loader u;
      u.updateType(static_cast<FSA_LANGUAGE_TYPE>(lang));
      u.parseFsaForUpdate(text.data(), text.size(), "s");
    }
  }
}

}  // namespace
