/*
 * Table-driven checks of the slot network used by post-processing: a list of slots, each a list of
 * alternative cells. The usual path is that BuildCnNet parses recogniser text into a network,
 * TransCnToString flattens one cell per slot into text and notes which slot each character came
 * from, and UpdateCnNet uses those notes to write replacements back. The position array therefore
 * has to come from the same network and language as the update. Networks are compared through
 * their Dump text, where "|" stands between slots and "%" between the cells of one slot.
 */
#include "postproc/post_proc_cn_net.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fake_pp_engines.h"

namespace {

using fake_pp::Dump;
using fake_pp::MakeNet;

const LanguageType kZh = PP_LANG_CHINESE;
const LanguageType kEn = PP_LANG_ENGLISH;

// The width counts the word together with its "^" fields. With width 2 a bare "a" is padded to
// "a^0", while "a^1" is already full and stays as it is. Even empty text gives one empty word
// between the end marks.
TEST(FormatCnString, AddsSlotsAndFields) {
  struct Case {
    const char* text;
    int width;
    const char* want;
  };
  const Case cases[] = {
      {"", 2, "<s>^0~^0~</s>"},
      {"~a~b~", 2, "<s>^0~a^0~b^0~</s>"},
      {"<s>~a^1~</s>", 2, "<s>^0~a^1~</s>"},
      {"\x01~\x1F", 2, "<s>^0~^0~</s>"},
      {"\xA1\xA1x\xA1\xA1", 2, "<s>^0~x^0~</s>"},
  };
  for (const Case& c : cases) {
    // The old content must vanish, which shows that the function replaces the output and does not
    // append to it.
    std::string out = "old";
    cn::FormatCnString(c.text, out, c.width);
    EXPECT_EQ(out, c.want) << c.text;
  }
}

struct BuildCase {
  std::string text;
  LanguageType language;
  int want_code;
  std::string want;  // Dump of the network
};

// In these texts "~" ends a word and "`" separates hypotheses. A contraction mark such as "yps" is
// glued to the slot before it, even when that slot is "<s>"; at the start of a second hypothesis
// nothing precedes it, so it stays a word. In Chinese a blank goes in front of a Latin word when
// it or its neighbour has several characters: "A~BC" gives " BC", but "1A~B" still gives plain
// "B".
TEST(BuildCnNet, Table) {
  const BuildCase cases[] = {
      // Empty and control-only texts: one empty word between the ends.
      {"", kZh, 0, "<s>||</s>"},
      {"\x01\x02~~\x1F", kEn, 0, "<s>||</s>"},
      // a~b and ~a~b~ alike; no second "<s>" or "</s>".
      {"a~b", kZh, 0, "<s>|a|b|</s>"},
      {"~a~b~", kZh, 0, "<s>|a|b|</s>"},
      {"<s>~a~</s>", kZh, 0, "<s>|a|</s>"},
      {"a~<s>~b", kZh, 0, "a|<s>|b|</s>"},
      {"a~b~</s>", kZh, 0, "<s>|a|b|</s>"},
      // Blanks stay; full-width spaces go from the ends of GBK text only.
      {" a~b ", kEn, 0, "<s>| a|b |</s>"},
      {"\xA1\xA1"
       "a~b\xA1\xA1",
       kZh, 0, "<s>|a|b|</s>"},
      {"\xA1\xA1"
       "a~b",
       kEn, 0,
       "<s>|\xA1\xA1"
       "a|b|</s>"},
      // A GBK pair whose second byte is "~" is one character.
      {"\x81~~a", kZh, 0, "<s>|\x81~|a|</s>"},
      // English contractions.
      {"<s>~it~yps~ok~</s>", kEn, 0, "<s>|it's|ok|</s>"},
      {"I~ypm~it~ypt~we~ypd~he~ypl~they~ypve~you~ypre", kEn, 0,
       "<s>|I'm|it't|we'd|he'll|they've|you're|</s>"},
      {"<s>~yps~ok", kEn, 0, "<s>'s|ok|</s>"},
      {"<s>~a~</s>`yps~b~</s>", kEn, 0, "<s>%yps|a%b|</s>%</s>"},
      {"it~yps", kZh, 0, "<s>|it| yps|</s>"},
      // Latin words in Chinese text are kept apart, single letters joined.
      {"AB~CD", kZh, 0, "<s>|AB| CD|</s>"},
      {"A~B", kZh, 0, "<s>|A|B|</s>"},
      {"A~BC", kZh, 0, "<s>|A| BC|</s>"},
      {"AB~C", kZh, 0, "<s>|AB| C|</s>"},
      {"1A~B", kZh, 0, "<s>|1A|B|</s>"},
      {"12A~B", kZh, 0, "<s>|12A| B|</s>"},
      {"AB~CD", kEn, 0, "<s>|AB|CD|</s>"},
      // "0" cells and cells of only "^".
      {"0%x^1~0", kZh, 0, "<s>|%x|0|</s>"},
      {"a~^^~b", kZh, 0, "<s>|a||b|</s>"},
      // Multi-byte words each followed by "~": one slot per word.
      {"\xE5\xA5\xBD~\xE5\x98\x85~", PP_LANG_CANTONESE, 0, "<s>|\xE5\xA5\xBD|\xE5\x98\x85|</s>"},
      {"\xE6\x97\xA5\xE6\x9C\xAC~\xE8\xAA\x9E~", PP_LANG_JAPANESE, 0,
       "<s>|\xE6\x97\xA5\xE6\x9C\xAC|\xE8\xAA\x9E|</s>"},
      {"caf\xC3\xA9~\xC3\xA9~b~", PP_LANG_ENGLISH2, 0, "<s>|caf\xC3\xA9|\xC3\xA9|b|</s>"},
      {"\xC3\xA9~b~", PP_LANG_JAPANESE, 0, "<s>|\xC3\xA9|b|</s>"},
      // Too few slots.
      {"x<s>y", kZh, 17014, "x<s>y|</s>"},
      {"a`", kZh, 17014, "||"},
  };
  for (const BuildCase& c : cases) {
    // The network starts with a leftover slot, so each expected dump also proves that old slots
    // are dropped, including on the calls that return 17014.
    cn::CnNet net = MakeNet({"stale"});
    const bool unused = true;
    EXPECT_EQ(cn::BuildCnNet(c.text.c_str(), c.language, unused, net, false), c.want_code)
        << c.text;
    // The dump is compared after failures too: "x<s>y" returns 17014 for having two slots, yet
    // those two slots remain in the network.
    EXPECT_EQ(Dump(net), c.want) << c.text;
  }
}

TEST(BuildCnNet, FieldsAreReadOnlyWhenAsked) {
  // The fields after a word are read in the order start, end, attribute, fCm, fScore. The words
  // "b" and "c" carry fewer fields, to show where reading begins.
  const char* text = "<s>~a^1^2^3^0.5^0.25^9~b^7~c^x^5~</s>";
  const bool unused = false;
  cn::CnNet net;
  ASSERT_EQ(cn::BuildCnNet(text, kZh, unused, net, true), 0);
  ASSERT_EQ(Dump(net), "<s>|a|b|c|</s>");
  const cn::PPSlotCell& a = net[1][0];
  EXPECT_EQ(a.nStartPos, 1);
  EXPECT_EQ(a.nEndPos, 2);
  EXPECT_EQ(a.nAttribute, 3);
  EXPECT_FLOAT_EQ(a.fCm, 0.5f);
  EXPECT_FLOAT_EQ(a.fScore, 0.25f);
  const cn::PPSlotCell& b = net[2][0];  // word and one field: nothing read
  EXPECT_EQ(b.nStartPos, 0);
  EXPECT_EQ(b.nEndPos, 0);
  const cn::PPSlotCell& c = net[3][0];  // a field without digits reads 0
  EXPECT_EQ(c.nStartPos, 0);
  EXPECT_EQ(c.nEndPos, 5);

  // The same network is filled again with the last argument false, so the numbers of the first
  // call must be gone and the fields are back at zero.
  ASSERT_EQ(cn::BuildCnNet(text, kZh, unused, net, false), 0);
  EXPECT_EQ(net[1][0].nStartPos, 0);
  EXPECT_EQ(net[1][0].nAttribute, 0);
  EXPECT_EQ(net[1][0].fCm, 0.0f);

  // Out-of-range numbers saturate instead of wrapping.
  ASSERT_EQ(cn::BuildCnNet("a^99999999999^-99999999999^0^1e300^-1e300", kZh, unused, net, true), 0);
  EXPECT_EQ(net[1][0].nStartPos, 2147483647);
  // The smallest int is written as a subtraction because 2147483648 does not fit an int literal.
  EXPECT_EQ(net[1][0].nEndPos, -2147483647 - 1);
  // 1e300 is beyond the range of float and becomes infinity; for the negative counterpart only the
  // sign is checked.
  EXPECT_TRUE(std::isinf(net[1][0].fCm));
  EXPECT_LT(net[1][0].fScore, 0.0f);
}

// With "`" in the text each hypothesis becomes one cell of a single middle slot, and the end marks
// gain one cell per hypothesis too. The words are joined without a separator and their values
// averaged: fCm is (0.5 + 0.25) / 2 = 0.375 and fScore is (1 + 3) / 2 = 2.
TEST(BuildCnNet, HypothesesMergeIntoOneSlotEach) {
  const char* text = "<s>~a^0^0^0^0.5^1~b^0^0^0^0.25^3~</s>`<s>~c^0^0^0^0.75~</s>";
  const bool unused = false;
  cn::CnNet net;
  ASSERT_EQ(cn::BuildCnNet(text, kZh, unused, net, true), 0);
  EXPECT_EQ(Dump(net), "<s>%<s>|ab%c|</s>%</s>");
  const cn::PPSlotCell& ab = net[1][0];
  EXPECT_EQ(ab.szLabel, "ab");
  EXPECT_FLOAT_EQ(ab.fCm, 0.375f);
  EXPECT_FLOAT_EQ(ab.fScore, 2.0f);
  EXPECT_FLOAT_EQ(net[1][1].fCm, 0.75f);
  // A hypothesis of fewer than three slots is skipped, the others stay.
  ASSERT_EQ(cn::BuildCnNet("<s>~a~</s>`b", kZh, unused, net, false), 0);
  // One usable hypothesis is enough for success. When none is long enough, as with "a`" in the
  // table above, the call returns 17014.
  EXPECT_EQ(Dump(net), "<s>|a|</s>");
}

struct TransCase {
  std::vector<std::string> words;
  LanguageType language;
  int cell;
  std::string want;
  // Entry i is the index of the slot that character i of the text came from. Entries count
  // characters, not bytes, so a two-byte GBK character followed by "1" needs two entries.
  std::vector<int> positions;
};

TEST(TransCnToString, TextAndPositions) {
  // English puts "-" after each word, and that "-" counts as a character of the word's own slot:
  // "12-ab-" gives 1,1,1,2,2,2. Chinese joins the words directly. The end marks add neither text
  // nor positions.
  const TransCase cases[] = {
      {{"<s>", "12", "ab", "</s>"}, kEn, 0, "12-ab-", {1, 1, 1, 2, 2, 2}},
      {{"<s>", "12", "ab", "</s>"}, kZh, 0, "12ab", {1, 1, 2, 2}},
      {{"<s>",
        "\xD6\xD0"
        "1",
        "</s>"},
       kZh,
       0,
       "\xD6\xD0"
       "1",
       {1, 1}},
      {{"<s>",
        "\xE6\x97\xA5"
        "1",
        "</s>"},
       PP_LANG_JAPANESE,
       0,
       "\xE6\x97\xA5"
       "1",
       {1, 1}},
      {{"<s>", "\xC3\xA9", "x", "</s>"}, kEn, 0, "\xC3\xA9-x-", {1, 1, 2, 2}},
      {{"<s>", "a", "</s>"}, kZh, 1, "", {}},  // no such cell: nothing
      {{"<s>", "</s>"}, kZh, 0, "", {}},
  };
  for (const TransCase& c : cases) {
    cn::CnNet net = MakeNet(c.words);
    std::string out = "old";
    // Zero marks an unfilled entry. It cannot be confused with a real position here, because slot
    // 0 holds "<s>", which yields no text.
    std::vector<int> pos(cn::ONEBEST_BUFFSIZE, 0);
    EXPECT_EQ(cn::TransCnToString(net, c.language, out, pos.data(), c.cell), 0);
    EXPECT_EQ(out, c.want);
    EXPECT_EQ(std::vector<int>(pos.begin(), pos.begin() + c.positions.size()), c.positions);
    // The entry just past the last character must still be zero, so nothing was written beyond the
    // text.
    EXPECT_EQ(pos[c.positions.size()], 0);
    std::string again;
    // The position array is optional; passing null must not change the text.
    EXPECT_EQ(cn::TransCnToString(net, c.language, again, nullptr, c.cell), 0);
    EXPECT_EQ(again, c.want);
  }
  std::string kept = "kept";
  // A network without slots leaves the output string alone, unlike one holding just the end marks,
  // which clears it.
  EXPECT_EQ(cn::TransCnToString(cn::CnNet(), kZh, kept, nullptr, 0), 0);
  EXPECT_EQ(kept, "kept");
}

// Character starts: a character never runs into the next slot's word, also
// where the width rule would take more bytes than the word has left.
TEST(TransCnToString, CharacterStarts) {
  struct Case {
    std::vector<std::string> words;
    LanguageType language;
    std::vector<int> starts;
  };
  // The starts are byte offsets into the text. In the first case the lone lead byte at 3 would
  // claim three bytes, but its word ends there, so "1" starts its own character at 4. In the
  // English case two bytes are taken from 0, then the byte at 2 takes the "-" at 3 with it, since
  // both belong to the same slot; "a" follows at 4.
  const Case cases[] = {
      {{"<s>", "\xE6\x97\xA5\xE6", "1", "</s>"}, PP_LANG_JAPANESE, {0, 3, 4}},
      {{"<s>", "\xE2\x82\xAC", "ab", "</s>"}, kEn, {0, 2, 4, 5, 6}},
      {{"<s>", "\xD6\xD0\xD6", "1", "</s>"}, kZh, {0, 2, 3}},
      {{"<s>", "</s>"}, kZh, {}},
  };
  for (const Case& c : cases) {
    std::vector<int> pos(cn::ONEBEST_BUFFSIZE, 0);
    // The leftover 99 must disappear, also when the text is empty and no start is added.
    std::vector<int> starts = {99};
    std::string out;
    EXPECT_EQ(cn::TransCnToString(MakeNet(c.words), c.language, out, pos.data(), 0, &starts), 0);
    EXPECT_EQ(starts, c.starts);
  }
}

TEST(TransCnToString, FullPositionArrayIs17010) {
  // The three counts sit just below, at and above the limit. 10239 characters succeed; 10240
  // already return 17010 although all of them are in the text; 10300 are cut to 10240.
  for (int chars : {10239, 10240, 10300}) {
    std::vector<std::string> words(static_cast<size_t>(chars), "a");
    words.insert(words.begin(), "<s>");
    words.push_back("</s>");
    cn::CnNet net = MakeNet(words);
    std::vector<int> pos(cn::ONEBEST_BUFFSIZE, 0);  // exactly the documented room
    std::string out;
    EXPECT_EQ(cn::TransCnToString(net, kZh, out, pos.data(), 0), chars < 10240 ? 0 : 17010);
    EXPECT_EQ(out.size(), chars < 10240 ? static_cast<size_t>(chars) : 10240u);
    // Character i comes from slot i + 1, because "<s>" takes slot 0. Index 10238 is the last
    // character of the shortest case, so it is filled in all three.
    EXPECT_EQ(pos[10238], 10239);
  }
}

// The range counts characters of the flattened text, with end one past the last: 1 to 3 picks "12"
// out of a multi-byte character, "12" and another such character.
cn::CnUpdateItem Item(int begin, int end, const std::string& semantic, const std::string& text) {
  cn::CnUpdateItem item;
  item.nBegin = begin;
  item.nEnd = end;
  item.szSemantic = semantic;
  item.szReplace = text;
  return item;
}

// Runs TransCnToString then UpdateCnNet the way the number engines do.
cn::CnNet Update(cn::CnNet net, LanguageType language, std::vector<cn::CnUpdateItem> items,
                 int text_len = -1) {
  std::vector<int> pos(cn::ONEBEST_BUFFSIZE, 0);
  std::string text;
  // This call fills the positions that the update below looks up, so both must get the same
  // network, language and cell number.
  EXPECT_EQ(cn::TransCnToString(net, language, text, pos.data(), 0), 0);
  // A negative length stands for the real one, which is in bytes and so may exceed the number of
  // filled positions when characters take several bytes.
  if (text_len < 0) text_len = static_cast<int>(text.size());
  EXPECT_EQ(cn::UpdateCnNet(net, items, language, pos.data(), text_len, 0), 0);
  return net;
}

TEST(UpdateCnNet, WholeSlotsMergeIntoTheFirst) {
  cn::CnNet net = MakeNet({"<s>", "12", "ab", "</s>"});
  net[1][0].nStartPos = 10;
  net[1][0].nEndPos = 20;
  net[1][0].fCm = 0.25f;
  net[2][0].nEndPos = 30;
  net[2][0].fCm = 0.5f;
  // Characters 0 to 4 cover both slots completely. The merged cell takes its start from the first
  // slot and its end from the last, 10 and 30, and its fCm is 0.5, not the average 0.375.
  cn::CnNet out = Update(net, kZh, {Item(0, 4, "NumStr", "X")});
  EXPECT_EQ(Dump(out), "<s>|X|</s>");
  const cn::PPSlotCell& c = out[1][0];
  EXPECT_EQ(c.nStartPos, 10);
  EXPECT_EQ(c.nEndPos, 30);
  EXPECT_EQ(c.szLabel, "NumStr");
  EXPECT_EQ(c.nAttribute, 3);
  EXPECT_EQ(c.bNumNormalized, 1);
  EXPECT_FLOAT_EQ(c.fCm, 0.5f);
}

TEST(UpdateCnNet, Table) {
  struct Case {
    std::vector<std::string> words;
    LanguageType language;
    std::vector<cn::CnUpdateItem> items;
    std::string want;
    // The attribute follows from the item's label: 3 for NumStr and NumStrRus, 8 for NumSeq, 5 for
    // Date. When two items land in one slot the leftmost, applied last, decides: "1a2" ends with 3
    // from NumStr, not 8 from NumSeq.
    int attribute;  // of slot 1's cell
  };
  const std::string zhong = "\xD6\xD0", wen = "\xCE\xC4";       // GBK
  const std::string ri = "\xE6\x97\xA5", ben = "\xE6\x9C\xAC";  // UTF-8
  const std::string e = "\xC3\xA9";
  const Case cases[] = {
      // Prefix and suffix around the replacement, multi-byte characters whole.
      {{"<s>", zhong + "12" + wen, "</s>"},
       kZh,
       {Item(1, 3, "NumStr", "X")},
       "<s>|" + zhong + "X" + wen + "|</s>",
       3},
      {{"<s>", ri + "12" + ben, "</s>"},
       PP_LANG_JAPANESE,
       {Item(1, 3, "NumSeq", "X")},
       "<s>|" + ri + "X" + ben + "|</s>",
       8},
      {{"<s>", e + "12" + e, "</s>"},
       kEn,
       {Item(1, 3, "Date", "X")},
       "<s>|" + e + "X" + e + "|</s>",
       5},
      // Across slots: the first keeps its head, the last gives its tail.
      {{"<s>", "a1", "2", "3b", "c", "</s>"},
       kZh,
       {Item(1, 4, "NumStrRus", "123")},
       "<s>|a123b|c|</s>",
       3},
      // Two items from the right, the second sharing the first one's slot.
      {{"<s>", "1a2", "</s>"},
       kZh,
       {Item(0, 1, "NumStr", "one"), Item(2, 3, "NumSeq", "two")},
       "<s>|oneatwo|</s>",
       3},
      // Outside the filled positions or the network: skipped.
      {{"<s>", "12", "</s>"},
       kZh,
       {Item(-1, 1, "NumStr", "X"), Item(1, 0, "NumStr", "X"), Item(2, 3, "NumStr", "X"),
        Item(0, 10241, "NumStr", "X"), Item(10239, 10240, "NumStr", "X"),
        Item(1, 1, "NumStr", "X")},
       "<s>|12|</s>",
       5},
  };
  for (const Case& c : cases) {
    cn::CnNet net = MakeNet(c.words);
    // This value must survive in the row where no item can be applied.
    net[1][0].nAttribute = 5;
    cn::CnNet out = Update(net, c.language, c.items);
    EXPECT_EQ(Dump(out), c.want);
    EXPECT_EQ(out[1][0].nAttribute, c.attribute) << c.want;
  }
}

TEST(UpdateCnNet, HostileLengthsAndPositions) {
  // A text length far beyond the position array and items at its edges.
  cn::CnNet net = MakeNet({"<s>", "1", "2", "</s>"});
  cn::CnNet out =
      Update(net, kZh, {Item(0, 2, "NumStr", "12"), Item(10239, 10240, "x", "y")}, 20000);
  EXPECT_EQ(Dump(out), "<s>|12|</s>");

  // Positions naming slots the network does not have.
  std::vector<int> pos(cn::ONEBEST_BUFFSIZE, 0);
  // Item 0 to 2 starts in slot 1 but ends in slot 7, and item 2 to 3 starts in slot -3. The
  // network has three slots, so both items must be dropped and nothing changed.
  pos[0] = 1;
  pos[1] = 7;
  pos[2] = -3;
  std::vector<cn::CnUpdateItem> items = {Item(0, 2, "NumStr", "X"), Item(2, 3, "NumStr", "X")};
  cn::CnNet small = MakeNet({"<s>", "1", "</s>"});
  EXPECT_EQ(cn::UpdateCnNet(small, items, kZh, pos.data(), 20000, 0), 0);
  EXPECT_EQ(Dump(small), "<s>|1|</s>");

  // Slots merged into an item beyond the text length still go.
  std::vector<std::string> words = {"<s>", "1", "", "", "", "2", "</s>"};
  // The text is only "12", but its two characters lie in slots 1 and 5. The empty slots between
  // them contribute no characters and still have to be erased with the merge.
  EXPECT_EQ(Dump(Update(MakeNet(words), kZh, {Item(0, 2, "NumStr", "12")})), "<s>|12|</s>");
}

TEST(SlotEditing, IndexTable) {
  struct Case {
    char op;  // 'e' EraseSlot(a, b), 'i' InsertCnSlot at a
    int a, b;
    int want_code;
    std::string want;
  };
  // EraseSlot removes a to b with both ends included. InsertCnSlot puts the new slot before index
  // a, and appends it when a is -1 or equals the slot count of 4. Other indexes, or a range that
  // runs backwards, return 17014 and leave the network unchanged.
  const Case cases[] = {
      {'e', 1, 2, 0, "0|3"},         {'e', 0, 0, 0, "1|2|3"},        {'e', 3, 3, 0, "0|1|2"},
      {'e', 2, 1, 17014, "0|1|2|3"}, {'e', -1, 1, 17014, "0|1|2|3"}, {'e', 1, 4, 17014, "0|1|2|3"},
      {'i', 4, 0, 0, "0|1|2|3|n"},   {'i', -1, 0, 0, "0|1|2|3|n"},   {'i', 0, 0, 0, "n|0|1|2|3"},
      {'i', 2, 0, 0, "0|1|n|2|3"},   {'i', 5, 0, 17014, "0|1|2|3"},  {'i', -2, 0, 17014, "0|1|2|3"},
  };
  for (const Case& c : cases) {
    cn::CnNet net = MakeNet({"0", "1", "2", "3"});
    const int code =
        c.op == 'e' ? cn::EraseSlot(net, c.a, c.b) : cn::InsertCnSlot(net, MakeNet({"n"})[0], c.a);
    EXPECT_EQ(code, c.want_code) << c.op << c.a << "," << c.b;
    EXPECT_EQ(Dump(net), c.want) << c.op << c.a << "," << c.b;
    EXPECT_EQ(cn::GetSlotNum(net),
              static_cast<int>(std::count(c.want.begin(), c.want.end(), '|')) + 1);
  }
  cn::CnNet net = MakeNet({"0", "1"});
  // The overload taking a string inserts a slot without cells and does not use the string. Code
  // that reads cell 0 of a slot has to allow for such empty slots.
  EXPECT_EQ(cn::InsertCnSlot(net, "ignored", 1), 0);
  EXPECT_EQ(net.size(), 3u);
  EXPECT_TRUE(net[1].empty());
  EXPECT_EQ(cn::InsertCnSlot(net, "ignored", 9), 17014);
}

TEST(SlotEditing, StartAndEndPositions) {
  cn::CnNet net = MakeNet({"<s>", "a", "b", "</s>"});
  // The slots span 0-5, 10-15, 20-25 and 30-35, which leaves a gap of 5 between neighbours for the
  // two functions to close.
  for (size_t i = 0; i < net.size(); ++i) {
    net[i][0].nStartPos = static_cast<int>(10 * i);
    net[i][0].nEndPos = static_cast<int>(10 * i + 5);
  }
  cn::CnNet start = net;
  // A start moves back to the end of the slot before it, so slot 1 goes from 10 to 5. The last
  // slot keeps its start of 30.
  EXPECT_EQ(cn::UpdateStartPos(start), 0);
  EXPECT_EQ(start[1][0].nStartPos, 5);
  EXPECT_EQ(start[2][0].nStartPos, 15);
  EXPECT_EQ(start[3][0].nStartPos, 30);
  cn::CnNet end = net;
  // An end moves forward to the start of the next slot, so slot 0 goes from 5 to 10. The last slot
  // has no successor and ends at its own start, 30 instead of 35.
  EXPECT_EQ(cn::UpdateEndPos(end), 0);
  EXPECT_EQ(end[0][0].nEndPos, 10);
  EXPECT_EQ(end[2][0].nEndPos, 30);
  EXPECT_EQ(end[3][0].nEndPos, 30);
  cn::CnNet empty;
  EXPECT_EQ(cn::UpdateEndPos(empty), 0);
}

TEST(UpdateItem, OrderAndEquality) {
  // Equality looks at begin and end alone, so a and b are equal despite different texts.
  // Compare_small puts the larger begin first, which orders items from right to left, and returns
  // false for equal items as a sort comparison must.
  cn::CnUpdateItem a = Item(3, 5, "x", "y"), b = Item(3, 5, "z", "w"), c = Item(1, 5, "x", "y");
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
  EXPECT_TRUE(cn::Compare_small(a, c));
  EXPECT_FALSE(cn::Compare_small(c, a));
  EXPECT_FALSE(cn::Compare_small(a, b));
}

}  // namespace
