// Slot entries as people write them: the lexicon words of an entry (folded
// diacritics, punctuation, digits spelt), and, through the compile, the
// update and a saved grammar, the result text of each entry (its words as
// written) and its pronunciation (the lexicon's pronunciations of the words
// it is said as), duplicates kept once as first written, and the entries
// left out, with their reasons.
#include "fsa_slot_entry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/log/log_test_util.h"
#include "fsa/fsa_net.h"
#include "fsa/fsa_res_loader.h"
#include "fsa_codes.h"
#include "fsa_test_log.h"
#include "fsa_writer/lexicon_fixture.h"
#include "log/log_destination.h"

namespace {

typedef std::vector<std::string> Words;

TEST(FsaSlotEntry, LexiconWords) {
  struct Row {
    std::string piece;
    Words words;  // with digits spelt
  };
  const std::vector<Row> rows = {
      {"O'Brien", {"o'brien"}},
      {"O\xE2\x80\x99"
       "Brien",
       {"o'brien"}},  // a typographic apostrophe
      {"'Tis'", {"tis"}},
      {"Jean-Luc", {"jean", "luc"}},
      {"Zo\xC3\xAB", {"zoe"}},
      {"Zoe\xCC\x88", {"zoe"}},  // e and a combining diaeresis
      {"Nguy\xE1\xBB\x85n", {"nguyen"}},
      {"\xC3\x86sir", {"aesir"}},
      {"Stra\xC3\x9F"
       "e",
       {"strasse"}},
      {"\xC5\x81\xC3\xB3\x64\xC5\xBA", {"lodz"}},
      {"\xC8\x98tefan", {"stefan"}},
      {"R2D2", {"r", "two", "d", "two"}},
      {"66", {"sixty", "six"}},
      {"&", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.piece);
    EXPECT_TRUE(fsa_entry::latin_text(r.piece));
    EXPECT_EQ(fsa_entry::lexicon_words(r.piece, true), r.words);
  }
  // GBK, other scripts and broken UTF-8 are no Latin text.
  for (const std::string& other : {std::string("\xB1\xB1"), std::string("\xD0\x9F"),
                                   std::string("\xE4\xB8\x80"), std::string("Zo\xC3")})
    EXPECT_FALSE(fsa_entry::latin_text(other)) << other;
}

TEST(FsaSlotEntry, DigitsSpelt) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"0", "zero"},
      {"7", "seven"},
      {"13", "thirteen"},
      {"20", "twenty"},
      {"66", "sixty six"},
      {"100", "one hundred"},
      {"101", "one hundred one"},
      {"2048", "two thousand forty eight"},
      {"999999", "nine hundred ninety nine thousand nine hundred ninety nine"},
      {"007", "zero zero seven"},
      {"1234567", "one two three four five six seven"},
  };
  for (const auto& r : rows) EXPECT_EQ(fsa_entry::spell_digits(r.first), r.second) << r.first;
}

TEST(FsaSlotEntry, DuplicateKey) {
  EXPECT_EQ(fsa_entry::duplicate_key("Wayne Martin"), "wayne martin");
  EXPECT_EQ(fsa_entry::duplicate_key("WAYNE  martin"), "wayne martin");
  EXPECT_EQ(fsa_entry::duplicate_key("Zo\xC3\xAB"), fsa_entry::duplicate_key("Zoe"));
  EXPECT_NE(fsa_entry::duplicate_key("Jean-Luc"), fsa_entry::duplicate_key("JeanLuc"));
  EXPECT_EQ(fsa_entry::duplicate_key("\xB1\xB1"), "");
}

const char kTriphones[] = "-\nsil\naa\nbb\nss\niy\nzz\nkk\nee\noo\nuu\nblank\n";

// Every lexicon word has its own phones; "tran" has two pronunciations.
const char kWords[] =
    "-\n<s>\n</s>\ncall kk aa\no'brien oo bb\njean zz iy\nluc uu kk\njean-luc zz ee uu kk\n"
    "picard bb kk\nzoe zz oo\n"
    "martin aa zz\nnguyen ss uu\ntran kk ee | kk aa\nroute uu ss\nsixty ss kk\nsix ss iy\n"
    "hundred bb uu\nthousand ss uu ss\nwayne ee iy\nzero zz ee\none uu oo\ntwo kk uu\n"
    "three ss ee\nfour bb oo\nfive bb iy\nseven ss ee bb\neight ee kk\nnine oo iy\nten kk ee oo\n"
    "eleven iy bb\ntwelve kk ee bb\nthirteen ss ee kk\nfourteen bb oo kk\nfifteen bb iy kk\n"
    "sixteen ss iy kk\nseventeen ss ee bb kk\neighteen ee kk kk\nnineteen oo iy kk\n"
    "twenty kk ee kk\nthirty ss ee iy\nforty bb oo iy\nfifty bb iy iy\nseventy ss bb iy\n"
    "eighty ee iy\nninety oo iy iy\non aa oo\n";

class FsaSlotEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    std::string list = kTriphones;
    const char* const phones[] = {"sil", "aa", "bb", "ss", "iy", "zz", "kk", "ee", "oo", "uu"};
    for (const char* l : phones)
      for (const char* c : phones)
        for (const char* r : phones) list += std::string(l) + "-" + c + "+" + r + "\n";
    lex_ = make_lexicon(list, kWords, &err);
    ASSERT_TRUE(lex_ != nullptr) << err;
  }

  std::unique_ptr<FsaNet> net() {
    std::unique_ptr<FsaNet> n(new FsaNet);
    n->setRes(lex_->words.get(), lex_->triphones.get(), nullptr);
    n->setDependencyDigest("00112233445566778899aabbccddeeff");
    return n;
  }

  int compile(FsaNet& n, const std::string& entries) {
    const std::string text =
        "#FSA 1.0;\n0\t1\tcall\n1\t2\t<contact>\n;\n<contact>:" + entries + ";\n";
    Fsa_res_loader parser;
    FSA_LANGUAGE_TYPE language = FSA_LANGUAGE_NONE;
    const int rc = parser.parseFsaFile(text.data(), text.size(), language);
    return rc != 0 ? rc : n.buildFsaNet(parser, language);
  }

  int update(FsaNet& n, const std::string& text) {
    const int rc = n.set_ResParam("slot_name", "contact");
    return rc != 0 ? rc : n.updateRes(text.data(), static_cast<int>(text.size()));
  }

  int32_t id(const std::string& w) const { return lex_->words->get(w.data(), w.size()); }

  // Text of a word id as a result gives it: the lexicon's word, or an
  // extended word's text.
  std::string text(FsaNet& n, int32_t wordId) const {
    const int32_t count = lex_->words->wordCount;
    if (wordId <= count) return lex_->words->words[static_cast<size_t>(wordId)];
    return n.fsaRes()->extendWords.at(static_cast<size_t>(wordId - count - 1));
  }

  // The slot's entries: the word ids of each path through the word net
  // after "call" (the sentence end left out).
  std::set<std::vector<int32_t>> entries(FsaNet& n) const {
    std::set<std::vector<int32_t>> out;
    const std::vector<WordNetNodeMin>& wn = n.fsaRes()->wordNet;
    std::vector<int32_t> path;
    std::function<void(int32_t)> go = [&](int32_t node) {
      const WordNetNodeMin& arcs = wn.at(static_cast<size_t>(node));
      if (arcs.empty()) {
        std::vector<int32_t> e(path.begin() + 1, path.end());
        if (!e.empty() && e.back() == id("</s>")) e.pop_back();
        out.insert(e);
        return;
      }
      for (const WordNetArcMin& a : arcs) {
        path.push_back(a.wordId);
        go(a.to);
        path.pop_back();
      }
    };
    if (!wn.empty()) go(0);
    return out;
  }

  // The entries as a result gives them: their words' texts.
  std::set<Words> results(FsaNet& n) const {
    std::set<Words> out;
    for (const std::vector<int32_t>& e : entries(n)) {
      Words w;
      for (int32_t i : e) w.push_back(text(n, i));
      out.insert(w);
    }
    return out;
  }

  // The pronunciations of a word id, as the phone network takes them.
  PronunciationList prons(FsaNet& n, int32_t wordId) const {
    PronunciationList p;
    int count = 0;
    n.get_phone_list(p, count, wordId);
    return p;
  }

  // The oracle: the lexicon's pronunciations of `words` one after another,
  // the first 8 of them.
  PronunciationList said_as(FsaNet& n, const Words& words) const {
    PronunciationList out(1);
    for (const std::string& w : words) {
      PronunciationList next;
      for (const Pronunciation& a : out)
        for (const Pronunciation& b : prons(n, id(w))) {
          if (next.size() == 8) break;
          Pronunciation c = a;
          c.insert(c.end(), b.begin(), b.end());
          next.push_back(c);
        }
      out.swap(next);
    }
    return out;
  }

  std::unique_ptr<LexiconFixture> lex_;
};

std::string long_entry() {
  std::string s = "Tran";
  for (int i = 0; i < 60; ++i) s += "-Tran";
  return s;  // 304 bytes, one written word said as 61 words
}

// Each entry comes back as written, word by word, and is said as the lexicon
// says the words it stands for: through the compile, a saved and reloaded
// grammar, and a slot update.
TEST_F(FsaSlotEntries, ResultsAsWrittenSaidAsTheLexiconWords) {
  struct Row {
    std::string entry;
    Words result;               // each word's result text
    std::vector<Words> saidAs;  // per word, the lexicon words it is said as
  };
  const std::string zoe = "Zo\xC3\xAB", nguyen = "Nguy\xE1\xBB\x85n";
  const std::vector<Row> rows = {
      {"O'Brien", {"O'Brien"}, {{"o'brien"}}},
      {"Jean-Luc Picard", {"Jean-Luc", "Picard"}, {{"jean-luc"}, {"picard"}}},
      {"Luc-Jean Tran", {"Luc-Jean", "Tran"}, {{"luc", "jean"}, {"tran"}}},
      {zoe + " Martin", {zoe, "Martin"}, {{"zoe"}, {"martin"}}},
      {nguyen + " Tran", {nguyen, "Tran"}, {{"nguyen"}, {"tran"}}},
      {"Route 66", {"Route", "66"}, {{"route"}, {"sixty", "six"}}},
      {"wayne martin", {"wayne", "martin"}, {{"wayne"}, {"martin"}}},
      {long_entry(), {long_entry()}, {Words(61, "tran")}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.entry);
    auto check = [&](FsaNet& n, const char* how) {
      SCOPED_TRACE(how);
      std::set<Words> got = results(n);
      EXPECT_EQ(got.count(r.result), 1u);
      for (const std::vector<int32_t>& e : entries(n)) {
        Words texts;
        for (int32_t i : e) texts.push_back(text(n, i));
        if (texts != r.result) continue;
        for (size_t k = 0; k < e.size(); ++k) {
          EXPECT_EQ(prons(n, e[k]), said_as(n, r.saidAs[k])) << r.result[k];
        }
      }
      EXPECT_TRUE(n.droppedEntries().empty());
    };
    std::unique_ptr<FsaNet> compiled = net();
    ASSERT_EQ(compile(*compiled, r.entry), 0);
    check(*compiled, "compiled");

    std::string image(static_cast<size_t>(compiled->get_fsa_res_size()), '\0');
    int written = 0;
    ASSERT_EQ(compiled->saveRes(&image[0], static_cast<int>(image.size()), written), 0);
    std::unique_ptr<FsaNet> reloaded = net();
    ASSERT_EQ(reloaded->buildFsaNetFromSaveRes(image.data(), image.size()), 0);
    check(*reloaded, "saved and reloaded");

    std::unique_ptr<FsaNet> updated = net();
    ASSERT_EQ(compile(*updated, "call"), 0);
    ASSERT_EQ(update(*updated, r.entry + ";"), 0);
    check(*updated, "updated");
    EXPECT_EQ(results(*updated).size(), 2u);
  }
}

// Duplicates, in any case, with or without diacritics and blanks, are kept
// once, as first written, each with a WARNING and in the list of entries
// left out; an update adds none of them again.
TEST_F(FsaSlotEntries, DuplicatesKeptOnceAsFirstWritten) {
  std::unique_ptr<FsaNet> n = net();
  int rc = -1;
  const std::string log = logged(
      [&] { rc = compile(*n, "Wayne Martin|wayne martin|WAYNE  MARTIN|Zo\xC3\xAB|Zoe|O'Brien"); });
  ASSERT_EQ(rc, 0) << log;
  EXPECT_EQ(results(*n), (std::set<Words>{{"Wayne", "Martin"}, {"Zo\xC3\xAB"}, {"O'Brien"}}));
  EXPECT_EQ(logtest::CountOf(log, "is the same as \"Wayne Martin\""), 2u) << log;
  EXPECT_EQ(logtest::CountOf(log, "the entry \"Zoe\" is the same as \"Zo\xC3\xAB\""), 1u) << log;
  ASSERT_EQ(n->droppedEntries().size(), 3u);
  EXPECT_EQ(n->droppedEntries()[0].entry, "wayne martin");
  EXPECT_EQ(n->droppedEntries()[0].reason, "the same as \"Wayne Martin\"");
  EXPECT_EQ(n->droppedEntries()[2].slot, "contact");

  const size_t before = entries(*n).size();
  ASSERT_EQ(update(*n, "wayne MARTIN|o'brien|Luc;"), 0);
  EXPECT_EQ(entries(*n).size(), before + 1);
  ASSERT_EQ(n->droppedEntries().size(), 2u);
  EXPECT_EQ(n->droppedEntries()[0].reason, "in the slot already");
}

// The text of a resource parameter of the grammar, or the code.
std::string param(FsaNet& n, const char* key, int* rc) {
  std::vector<char> buf(1 << 16);
  *rc = n.get_ResParam(key, buf.data(), static_cast<int>(buf.size()));
  return *rc == 0 ? std::string(buf.data()) : std::string();
}

// Every entry a compile or an update leaves out reaches the caller through
// the grammar's resource parameter "slot_dropped", one line each with its
// slot and reason; each compile or update gives a list of its own.
TEST_F(FsaSlotEntries, EntriesLeftOutAreListed) {
  const std::string longer(600, 'x');
  std::unique_ptr<FsaNet> n = net();
  ASSERT_EQ(compile(*n, "Tran|" + longer + "|!!!|Zqq Martin|TRAN|Wayne"), 0);
  int rc = -1;
  const std::string list = param(*n, "slot_dropped", &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(list,
            "contact\t" + longer +
                "\tlonger than 511 bytes\n"
                "contact\t!!!\tholds no letter or digit\n"
                "contact\tZqq Martin\tthe word \"zqq\" is not in the lexicon and cannot be spelt "
                "from its words\n"
                "contact\tTRAN\tthe same as \"Tran\"\n");
  EXPECT_EQ(results(*n), (std::set<Words>{{"Tran"}, {"Wayne"}}));
  // Its size with the NUL, and a buffer one byte short.
  EXPECT_EQ(param(*n, "slot_dropped_size", &rc), std::to_string(list.size() + 1));
  std::vector<char> buf(list.size());
  EXPECT_EQ(n->get_ResParam("slot_dropped", buf.data(), static_cast<int>(buf.size())), 15110);

  // An update lists what it leaves out, and only that.
  ASSERT_EQ(update(*n, "Zo\xC3\xAB|zzz|wayne;"), 0);
  EXPECT_EQ(param(*n, "slot_dropped", &rc),
            "contact\tzzz\tthe word \"zzz\" is not in the lexicon and cannot be spelt from its "
            "words\n"
            "contact\twayne\tin the slot already\n");
  ASSERT_EQ(update(*n, "Nguyen;"), 0);
  EXPECT_EQ(param(*n, "slot_dropped", &rc), "");
  EXPECT_EQ(rc, 0);
}

// The sentences of the word net (paths that end with the sentence end),
// words as a result gives them.
std::set<std::string> sentences(FsaNet& n, const WordSymsRes& words) {
  std::set<std::string> out;
  const std::vector<WordNetNodeMin>& wn = n.fsaRes()->wordNet;
  const int32_t count = words.wordCount;
  std::vector<std::string> path;
  bool ended = false;
  std::function<void(int32_t)> go = [&](int32_t node) {
    const WordNetNodeMin& arcs = wn.at(static_cast<size_t>(node));
    if (arcs.empty() && ended) {
      std::string s;
      for (const std::string& w : path) s += (s.empty() ? "" : " ") + w;
      out.insert(s);
      return;
    }
    for (const WordNetArcMin& a : arcs) {
      const std::string w =
          a.wordId <= count ? words.words[static_cast<size_t>(a.wordId)]
                            : n.fsaRes()->extendWords.at(static_cast<size_t>(a.wordId - count - 1));
      ended = w == "</s>";
      if (!ended) path.push_back(w);
      go(a.to);
      if (w != "</s>") path.pop_back();
    }
  };
  if (!wn.empty()) go(0);
  return out;
}

// An update written as slot blocks ("<contact>:Jean-Luc Picard;") updates
// the slot it names, whatever slot_name holds (which stays for the next
// update), or is refused with a code and adds nothing.
TEST_F(FsaSlotEntries, UpdateInSlotBlockForm) {
  const std::string grammar =
      "#FSA 1.0;\n0\t1\tcall\n1\t2\t<contact>\n0\t3\troute\n3\t4\t<city>\n;\n"
      "<contact>:Tran;\n<city>:Martin;\n";
  struct Row {
    const char* name;
    const char* slotName;  // "" for none chosen
    std::string text;
    int rc;
    std::set<std::string> added;
  };
  const std::vector<Row> rows = {
      {"names its slot", "", "<contact>:Jean-Luc Picard;", 0, {"call Jean-Luc Picard"}},
      {"without its semicolon", "", "<contact>:Jean-Luc Picard", 0, {"call Jean-Luc Picard"}},
      {"over slot_name", "city", "<contact>:Wayne|Luc;", 0, {"call Wayne", "call Luc"}},
      {"two statements", "", "<contact>:Wayne;\n<contact>:Luc;", 0, {"call Wayne", "call Luc"}},
      {"a slot the grammar lacks", "", "<nowhere>:Wayne;", 15114, {}},
      {"two slots", "", "<contact>:Wayne;<city>:Luc;", 15308, {}},
      {"with a plain list", "contact", "<contact>:Wayne;Luc;", 15308, {}},
      {"plain list, slot_name", "city", "Wayne;", 0, {"route Wayne"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::unique_ptr<FsaNet> n = net();
    Fsa_res_loader parser;
    FSA_LANGUAGE_TYPE language = FSA_LANGUAGE_NONE;
    ASSERT_EQ(parser.parseFsaFile(grammar.data(), grammar.size(), language), 0);
    ASSERT_EQ(n->buildFsaNet(parser, language), 0);
    if (r.slotName[0] != 0) ASSERT_EQ(n->set_ResParam("slot_name", r.slotName), 0);
    const std::set<std::string> before = sentences(*n, *lex_->words);
    int rc = -1;
    const std::string log =
        logged([&] { rc = n->updateRes(r.text.data(), static_cast<int>(r.text.size())); });
    EXPECT_EQ(rc, r.rc) << log;
    std::set<std::string> want = before;
    want.insert(r.added.begin(), r.added.end());
    EXPECT_EQ(sentences(*n, *lex_->words), want);
    EXPECT_EQ(std::string(n->updateSlotName()), r.slotName);
    if (rc != 0) EXPECT_EQ(logtest::CountOf(log, "[ERROR]"), 1u) << log;
  }
}

// The word sequences from the triphone network's start node to its final
// nodes (a path does not come back to a node it passed; the sentence marks
// and unlabelled arcs left out), each word by its result text.
std::set<std::string> triphone_sentences(FsaNet& n, const WordSymsRes& words) {
  const FsaRes& res = *n.fsaRes();
  const int32_t eps = words.get("-", 1);
  const int32_t count = words.wordCount;
  std::set<int32_t> finals(res.finalNodes.begin(), res.finalNodes.end());
  std::set<std::string> out;
  std::vector<std::string> path;
  std::vector<uint8_t> onPath(res.nodes.size(), 0);
  std::function<void(int32_t)> go = [&](int32_t node) {
    if (finals.count(node) != 0) {
      std::string s;
      for (const std::string& w : path) s += (s.empty() ? "" : " ") + w;
      out.insert(s);
    }
    onPath[static_cast<size_t>(node)] = 1;
    for (const tagFsaTriphoneNetArc* a = res.nodes[static_cast<size_t>(node)].arcs; a != nullptr;
         a = a->next) {
      if (onPath[static_cast<size_t>(a->to())] != 0) continue;
      const int32_t l = a->label();
      const bool word = l != eps && l != static_cast<int32_t>(tagFsaTriphoneNetArc::kLabelMask) &&
                        l != res.startWordId && l != res.endWordId && l > 0;
      if (word)
        path.push_back(l <= count ? words.words[static_cast<size_t>(l)]
                                  : res.extendWords.at(static_cast<size_t>(l - count - 1)));
      go(a->to());
      if (word) path.pop_back();
    }
    onPath[static_cast<size_t>(node)] = 0;
  };
  if (!res.nodes.empty()) go(0);
  return out;
}

// An empty list is a slot that matches nothing until an update fills it:
// the grammar compiles, its other sentences stand, the slot's sentences are
// none (in the word and the triphone network, also saved and reloaded), and
// an update fills the slot.
TEST_F(FsaSlotEntries, EmptyListMatchesNothingUntilFilled) {
  for (const std::string& list : {std::string("<contact>:;"), std::string("<contact>:!!!|zzz;")}) {
    SCOPED_TRACE(list);
    const std::string grammar =
        "#FSA 1.0;\n0\t1\tcall\n1\t2\t<contact>\n2\t5\ton\n0\t3\troute\n3\t4\t<city>\n;\n" + list +
        "\n<city>:Martin;\n";
    std::string err;
    std::unique_ptr<FsaNet> n = net();
    Fsa_res_loader parser;
    FSA_LANGUAGE_TYPE language = FSA_LANGUAGE_NONE;
    ASSERT_EQ(parser.parseFsaFile(grammar.data(), grammar.size(), language), 0);
    int rc = -1;
    const std::string log = logged([&] { rc = n->buildFsaNet(parser, language); });
    ASSERT_EQ(rc, 0) << log;
    EXPECT_EQ(logtest::CountOf(log,
                               "slot <contact> has no entry: it matches nothing until an "
                               "update fills it"),
              1u)
        << log;
    const std::set<std::string> only = {"route Martin"};
    EXPECT_EQ(sentences(*n, *lex_->words), only);
    EXPECT_EQ(triphone_sentences(*n, *lex_->words), only);

    std::string image(static_cast<size_t>(n->get_fsa_res_size()), '\0');
    int written = 0;
    ASSERT_EQ(n->saveRes(&image[0], static_cast<int>(image.size()), written), 0);
    std::unique_ptr<FsaNet> back = net();
    ASSERT_EQ(back->buildFsaNetFromSaveRes(image.data(), image.size()), 0);
    EXPECT_EQ(triphone_sentences(*back, *lex_->words), only);

    for (FsaNet* f : {n.get(), back.get()}) {
      ASSERT_EQ(f->set_ResParam("slot_name", "contact"), 0);
      const std::string text = "Tran|Wayne;";
      ASSERT_EQ(f->updateRes(text.data(), static_cast<int>(text.size())), 0);
      const std::set<std::string> filled = {"route Martin", "call Tran on", "call Wayne on"};
      EXPECT_EQ(sentences(*f, *lex_->words), filled);
      EXPECT_EQ(triphone_sentences(*f, *lex_->words), filled);
    }
  }
}

// Log lines name the entry, its slot and line, and never part the bytes of a
// character.
TEST_F(FsaSlotEntries, LogLinesNameTheEntry) {
  // A cut keeps whole characters: UTF-8 when the text is UTF-8, else GBK.
  const std::string utf8 = std::string(78, 'a') + "Nguy\xE1\xBB\x85n";
  EXPECT_EQ(fsa_log::excerpt(utf8, 80), std::string(78, 'a') + "Ng...");
  const std::string cutInside = std::string(79, 'a') + "\xE1\xBB\x85";
  EXPECT_EQ(fsa_log::excerpt(cutInside, 80), std::string(79, 'a') + "...");
  const std::string gbk = std::string(79, 'a') + "\xB1\xB1";
  EXPECT_EQ(fsa_log::excerpt(gbk, 80), std::string(79, 'a') + "...");

  struct Row {
    const char* name;
    std::string entries;
    std::string line;  // logged once
  };
  const std::string longer = "Tran" + std::string(600, 'n');
  const std::vector<Row> rows = {
      {"too long", "Tran|" + longer,
       "grammar line 5: slot <contact>: the entry \"" + longer.substr(0, 80) +
           "...\" is 604 bytes long, past the limit of 511: it is left out"},
      {"a word that cannot be spelt", "Tran|Route 66q",
       "slot <contact>: the entry \"Route 66q\" is left out of the slot: the word \"q\" is not in "
       "the lexicon and cannot be spelt from its words"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::unique_ptr<FsaNet> n = net();
    int rc = -1;
    const std::string log = logged([&] { rc = compile(*n, r.entries); });
    ASSERT_EQ(rc, 0) << log;
    EXPECT_EQ(logtest::CountOf(log, r.line), 1u) << log;
  }
  // A word split into pieces the lexicon partly lacks: the word, its pieces
  // and the missing ones, on one line.
  std::unique_ptr<FsaNet> n = net();
  std::vector<int32_t> ids;
  bool notFound = false;
  const std::string log = logged([&] { n->splitWordWithWordTrie("callqq", ids, notFound, false); });
  EXPECT_TRUE(notFound);
  EXPECT_EQ(logtest::CountOf(log,
                             "the word \"callqq\" is not in the lexicon and cannot be spelt "
                             "from its words: it splits into \"call q q\", and the lexicon "
                             "has no \"q\", \"q\""),
            1u)
      << log;
}

// The list "1|2|...|n" (digit entries, each said as number words).
std::string numbers(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += (s.empty() ? "" : "|") + std::to_string(i);
  return s;
}

// One cap for the compile and the update: a slot holds at most
// Fsa_res_loader::kMaxSlotWords entries (duplicates not counted); a grammar
// or an update past it is refused whole with 15211 and an ERROR, nothing of
// it kept.
TEST_F(FsaSlotEntries, OneCapForCompileAndUpdate) {
  struct Row {
    const char* name;
    std::string list;    // compiled
    std::string update;  // "" for none
    int rc;
  };
  const int cap = Fsa_res_loader::kMaxSlotWords;
  const std::string last = std::to_string(cap), past = std::to_string(cap + 1);
  const std::vector<Row> rows = {
      {"the cap's entries", numbers(1, cap), "", 0},
      {"one past the cap", numbers(1, cap + 1), "", 15211},
      {"the cap's entries and a duplicate", numbers(1, cap) + "|" + last + "| 17", "", 0},
      {"update to the cap", numbers(1, cap - 1), last + ";", 0},
      {"update past the cap", numbers(1, cap - 1), last + "|" + past + ";", 15211},
      {"update past the cap in two statements", numbers(1, cap - 1), last + ";" + past + ";",
       15211},
      {"update with entries the slot has", numbers(1, cap - 1),
       last + "|12|" + std::to_string(cap - 1) + ";", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::unique_ptr<FsaNet> n = net();
    int rc = -1;
    std::string log = logged([&] { rc = compile(*n, r.list); });
    if (r.update.empty()) {
      EXPECT_EQ(rc, r.rc);
      if (rc == 0) EXPECT_EQ(entries(*n).size(), static_cast<size_t>(cap));
    } else {
      ASSERT_EQ(rc, 0);
      const std::set<Words> before = results(*n);
      log = logged([&] { rc = update(*n, r.update); });
      EXPECT_EQ(rc, r.rc);
      EXPECT_EQ(results(*n).size(), rc == 0 ? static_cast<size_t>(cap) : before.size());
      if (rc != 0) EXPECT_EQ(results(*n), before);
    }
    EXPECT_EQ(logtest::CountOf(log, "[ERROR]"), r.rc != 0 ? 1u : 0u) << log;
    if (r.rc != 0)
      EXPECT_EQ(logtest::CountOf(log, "past the limit of " + last + " a slot holds"), 1u) << log;
  }
}

}  // namespace
