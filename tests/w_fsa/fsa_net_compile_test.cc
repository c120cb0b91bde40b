// Grammar compile: the sentences the compact word network and the triphone
// network accept equal those enumerated from the grammar text (random
// grammars and chosen ones), triphone network invariants, failure codes, level weights, merging,
// the slot node map and the slot context tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/log/log_test_util.h"
#include "fsa/fsa_net.h"
#include "fsa/fsa_res_loader.h"
#include "fsa_test_log.h"
#include "fsa_writer/grammar_text_writer.h"
#include "fsa_writer/lexicon_fixture.h"
#include "log/log_destination.h"
#include "util/murmur_hash.h"

namespace {

typedef std::vector<int32_t> Sentence;
typedef std::set<Sentence> Language;

const char kTriphones[] = "-\nsil\naa\nbb\nss\niy\nzz\nkk\nee\noo\nuu\nblank\n";

// GBK characters: four in the lexicon, one not.
const std::string kG1 = "\xB1\xB1";
const std::string kG2 = "\xBE\xA9";
const std::string kG3 = "\xC9\xCF";
const std::string kG4 = "\xBA\xA3";
const std::string kGx = "\xD6\xD0";

std::string word_list() {
  return "-\n<s>\n</s>\na aa\nb bb\nc ss iy\nd zz | kk\ne ee\nf oo uu\n" + kG1 + " bb ee\n" + kG2 +
         " kk oo\n" + kG3 + " ss aa\n" + kG4 + " uu\n" + "g kk ss iy\n";
}

uint64_t hash_of(const std::string& s) { return MurmurHash::MurmurHash64A(s.data(), s.size(), 0); }

class FsaCompile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    lex_ = make_lexicon(kTriphones, word_list(), &err);
    ASSERT_TRUE(lex_ != nullptr) << err;
  }

  int32_t id(const std::string& w) const { return lex_->words->get(w.data(), w.size()); }

  std::unique_ptr<FsaNet> new_net() {
    std::unique_ptr<FsaNet> net(new FsaNet);
    net->setRes(lex_->words.get(), lex_->triphones.get(), nullptr);
    return net;
  }

  // Parses and compiles; the parser is kept for the oracle.
  int compile(const std::string& text, FsaNet* net, Fsa_res_loader* parser) {
    FSA_LANGUAGE_TYPE language = FSA_LANGUAGE_NONE;
    const int rc = parser->parseFsaFile(text.data(), text.size(), language);
    if (rc != 0) return -100000 - rc;
    return net->buildFsaNet(*parser, language);
  }

  // Whether a net line's word has a piece the lexicon lacks.
  bool has_unspellable_line(const Fsa_res_loader& p) {
    std::unique_ptr<FsaNet> lookup = new_net();
    for (const NetBlockLine& l : p.netLines) {
      if (l.isSlot || l.label == "-" || id(l.label) >= 0) continue;
      Sentence ids;
      bool missing = false;
      lookup->splitWordWithWordTrie(l.label, ids, missing, false);
      if (missing) return true;
    }
    return false;
  }

  // The sentences of a parsed grammar: every path from grammar node 0 to a
  // node that no line leaves, slot lines read as any word of their slot,
  // epsilon lines as nothing, "</s>" last. No path passes a word with a
  // missing piece.
  Language grammar_sentences(const Fsa_res_loader& p) {
    Language result;
    for (const std::vector<Sentence>& words : grammar_word_paths(p)) {
      Sentence s;
      for (const Sentence& w : words) s.insert(s.end(), w.begin(), w.end());
      result.insert(s);
    }
    return result;
  }

  // The same paths with each line's word kept apart: the word ids of its
  // pieces (none for an epsilon line), and "</s>" as a word of its own last.
  std::set<std::vector<Sentence>> grammar_word_paths(const Fsa_res_loader& p) {
    std::unique_ptr<FsaNet> lookup = new_net();
    std::map<std::string, std::vector<Sentence>> slots;
    std::map<std::string, std::set<std::string>> seen;
    for (const SlotBlockLine& b : p.slotBlocks) {
      for (const std::string& w : b.words) {
        if (!seen[b.name].insert(w).second) continue;
        Sentence ids;
        bool missing = false;
        lookup->get_wordid_list(w, ids, missing, 1, 0, false);
        if (!missing && !ids.empty() && ids.size() < 32) slots[b.name].push_back(ids);
      }
    }
    std::map<int32_t, std::vector<std::vector<Sentence>>> out;  // node -> per line: choices
    std::map<int32_t, std::vector<int32_t>> targets;
    for (const NetBlockLine& l : p.netLines) {
      std::vector<Sentence> choices;
      if (l.isSlot) {
        choices = slots[l.label];
      } else if (l.label == "-") {
        choices.push_back({});
      } else {
        Sentence ids;
        const int32_t whole = id(l.label);
        bool missing = false;
        if (whole >= 0)
          ids.push_back(whole);
        else
          lookup->splitWordWithWordTrie(l.label, ids, missing, false);
        if (!missing) choices.push_back(ids);
      }
      out[l.from].push_back(choices);
      targets[l.from].push_back(l.to);
    }
    std::set<std::vector<Sentence>> result;
    std::vector<Sentence> prefix;
    walk(0, out, targets, &prefix, &result);
    return result;
  }

  void walk(int32_t node, std::map<int32_t, std::vector<std::vector<Sentence>>>& out,
            std::map<int32_t, std::vector<int32_t>>& targets, std::vector<Sentence>* prefix,
            std::set<std::vector<Sentence>>* result) {
    auto it = out.find(node);
    if (it == out.end()) {
      prefix->push_back({id("</s>")});
      result->insert(*prefix);
      prefix->pop_back();
      return;
    }
    for (size_t i = 0; i < it->second.size(); ++i) {
      for (const Sentence& choice : it->second[i]) {
        if (!choice.empty()) prefix->push_back(choice);
        walk(targets[node][i], out, targets, prefix, result);
        if (!choice.empty()) prefix->pop_back();
      }
    }
  }

  std::unique_ptr<LexiconFixture> lex_;
};

// The label sequences of the compact word network from node 0 to the nodes
// without out-arcs.
Language word_net_language(const FsaRes& res) {
  Language result;
  Sentence prefix;
  struct Walker {
    const std::vector<WordNetNodeMin>& net;
    Language* result;
    void go(int32_t node, Sentence* prefix) {
      const WordNetNodeMin& arcs = net[static_cast<size_t>(node)];
      if (arcs.empty()) {
        result->insert(*prefix);
        return;
      }
      for (const WordNetArcMin& a : arcs) {
        prefix->push_back(a.wordId);
        go(a.to, prefix);
        prefix->pop_back();
      }
    }
  } walker{res.wordNet, &result};
  if (!res.wordNet.empty()) walker.go(0, &prefix);
  return result;
}

std::string describe(const Language& l) {
  std::string s;
  for (const Sentence& v : l) {
    s += "[";
    for (int32_t x : v) s += std::to_string(x) + " ";
    s += "] ";
  }
  return s;
}

// Sizes and order of the compact network, and what every arc may hold.
void expect_well_formed(const FsaRes& res) {
  for (const WordNetNodeMin& arcs : res.wordNet) {
    for (size_t i = 0; i < arcs.size(); ++i) {
      EXPECT_GE(arcs[i].to, 0);
      EXPECT_LT(static_cast<size_t>(arcs[i].to), res.wordNet.size());
      EXPECT_LE(arcs[i].slotIndex, 255);
      if (i > 0) EXPECT_LE(arcs[i - 1].wordId, arcs[i].wordId);
    }
  }
}

// The label sequences of the triphone network from node 0 to its final
// nodes, leaving out the start label, the epsilon labels of phone arcs and
// arcs without a label.
Language triphone_language(const FsaRes& res, int32_t startId, int32_t epsilonId) {
  std::map<int32_t, Language> memo;
  struct Walker {
    const FsaRes& res;
    int32_t start, epsilon;
    std::map<int32_t, Language>& memo;
    const Language& go(int32_t node) {
      auto it = memo.find(node);
      if (it != memo.end()) return it->second;
      Language out;
      const tagFsaTriphoneNetArc* a = res.nodes[static_cast<size_t>(node)].arcs;
      if (a == nullptr) out.insert(Sentence());
      for (; a != nullptr; a = a->next) {
        const int32_t label = a->label();
        const bool keep = label != start && label != epsilon &&
                          label != static_cast<int32_t>(tagFsaTriphoneNetArc::kLabelMask);
        for (Sentence s : go(a->to())) {
          if (keep) s.insert(s.begin(), label);
          out.insert(s);
        }
      }
      return memo[node] = out;
    }
  } walker{res, startId, epsilonId, memo};
  return walker.go(0);
}

// Nodes 0 and 1, the spare node, the counts and the final nodes.
void expect_triphone_invariants(const FsaRes& res, int32_t silTriphone, int32_t startId) {
  ASSERT_GE(res.nodeCount, 2);
  ASSERT_EQ(res.nodes.size(), static_cast<size_t>(res.nodeCount) + 1);
  const tagFsaTriphoneNetArc* first = res.nodes[0].arcs;
  ASSERT_NE(first, nullptr);
  // Fields of the packed arc are read by value (they may be misaligned).
  const tagFsaTriphoneNetArc* next = first->next;
  const int16_t weight = first->weight;
  EXPECT_EQ(next, nullptr);
  EXPECT_EQ(first->to(), 1);
  EXPECT_EQ(first->triphone(), silTriphone);
  EXPECT_EQ(first->label(), startId);
  EXPECT_EQ(weight, 0);
  EXPECT_EQ(res.nodes.back().arcs, nullptr);
  int32_t arcs = 0;
  std::vector<int32_t> finals;
  for (int32_t i = 0; i < res.nodeCount; ++i) {
    int32_t n = 0;
    for (const tagFsaTriphoneNetArc* a = res.nodes[static_cast<size_t>(i)].arcs; a != nullptr;
         a = a->next, ++n)
      EXPECT_LT(a->to(), res.nodeCount);
    EXPECT_EQ(n, res.nodes[static_cast<size_t>(i)].arcCount());
    arcs += n;
    if (n == 0) finals.push_back(i);
  }
  EXPECT_EQ(res.arcCount, arcs);
  EXPECT_EQ(res.finalNodeCount, static_cast<int32_t>(finals.size()));
  EXPECT_EQ(res.finalNodes, finals);
}

size_t live_nodes(const FsaRes& res) {
  size_t n = 0;
  std::vector<char> seen(res.wordNet.size(), 0);
  std::vector<int32_t> stack(1, 0);
  seen[0] = 1;
  while (!stack.empty()) {
    const int32_t v = stack.back();
    stack.pop_back();
    ++n;
    for (const WordNetArcMin& a : res.wordNet[static_cast<size_t>(v)])
      if (!seen[static_cast<size_t>(a.to)]) {
        seen[static_cast<size_t>(a.to)] = 1;
        stack.push_back(a.to);
      }
  }
  return n;
}

// A random acyclic grammar: nodes in a random order of numbers, every node
// entered from an earlier one, the lines written in shuffled order.
std::string random_grammar(std::mt19937& rng) {
  const std::vector<std::string> words = {"a",
                                          "b",
                                          "c",
                                          "d",
                                          "e",
                                          "f",
                                          kG1 + kG2,
                                          kG1 + kG3,
                                          kG2 + kG4,
                                          kG3 + kG4,
                                          kG1 + kG2 + kG4,
                                          "q" + kGx};
  const std::vector<std::string> slotWords = {
      "a", "b", "c", kG1 + kG2, kG1 + kG3, kG2 + kG4, kG3 + kG4, kG1 + kG3 + kG4, "e", kGx, "g"};
  auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  const int count = 2 + static_cast<int>(pick(6));
  std::vector<int> number(count);
  number[0] = 0;
  std::vector<int> pool;
  for (int i = 1; i < 40; ++i) pool.push_back(i);
  std::shuffle(pool.begin(), pool.end(), rng);
  for (int i = 1; i < count; ++i) number[i] = pool[i];
  auto label = [&]() -> std::string {
    const size_t r = pick(10);
    if (r < 2) return "-";
    if (r < 4) return pick(2) ? "<s1>" : "<s2>";
    return words[pick(words.size())];
  };
  std::vector<GrammarNetLine> lines;
  for (int i = 1; i < count; ++i) {
    lines.push_back({number[pick(i)], number[i], label()});
    if (pick(3) == 0) lines.push_back({number[pick(i)], number[i], label()});
  }
  std::shuffle(lines.begin(), lines.end(), rng);
  GrammarTextWriter w;
  w.header().net_block(lines);
  for (const char* name : {"s1", "s2"}) {
    std::vector<std::string> list(1, "a");  // never empty
    const size_t n = 1 + pick(4);
    for (size_t i = 0; i < n; ++i) {
      std::string word = slotWords[pick(slotWords.size())];
      if (pick(3) == 0) word += "[fsalevel=" + std::to_string(1 + pick(4)) + "]";
      list.push_back(word);
    }
    w.slot(name, list);
  }
  return w.text();
}

TEST_F(FsaCompile, WordNetAcceptsExactlyTheGrammarSentences) {
  std::vector<std::string> texts;
  // Keys built from sums collide: node 3 is entered by {a from 1, b from 2},
  // node 4 by {a from 2, b from 1}, and nodes 1 and 2 leave the same way
  // crossed. Merging either pair would accept "c a f".
  texts.push_back(GrammarTextWriter()
                      .header()
                      .net_block({{0, 1, "c"},
                                  {0, 2, "d"},
                                  {1, 3, "a"},
                                  {2, 3, "b"},
                                  {2, 4, "a"},
                                  {1, 4, "b"},
                                  {3, 5, "e"},
                                  {4, 6, "f"}})
                      .text());
  // The first line does not leave node 0.
  texts.push_back(GrammarTextWriter()
                      .header()
                      .net_block({{7, 9, "b"}, {0, 7, "a"}, {0, 9, "<s1>"}, {9, 12, "c"}})
                      .slot("s1", {"a", kG1 + kG2, kG1 + kG3, "e"})
                      .text());
  // Shared prefixes and suffixes inside and around a slot, epsilon bypasses.
  texts.push_back(GrammarTextWriter()
                      .header()
                      .net_block({{0, 1, "-"},
                                  {0, 1, "<s1>"},
                                  {1, 2, "<s1>"},
                                  {1, 2, "-"},
                                  {2, 3, "c"},
                                  {1, 3, kG1 + kG3}})
                      .slot("s1", {kG1 + kG2, kG1 + kG3, kG2 + kG4, kG3 + kG4, kG1 + kG3})
                      .text());
  std::mt19937 rng(1234);
  for (int i = 0; i < 250; ++i) texts.push_back(random_grammar(rng));

  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE("grammar " + std::to_string(i) + ":\n" + texts[i]);
    std::unique_ptr<FsaNet> net = new_net();
    Fsa_res_loader parser, original;
    FSA_LANGUAGE_TYPE language = FSA_LANGUAGE_NONE;
    ASSERT_EQ(original.parseFsaFile(texts[i].data(), texts[i].size(), language), 0);
    // A grammar with a net-line word that has a missing piece is refused.
    if (has_unspellable_line(original)) {
      ASSERT_EQ(compile(texts[i], net.get(), &parser), 15210);
      continue;
    }
    const Language expected = grammar_sentences(original);
    ASSERT_EQ(compile(texts[i], net.get(), &parser), 0);
    const FsaRes& res = *net->fsaRes();
    expect_well_formed(res);
    const Language got = word_net_language(res);
    ASSERT_EQ(got, expected) << "got " << describe(got) << "\nexpected " << describe(expected);
    // The triphone network accepts the same label sequences.
    expect_triphone_invariants(res, lex_->triphones->get_siltriphoneID(), id("<s>"));
    const Language tri = triphone_language(res, id("<s>"), id("-"));
    ASSERT_EQ(tri, got) << "triphone network " << describe(tri);
    // Grammar node 0 is word-level node 0; the slot node map names live nodes.
    EXPECT_EQ(res.slotNodeMap.at(0), 0);
    // The same grammar compiles to the same network.
    std::unique_ptr<FsaNet> again = new_net();
    Fsa_res_loader parser2;
    ASSERT_EQ(compile(texts[i], again.get(), &parser2), 0);
    ASSERT_EQ(again->fsaRes()->wordNet.size(), res.wordNet.size());
    for (size_t n = 0; n < res.wordNet.size(); ++n) {
      const WordNetNodeMin& a = res.wordNet[n];
      const WordNetNodeMin& b = again->fsaRes()->wordNet[n];
      ASSERT_EQ(a.size(), b.size());
      for (size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k].wordId, b[k].wordId);
        EXPECT_EQ(a[k].to, b[k].to);
        EXPECT_EQ(a[k].slotIndex, b[k].slotIndex);
        EXPECT_EQ(a[k].weight, b[k].weight);
      }
    }
    EXPECT_EQ(again->fsaRes()->slotNodeMap, res.slotNodeMap);
  }
}

TEST_F(FsaCompile, FailureCodes) {
  auto chain = [](int from, int count, const std::string& label) {
    std::vector<GrammarNetLine> lines;
    for (int i = 0; i < count; ++i) lines.push_back({from + i, from + i + 1, label});
    return lines;
  };
  auto with = [](std::vector<GrammarNetLine> a, const std::vector<GrammarNetLine>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    std::vector<GrammarNetLine> lines;
    std::string slots;
    int rc;
  };
  const std::vector<Case> cases = {
      {"cycle", {{0, 1, "a"}, {1, 2, "b"}, {2, 1, "c"}}, "", 15106},
      {"back edge into node 0", {{0, 1, "a"}, {1, 0, "b"}}, "", 15106},
      {"line node 0 never reaches", {{0, 1, "a"}, {5, 6, "b"}}, "", 15106},
      {"lines out of file order", {{1, 2, "b"}, {0, 1, "a"}}, "", 0},
      {"no net line", {}, "", 0},
      {"15 epsilon lines in a row", with(chain(0, 15, "-"), {{15, 16, "a"}}), "", 0},
      {"16 epsilon lines in a row", with(chain(0, 16, "-"), {{16, 17, "a"}}), "", 15208},
      {"16 in a row after a word", with({{0, 1, "a"}}, chain(1, 16, "-")), "", 15208},
      {"16 missing words in a row", chain(0, 16, "q" + kGx), "", 15210},
      {"a missing word beside a sentence", {{0, 1, "a"}, {0, 1, "q" + kGx}}, "", 15210},
      {"slot not defined", {{0, 1, "<nope>"}}, "<s1>:a;", 15216},
      // An empty slot matches nothing until an update fills it.
      {"slot without a usable word", {{0, 1, "<s1>"}}, "<s1>:" + kGx + ";", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FsaNet> net = new_net();
    Fsa_res_loader parser;
    GrammarTextWriter w;
    w.header();
    if (!c.lines.empty()) w.net_block(c.lines);
    const std::string text = w.raw(c.slots).text();
    EXPECT_EQ(compile(text, net.get(), &parser), c.rc);
  }
}

// Parses and compiles a grammar text as the grammar loader does.
int load_grammar(const std::string& text, FsaNet* net) {
  Fsa_res_loader parser;
  FSA_LANGUAGE_TYPE language = FSA_LANGUAGE_NONE;
  const int rc = parser.parseFsaFile(text.data(), text.size(), language);
  return rc != 0 ? rc : net->buildFsaNet(parser, language);
}

// Compiles a parsed grammar on the lexicon `lex` into `net`; `log` receives
// what the compile logged.
int build_logged(const LexiconFixture& lex, Fsa_res_loader& parser, FSA_LANGUAGE_TYPE language,
                 FsaNet* net, std::string* log) {
  net->setRes(lex.words.get(), lex.triphones.get(), nullptr);
  int rc = -1;
  *log = logged([&] { rc = net->buildFsaNet(parser, language); });
  return rc;
}

// Every refused grammar gets one ERROR line, found where the fault is, with the
// line's number and text and the reason; what is read all the same gets a
// WARNING.
TEST_F(FsaCompile, MessagesNameLineAndReason) {
  struct Case {
    std::string text;
    int rc;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"#FSA 1.0;\n0\t1\ta\n1 2 b\n;\n", 15108,
       "grammar line 3: a net line has 3 fields separated by TABs (FROM, TO, WORD); this one has "
       "blanks where TABs belong: \"1 2 b\""},
      {"#FSA 1.0;\n0\t1\n;\n", 15108,
       "grammar line 2: a net line has 3 fields separated by TABs (FROM, TO, WORD), this one has "
       "2: \"0\\t1\""},
      {"#FSA 1.0;\n0\t1\ta\n\n1\t2\tb\n;", 15108,
       "grammar line 3: an empty line inside a net block (a net block ends with \";\" at the start "
       "of a line)"},
      {"#FSA 1.0;\n0\t1\ta\n  ;\n", 15108,
       "grammar line 3: the \";\" that closes a net block stands at the start of its line: \";\""},
      {"#FSA 1.0;\n0\t3000\ta\n;\n", 15108,
       "grammar line 2: node number \"3000\" is out of range 0..2047: \"0\\t3000\\ta\""},
      {"#FSA 2.0;\n0\t1\ta\n;\n", 15108,
       "grammar line 1: the header must read \"#FSA 1.0;\": \"#FSA 2.0;\""},
      {"#FSA 1.0;\n\nhello;\n", 15108,
       "grammar line 3: not a header, language statement, slot block or net line: \"hello;\""},
      {" #FSA 1.0;", 15108,
       "grammar line 1: the grammar must begin with its first statement, not with a blank, an "
       "empty line or a byte-order mark: \" #FSA 1.0;\""},
      {"#FSA 1.0;\n%LanguageType thai;\n", 15108,
       "grammar line 2: a language statement reads %LanguageType:NAME; with NAME one of"},
      {"#FSA 1.0;\n0\t1\ta\n;\n<c>;\n", 15108,
       "grammar line 4: a slot block reads <NAME>:WORD|WORD...; and this one is too short: "
       "\"<c>;\""},
      {"#FSA 1.0;\n0\t1\ta\n2\t3\tb\n;\n", 15106,
       "grammar line 3: node 2 is never reached from node 0, where every sentence starts: "
       "\"2\\t3\\tb\""},
      {"#FSA 1.0;\n0\t1\ta\n1\t0\tb\n;\n", 15106,
       "grammar line 3: no line may lead into node 0, where every sentence starts: \"1\\t0\\tb\""},
      {"#FSA 1.0;\n0\t1\ta\n1\t2\tb\n2\t3\tc\n3\t1\td\n3\t4\te\n;\n", 15106,
       "grammar line 5: closes a cycle 1 -> 2 -> 3 -> 1 (a sentence could go round it forever): "
       "\"3\\t1\\td\""},
      // Its letters are lexicon words, but the word is not parted at the blank.
      {"#FSA 1.0;\n0\t1\tb a\n1\t2\ta\n;\n", 15108,
       "grammar line 2: the word \"b a\" holds a blank and is not in the lexicon; a net line "
       "names one word (give each word a line of its own, or make the words a slot word): "
       "\"0\\t1\\tb a\""},
      {"#FSA 1.0;\n0\t1\ta\n1\t2\t<nope>\n;\n<s1>:a;\n", 15216,
       "grammar line 3: slot <nope> has no slot block: \"1\\t2\\t<nope>\""},
      {"#FSA 1.0;\n0\t1\t<s1>\n;\n<s1>:q" + kGx + ";\n", 0,
       "grammar line 2: slot <s1> has no entry: it matches nothing until an update fills it"},
      // Read with a WARNING.
      {"0\t1\ta\n;\n", 0, "grammar: no header \"#FSA 1.0;\" (read all the same)"},
      {"#FSA 1.0;\n0\t1\ta\n1\t2\tb\n", 0,
       "grammar line 3: the last net block has no closing \";\" (read all the same)"},
      {"#FSA 1.0;\n0\t1\t<s1>\n;\n<s1>:a|\nb\n", 0,
       "grammar line 5: the slot block <s1> has no closing \";\": its last word \"b\" is not read"},
      {"#FSA 1.0;\n0\t1\t<s1>\n;\n<s1>a|b;\n", 0,
       "grammar line 4: the slot block <s1> has no \":\" after its name: its first word reads "
       "\"s1a\""},
      {"#FSA 1.0;\n0\t1.5\ta\n;\n", 0,
       "grammar line 2: node number \"1.5\" is not written in decimal digits; read as 1: "
       "\"0\\t1.5\\ta\""},
      {"#FSA 1.0;\n0\t0x10\ta\n;\n", 0,
       "grammar line 2: node number \"0x10\" is not written in decimal digits; read as 16: "
       "\"0\\t0x10\\ta\""},
      {"#FSA 1.0;\n0\t1\ta\n+1\t2\tb\n;\n", 0,
       "grammar line 3: node number \"+1\" is not written in decimal digits; read as 1: "
       "\"+1\\t2\\tb\""},
      {"#FSA 1.0;\n0\t 1\ta\n;\n", 0,
       "grammar line 2: node number \" 1\" is not written in decimal digits; read as 1: "
       "\"0\\t 1\\ta\""},
      {"#FSA 1.0;\n0\t010\ta\n;\n", 0,
       "grammar line 2: node number \"010\" is not written in decimal digits; read as 8: "
       "\"0\\t010\\ta\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<FsaNet> net = new_net();
    int rc = -1;
    const std::string log = logged([&] { rc = load_grammar(c.text, net.get()); });
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(logtest::CountOf(log, "[ERROR]"), c.rc != 0 ? 1u : 0u) << log;
    EXPECT_EQ(logtest::CountOf(log, c.message), 1u) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
  }
}

// The sentences of a compiled grammar as texts: lexicon words by their
// text, extended words by theirs, "</s>" left out.
std::set<std::string> sentence_texts(const FsaNet& net, const WordSymsRes& words) {
  std::set<std::string> out;
  for (const Sentence& s : word_net_language(*const_cast<FsaNet&>(net).fsaRes())) {
    std::string text;
    for (int32_t id : s) {
      std::string w;
      if (id >= 0 && id < static_cast<int32_t>(words.words.size()))
        w = words.words[static_cast<size_t>(id)];
      else
        w = const_cast<FsaNet&>(net).fsaRes()->extendWords.at(
            static_cast<size_t>(id - words.wordCount - 1));
      if (w == "</s>") continue;
      text += (text.empty() ? "" : " ") + w;
    }
    out.insert(text);
  }
  return out;
}

// Grammar words the lexicon does not hold: one spelt from lexicon words is
// taken with a WARNING saying how; one that cannot be spelt (a piece
// missing) refuses the grammar with 15210 and an ERROR naming the word and
// its line, wherever the line stands (its sentences would be lost unseen).
TEST_F(FsaCompile, WordsNotInTheLexicon) {
  std::string err;
  std::unique_ptr<LexiconFixture> lex = make_lexicon(
      kTriphones,
      "-\n<s>\n</s>\nopen oo bb\nthe ss ee\ngripper kk aa bb\ngrip kk aa\nr aa\nx ee kk\ny uu\n"
      "z zz\n",
      &err);
  ASSERT_TRUE(lex != nullptr) << err;
  struct Case {
    std::string net;    // net lines
    std::string slots;  // slot blocks
    int rc;
    std::vector<std::string> messages;  // each logged once
    std::set<std::string> sentences;
  };
  const std::string kRefused =
      "is not in the lexicon (in any case) and cannot be spelt from its words: its line has no "
      "pronunciation, and the grammar is refused";
  const std::string kOeffne =
      "\xC3\xB6"
      "ffne";
  const std::vector<Case> cases = {
      {"0\t1\topen\n1\t2\tthe\n2\t3\tgripr\n",
       "",
       0,
       {"grammar line 4: the word \"gripr\" is not in the lexicon: it is spelt from the lexicon's "
        "words as \"grip r\": \"2\\t3\\tgripr\""},
       {"open the grip r"}},
      {"0\t1\topen\n1\t2\txyzzy\n",
       "",
       0,
       {"grammar line 3: the word \"xyzzy\" is not in the lexicon: it is spelt from the lexicon's "
        "words as \"x y z z y\": \"1\\t2\\txyzzy\""},
       {"open x y z z y"}},
      // Another path to "the gripper" does not keep the grammar.
      {"0\t20\t" + kOeffne + "\n20\t1\tthe\n1\t2\tgripper\n0\t30\topen\n30\t1\tthe\n",
       "",
       15210,
       {"grammar line 2: the word \"" + kOeffne + "\" " + kRefused + ": \"0\\t20\\t" + kOeffne +
        "\""},
       {}},
      // Nor does an optional line beside it.
      {"0\t1\topen\n1\t2\t" + kOeffne + "\n1\t2\t-\n2\t3\tthe\n",
       "",
       15210,
       {"grammar line 3: the word \"" + kOeffne + "\" " + kRefused},
       {}},
      {"0\t1\t" + kOeffne + "\n1\t2\tthe\n", "", 15210, {kRefused}, {}},
      // Slot words: one spelt from lexicon words keeps its text; a non-ASCII
      // one that cannot be spelt is left out of its slot.
      {"0\t1\topen\n1\t2\t<obj>\n",
       "<obj>:gripper|gripr|caf\xC3\xA9|x y;\n",
       0,
       {"slot <obj>: the word \"gripr\" is not in the lexicon: it is spelt from the lexicon's "
        "words as \"grip r\"",
        "slot <obj>: the entry \"caf\xC3\xA9\" is left out of the slot: the word \"cafe\" is not "
        "in the lexicon and cannot be spelt from its words"},
       {"open gripper", "open gripr", "open x y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.net + c.slots);
    FsaNet net;
    net.setRes(lex->words.get(), lex->triphones.get(), nullptr);
    int rc = -1;
    const std::string text = "#FSA 1.0;\n" + c.net + ";\n" + c.slots;
    const std::string log = logged([&] { rc = load_grammar(text, &net); });
    EXPECT_EQ(rc, c.rc) << log;
    EXPECT_EQ(logtest::CountOf(log, "[ERROR]"), c.rc != 0 ? 1u : 0u) << log;
    for (const std::string& m : c.messages) EXPECT_EQ(logtest::CountOf(log, m), 1u) << log;
    // A slot word of two lexicon words is no word outside the lexicon.
    EXPECT_EQ(logtest::CountOf(log, "\"x y\""), 0u) << log;
    if (rc == 0) EXPECT_EQ(sentence_texts(net, *lex->words), c.sentences);
  }
}

// Words are looked up in the lexicon whatever case the grammar writes them
// in: as written, else in lower case (the lexicon's), the pieces of a word
// spelt from lexicon words too. A net-line word is the lexicon's word; a
// slot word keeps its text. The trail byte of a GBK character is never
// folded, though it may lie in the range of the ASCII capitals.
TEST_F(FsaCompile, WordsInAnyCase) {
  std::string err;
  const std::string kGbkA = "\x81\x41";  // a GBK character whose trail byte is "A"
  std::unique_ptr<LexiconFixture> lex =
      make_lexicon(kTriphones,
                   "-\n<s>\n</s>\nturn kk ee\non oo\nthe ss ee\nlight zz aa\nlamp zz oo\nstop ss "
                   "kk\ngrip kk aa\nr aa\n" +
                       kGbkA + "b bb oo\n",
                   &err);
  ASSERT_TRUE(lex != nullptr) << err;
  struct Case {
    std::string net;
    std::string slots;
    std::set<std::string> sentences;
    std::vector<std::string> messages;  // the WARNING lines, each logged once
  };
  const std::vector<Case> cases = {
      {"0\t1\tTurn\n1\t2\tON\n2\t3\tthe\n3\t4\tLight\n0\t4\tSTOP\n",
       "",
       {"turn on the light", "stop"},
       {}},
      {"0\t1\tturn\n1\t2\ton\n2\t3\t<dev>\n",
       "<dev>:Light|STOP|lamp;\n",
       {"turn on Light", "turn on STOP", "turn on lamp"},
       {}},
      {"0\t1\tGRIPR\n",
       "",
       {"grip r"},
       {"grammar line 2: the word \"GRIPR\" is not in the lexicon: it is spelt from the "
        "lexicon's words as \"grip r\""}},
      {"0\t1\t" + kGbkA + "B\n", "", {kGbkA + "b"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.net + c.slots);
    FsaNet net;
    net.setRes(lex->words.get(), lex->triphones.get(), nullptr);
    int rc = -1;
    const std::string text = "#FSA 1.0;\n" + c.net + ";\n" + c.slots;
    const std::string log = logged([&] { rc = load_grammar(text, &net); });
    ASSERT_EQ(rc, 0) << log;
    EXPECT_EQ(logtest::CountOf(log, "[WARNING]"), c.messages.size()) << log;
    for (const std::string& m : c.messages) EXPECT_EQ(logtest::CountOf(log, m), 1u) << log;
    EXPECT_EQ(sentence_texts(net, *lex->words), c.sentences);
  }
}

// The compile's bound on the expanded network, counted from the net lines
// and slot sizes before anything is built: a grammar past it is refused with
// 15209 and builds nothing; one within it compiles.
TEST_F(FsaCompile, ExpandedSizeBound) {
  // Every word begins with the same phone, so even two big slots side by
  // side compile quickly within the bound.
  const std::vector<std::string> all = letter_words(5000);
  std::string list = "-\n<s>\n</s>\na aa\n";
  const char* const phones[] = {"bb", "ss", "iy", "zz", "kk", "ee", "oo", "uu"};
  for (size_t i = 0; i < all.size(); ++i)
    list += all[i] + " aa " + phones[i % 8] + " " + phones[(i / 8) % 8] + "\n";
  std::string err;
  std::unique_ptr<LexiconFixture> lex = make_lexicon(kTriphones, list, &err);
  ASSERT_TRUE(lex != nullptr) << err;
  auto words = [&all](size_t first, size_t count) {
    return std::vector<std::string>(all.begin() + static_cast<ptrdiff_t>(first),
                                    all.begin() + static_cast<ptrdiff_t>(first + count));
  };
  auto chain = [](int count, const std::string& label) {
    std::vector<GrammarNetLine> lines;
    for (int i = 0; i < count; ++i) lines.push_back({i, i + 1, label});
    return lines;
  };
  // `count` slot words of `length` lexicon words each ("wa wb ..."; at most
  // 21 of them fit the 63 bytes of a slot word), all different.
  auto long_words = [&all](size_t count, size_t length) {
    std::vector<std::string> out;
    for (size_t e = 0; e < count; ++e) {
      std::string w;
      for (size_t k = 0, v = e; k < length; ++k, v /= 26) w += (k ? " " : "") + all[v % 26];
      out.push_back(w);
    }
    return out;
  };
  struct Case {
    const char* name;
    std::vector<GrammarNetLine> lines;
    std::vector<std::pair<std::string, std::vector<std::string>>> slots;
    uint64_t pairs;  // start and end count as words
    int rc;
  };
  const std::vector<Case> cases = {
      {"a 5000-word slot", {{0, 1, "<s>"}}, {{"s", words(0, 5000)}}, 10000, 0},
      {"2000 and 1998 words side by side",
       {{0, 1, "<a>"}, {1, 2, "<b>"}},
       {{"a", words(0, 2000)}, {"b", words(2000, 1998)}},
       2000 + 2000 * 1998 + 1998,
       0},
      {"2000 and 2000 words side by side",
       {{0, 1, "<a>"}, {1, 2, "<b>"}},
       {{"a", words(0, 2000)}, {"b", words(2000, 2000)}},
       2000 + 2000 * 2000 + 2000,
       15209},
      // An optional slot: the one after it can follow the one before it.
      {"2000, 1000 and 1000 words in a row",
       {{0, 1, "<a>"}, {1, 2, "<b>"}, {2, 3, "<c>"}},
       {{"a", words(0, 2000)}, {"b", words(2000, 1000)}, {"c", words(3000, 1000)}},
       2000 + 2000 * 1000 + 1000 * 1000 + 1000,
       0},
      {"2000, optional 1000 and 1000 words in a row",
       {{0, 1, "<a>"}, {1, 2, "<b>"}, {1, 2, "-"}, {2, 3, "<c>"}},
       {{"a", words(0, 2000)}, {"b", words(2000, 1000)}, {"c", words(3000, 1000)}},
       2000 + 2000 * 2000 + 1000 * 1000 + 2 * 1000,
       15209},
      {"a 5000-word slot on 10 lines in a row",
       chain(10, "<s>"),
       {{"s", words(0, 5000)}},
       5000 + 9 * 5000 * 5000 + 5000,
       15209},
      {"a 5000-word slot on 2047 parallel lines",
       std::vector<GrammarNetLine>(2047, GrammarNetLine{0, 1, "<s>"}),
       {{"s", words(0, 5000)}},
       2 * 2047 * 5000,
       15209},
      // A slot word of several lexicon words is a chain of them: the
      // neighbours inside it are pairs too.
      {"3 slot words of 2 words", {{0, 1, "<s>"}}, {{"s", long_words(3, 2)}}, 3 + 3 * 1 + 3, 0},
      {"5000 slot words of 21 words on 37 parallel lines",
       std::vector<GrammarNetLine>(37, GrammarNetLine{0, 1, "<s>"}),
       {{"s", long_words(5000, 21)}},
       2 * 37 * 5000 + 37 * 5000 * 20,
       15209},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrammarTextWriter w;
    w.header().net_block(c.lines);
    for (const auto& s : c.slots) w.slot(s.first, s.second);
    Fsa_res_loader parser;
    FSA_LANGUAGE_TYPE language = FSA_LANGUAGE_NONE;
    ASSERT_EQ(parser.parseFsaFile(w.text().data(), w.text().size(), language), 0);
    std::unordered_map<uint64_t, FsaNet::SlotSize> sizes;
    for (const auto& s : c.slots) {
      FsaNet::SlotSize& size = sizes[hash_of(s.first)];
      size.entries = s.second.size();
      for (const std::string& w : s.second)
        size.words += 1 + static_cast<uint64_t>(std::count(w.begin(), w.end(), ' '));
    }
    EXPECT_EQ(FsaNet::countWordPairs(parser.netLines, sizes), c.pairs);
    FsaNet net;
    std::string log;
    EXPECT_EQ(build_logged(*lex, parser, language, &net, &log), c.rc) << log;
    if (c.rc == 0) continue;
    EXPECT_EQ(logtest::CountOf(log, "grammar: the expanded network would hold " +
                                        std::to_string(c.pairs) +
                                        " word pairs, past the bound of 4000000"),
              1u)
        << log;
    // Refused before anything was expanded.
    EXPECT_TRUE(net.fsaRes()->wordNet.empty());
    EXPECT_EQ(net.fsaRes()->nodeCount, 0);
  }
}

// A grammar within the word pair bound whose words expand past what a phone
// node id holds: one slot of 2,500 entries of 31 one-letter words, each word
// of 96 phones (about 6 million phone nodes). The nodes are counted from the
// merged word network and the pronunciations, and the grammar is refused
// with 15209 before the phone network is built.
TEST_F(FsaCompile, PhoneNodesCountedBeforeTheExpansion) {
  const char* const phones[] = {"aa", "bb", "ss", "iy", "zz", "kk", "ee", "oo", "uu"};
  std::string list = "-\n<s>\n</s>\n";
  for (int c = 0; c < 26; ++c) {
    list += std::string(1, static_cast<char>('a' + c));
    for (int k = 0; k < 96; ++k) list += std::string(" ") + phones[(c + k * (c % 4 + 1)) % 9];
    list += "\n";
  }
  std::string err;
  std::unique_ptr<LexiconFixture> lex = make_lexicon(kTriphones, list, &err);
  ASSERT_TRUE(lex != nullptr) << err;
  std::set<std::string> entries;
  uint32_t state = 20261217;
  while (entries.size() < 2500) {
    std::string e;
    for (int k = 0; k < 31; ++k) {
      state = state * 1664525u + 1013904223u;
      e += (k ? " " : "") + std::string(1, static_cast<char>('a' + (state >> 16) % 26));
    }
    entries.insert(e);
  }
  GrammarTextWriter w;
  w.header().net_block({{0, 1, "<s>"}});
  w.slot("s", std::vector<std::string>(entries.begin(), entries.end()));
  FsaNet net;
  net.setRes(lex->words.get(), lex->triphones.get(), nullptr);
  int rc = -1;
  const std::string log = logged([&] { rc = load_grammar(w.text(), &net); });
  EXPECT_EQ(rc, 15209) << log;
  EXPECT_EQ(logtest::CountOf(log, "grammar: the phone network would need at least "), 1u) << log;
  EXPECT_EQ(logtest::CountOf(log, "nodes, past the compile's bound of 600000"), 1u) << log;
  // Nothing of the phone or triphone network was built.
  EXPECT_TRUE(net.phoneArcSets.empty());
  EXPECT_EQ(net.fsaRes()->nodeCount, 0);
}

// The word arcs a grammar expands to, counted from its net lines and slot
// sizes before anything is built: a big slot named on many lines passes the
// word pair bound (its places are apart) but not this one, and is refused
// at once with 15209; the same lines with a smaller slot compile.
TEST_F(FsaCompile, WordArcsCountedBeforeTheWordNetwork) {
  std::string list = "-\n<s>\n</s>\nthe zz aa\n";
  for (int c = 0; c < 26; ++c)
    list += std::string(1, static_cast<char>('a' + c)) + " " + (c % 2 ? "bb" : "ss iy") + "\n";
  std::string err;
  std::unique_ptr<LexiconFixture> lex = make_lexicon(kTriphones, list, &err);
  ASSERT_TRUE(lex != nullptr) << err;
  // `entries` different entries of 31 one-letter words.
  auto entries = [](size_t count) {
    std::set<std::string> out;
    uint32_t state = 20261218;
    while (out.size() < count) {
      std::string e;
      for (int k = 0; k < 31; ++k) {
        state = state * 1664525u + 1013904223u;
        e += (k ? " " : "") + std::string(1, static_cast<char>('a' + (state >> 16) % 26));
      }
      out.insert(e);
    }
    return std::vector<std::string>(out.begin(), out.end());
  };
  // The slot on `places` lines in a row with "the" between them.
  auto chain = [](int places) {
    std::vector<GrammarNetLine> lines;
    for (int i = 0; i < places; ++i) {
      lines.push_back({2 * i, 2 * i + 1, "<s>"});
      if (i + 1 < places) lines.push_back({2 * i + 1, 2 * i + 2, "the"});
    }
    return lines;
  };
  struct Case {
    const char* name;
    std::vector<GrammarNetLine> lines;
    size_t entries;
    uint64_t arcs;  // the sentence end counts one arc at every final node
    int rc;
  };
  const std::vector<Case> cases = {
      {"5000 entries of 31 words on 2 lines", chain(2), 5000, 2 * 5000 * 31 + 1 + 1, 15209},
      {"5000 entries of 31 words on 13 lines", chain(13), 5000, 13 * 5000 * 31 + 12 + 1, 15209},
      {"100 entries of 31 words on 13 lines", chain(13), 100, 13 * 100 * 31 + 12 + 1, 0},
      // "-" lines copy the first word of every entry to the nodes before.
      {"100 entries after 3 optional lines",
       {{0, 1, "-"}, {1, 2, "-"}, {2, 3, "-"}, {0, 3, "the"}, {3, 4, "<s>"}},
       100,
       4 * 100 + 100 * 30 + 1 + 1,
       0},
  };
  const std::vector<std::string> all = entries(5000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrammarTextWriter w;
    w.header().net_block(c.lines);
    w.slot("s", std::vector<std::string>(all.begin(), all.begin() + c.entries));
    Fsa_res_loader parser;
    FSA_LANGUAGE_TYPE language = FSA_LANGUAGE_NONE;
    ASSERT_EQ(parser.parseFsaFile(w.text().data(), w.text().size(), language), 0);
    std::unordered_map<uint64_t, FsaNet::SlotSize> sizes;
    sizes[hash_of("s")] = FsaNet::SlotSize{c.entries, c.entries * 31};
    std::vector<uint64_t> pieces(parser.netLines.size(), 1);
    EXPECT_EQ(FsaNet::countWordArcs(parser.netLines, sizes, pieces), c.arcs);
    EXPECT_LE(FsaNet::countWordPairs(parser.netLines, sizes), FsaNet::kMaxWordPairs);
    FsaNet net;
    std::string log;
    EXPECT_EQ(build_logged(*lex, parser, language, &net, &log), c.rc) << log;
    if (c.rc == 0) continue;
    EXPECT_EQ(
        logtest::CountOf(log, "grammar: the word network would hold " + std::to_string(c.arcs) +
                                  " word arcs, past the compile's bound of 300000"),
        1u)
        << log;
    EXPECT_TRUE(net.fsaRes()->wordNet.empty());
    EXPECT_EQ(net.fsaRes()->nodeCount, 0);
  }
  // A net-line word spelt from several lexicon words is a chain of them.
  Fsa_res_loader parser;
  FSA_LANGUAGE_TYPE language = FSA_LANGUAGE_NONE;
  const std::string text = GrammarTextWriter().header().net_block({{0, 1, "abc"}}).text();
  ASSERT_EQ(parser.parseFsaFile(text.data(), text.size(), language), 0);
  EXPECT_EQ(FsaNet::countWordArcs(parser.netLines, {}, {3}), 3u + 1u);
}

// The grammar page's examples: each "```fsa" block compiles, each
// "```fsa refused" block is refused, and a "```log" block right after one
// holds a message its compile logs. Its words are read as one-phone words.
TEST_F(FsaCompile, GrammarPageExamples) {
  const char* root = std::getenv("OXA_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  std::ifstream in(std::string(root) + "/docs/grammar.md");
  ASSERT_TRUE(in.good());
  std::vector<std::pair<std::string, std::string>> blocks;  // (info string, text)
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 3, "```") != 0) continue;
    std::pair<std::string, std::string> b(line.substr(3), "");
    while (std::getline(in, line) && line.compare(0, 3, "```") != 0) b.second += line + "\n";
    blocks.push_back(b);
  }
  std::string words = "-\n<s>\n</s>\n";
  std::set<std::string> seen;
  for (const auto& b : blocks) {
    if (b.first.compare(0, 3, "fsa") != 0) continue;
    std::string w;
    for (char c : b.second + "\n") {
      if ((c >= 'a' && c <= 'z') || c == '\'') {
        w += c;
      } else {
        if (!w.empty() && seen.insert(w).second) words += w + " aa\n";
        w.clear();
      }
    }
  }
  std::string err;
  std::unique_ptr<LexiconFixture> lex = make_lexicon(kTriphones, words, &err);
  ASSERT_TRUE(lex != nullptr) << err;
  int examples = 0, messages = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].first != "fsa" && blocks[i].first != "fsa refused") continue;
    SCOPED_TRACE(blocks[i].second);
    ++examples;
    FsaNet net;
    net.setRes(lex->words.get(), lex->triphones.get(), nullptr);
    int rc = -1;
    const std::string log = logged([&] { rc = load_grammar(blocks[i].second, &net); });
    if (blocks[i].first == "fsa") {
      EXPECT_EQ(rc, 0) << log;
    } else {
      EXPECT_NE(rc, 0);
    }
    if (i + 1 < blocks.size() && blocks[i + 1].first == "log") {
      ++messages;
      std::string want = blocks[i + 1].second;
      want.pop_back();  // its line end
      EXPECT_NE(log.find(want), std::string::npos) << log;
    }
  }
  EXPECT_GE(examples, 5);
  EXPECT_GE(messages, 3);
}

TEST_F(FsaCompile, LevelWeightsSplitOverPieces) {
  const std::string three = kG1 + kG2 + kG4;  // three pieces
  const std::string text = GrammarTextWriter()
                               .header()
                               .net_block({{0, 1, "<s1>"}, {1, 2, "f"}})
                               .slot("s1", {"a[fsalevel=1]", "b[fsalevel=2]", "c[fsalevel=3]",
                                            "d[fsalevel=x]", "e", three + "[fsalevel=2]"})
                               .text();
  for (int custom = 0; custom < 2; ++custom) {
    SCOPED_TRACE(custom);
    std::unique_ptr<FsaNet> net = new_net();
    FsaCompileOptions options;
    if (custom) {
      options.fsalevel[0] = 10;
      options.fsalevel[1] = 90;
      options.fsalevel[2] = 30;
      options.fsalevel[3] = 40;
    }
    net->setCompileOptions(options);
    Fsa_res_loader parser;
    ASSERT_EQ(compile(text, net.get(), &parser), 0);
    std::map<int32_t, int16_t> weight;  // word id -> weight on its arcs out of node 0 and after
    for (const WordNetNodeMin& arcs : net->fsaRes()->wordNet)
      for (const WordNetArcMin& a : arcs) {
        if (weight.count(a.wordId)) EXPECT_EQ(weight[a.wordId], a.weight);
        weight[a.wordId] = a.weight;
        EXPECT_EQ(a.slotIndex, a.wordId == id("f") || a.wordId == id("</s>") ? 255 : 0);
      }
    EXPECT_EQ(weight[id("a")], options.fsalevel[0]);
    EXPECT_EQ(weight[id("b")], options.fsalevel[1]);
    EXPECT_EQ(weight[id("c")], options.fsalevel[2]);
    EXPECT_EQ(weight[id("d")], options.fsalevel[3]);
    EXPECT_EQ(weight[id("e")], 0);
    EXPECT_EQ(weight[id("f")], 0);
    for (const std::string& piece : {kG1, kG2, kG4})
      EXPECT_EQ(weight[id(piece)], options.fsalevel[1] / 3) << "piece";
  }
}

TEST_F(FsaCompile, MergingSharesPrefixesAndSuffixes) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    size_t nodes;  // live nodes of the compact network
  };
  const std::vector<Case> cases = {
      // 0 -x1-> p -{x2,x3}-> 1 -a-> 2 -</s>-> final
      {"shared prefix", {kG1 + kG2, kG1 + kG3}, 5},
      // 0 -{x2,x3}-> p -x4-> 1 -a-> 2 -</s>-> final
      {"shared suffix", {kG2 + kG4, kG3 + kG4}, 5},
      // Nothing in common but the ends.
      {"no sharing", {kG1 + kG2, kG3 + kG4}, 6},
      {"single pieces", {"a", "b", "c", "d"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FsaNet> net = new_net();
    Fsa_res_loader parser;
    const std::string text = GrammarTextWriter()
                                 .header()
                                 .net_block({{0, 1, "<s1>"}, {1, 2, "a"}})
                                 .slot("s1", c.words)
                                 .text();
    ASSERT_EQ(compile(text, net.get(), &parser), 0);
    const FsaRes& res = *net->fsaRes();
    EXPECT_EQ(live_nodes(res), c.nodes);
    // Slot ends: word-level nodes that still have arcs (or the final node).
    const int32_t left = res.slotNodeMap.at(0), right = res.slotNodeMap.at(1);
    EXPECT_EQ(left, 0);
    ASSERT_EQ(res.wordNet[static_cast<size_t>(right)].size(), 1u);
    EXPECT_EQ(res.wordNet[static_cast<size_t>(right)][0].wordId, id("a"));
    // The boundary map ends on phone nodes: word node 0 is phone node 2.
    EXPECT_EQ(net->slotBoundaryMap.at(0), 2);
    EXPECT_NE(net->slotBoundaryMap.at(1), 2);
    EXPECT_EQ(net->borderPhoneNodes.count(net->slotBoundaryMap.at(1)), 1u);
  }
}

TEST_F(FsaCompile, SlotTablesAndContexts) {
  const std::string text = GrammarTextWriter()
                               .header()
                               .net_block({{0, 1, "-"},
                                           {0, 1, "a"},
                                           {1, 2, "<city>"},
                                           {2, 3, "<town>"},
                                           {3, 4, "b"},
                                           {4, 5, "<city>"}})
                               .slot("city", {"a", "b", "a", "c[fsalevel=2]"})
                               .slot("town", {"e"})
                               .raw("<city>*:d;\n")
                               .text();
  std::unique_ptr<FsaNet> net = new_net();
  Fsa_res_loader parser;
  ASSERT_EQ(compile(text, net.get(), &parser), 0);
  const FsaRes& res = *net->fsaRes();
  const uint64_t city = hash_of("city"), town = hash_of("town"), eps = hash_of("-");
  // Slot names per block; the flag of a name is its last block's star mark.
  EXPECT_EQ(res.slotNames, (std::vector<std::string>{"city", "town", "city"}));
  EXPECT_EQ(res.slotFlags.at(city), true);
  EXPECT_EQ(res.slotFlags.at(town), false);
  // Two blocks of one name share one list and the first block's index.
  EXPECT_EQ(net->slotTable.at(city).first, 0);
  EXPECT_EQ(net->slotTable.at(town).first, 1);
  EXPECT_EQ(net->slotTable.at(city).second, nullptr);  // lists released after the compile
  EXPECT_EQ(net->wordHashTable.at(city).size(), 4u);   // a, b, c, d; "a" once
  EXPECT_EQ(net->wordHashTable.at(city).count(hash_of("d")), 1u);
  // Neighbour pairs: slot lines under their names, epsilon lines follow on.
  auto pairs = [&](uint64_t h) {
    std::vector<std::pair<int, int>> v;
    for (const tagSlotLeftRightNode& p : net->slotLRNodeTable.at(h)) v.push_back({p.left, p.right});
    return v;
  };
  EXPECT_EQ(pairs(city), (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {4, 5}}));
  EXPECT_EQ(pairs(town), (std::vector<std::pair<int, int>>{{2, 3}}));
  EXPECT_EQ(net->slotLRNodeTable.count(eps), 0u);  // no epsilon line follows an epsilon line
  EXPECT_EQ(net->slotLRNodeTable.count(hash_of("a")), 0u);  // a word leaves no epsilon line end
  EXPECT_EQ(net->slotLRNodeTable.count(hash_of("b")), 0u);
  EXPECT_EQ(net->leftSlotHash.at(town), (std::unordered_set<uint64_t>{city}));
  EXPECT_EQ(net->rightSlotHash.at(city), (std::unordered_set<uint64_t>{town}));
  EXPECT_EQ(net->leftSlotHash.count(city), 0u);
  EXPECT_EQ(net->rightSlotHash.count(town), 0u);
  // Slot ends on one word-level node share one border phone node.
  for (int g : {1, 2, 3, 4, 5}) {
    EXPECT_EQ(net->borderPhoneNodes.count(net->slotBoundaryMap.at(g)), 1u) << g;
    for (int h : {1, 2, 3, 4, 5})
      EXPECT_EQ(net->slotBoundaryMap.at(g) == net->slotBoundaryMap.at(h),
                res.slotNodeMap.at(g) == res.slotNodeMap.at(h))
          << g << " " << h;
  }
  // Border contexts: the last two phones before a slot, the first two after.
  auto ph = [this](const char* name) { return lex_->triphones->get_phone(name); };
  auto phones = [&](const std::unordered_map<uint64_t, TriNetInfoSet>& m, uint64_t key,
                    bool second) {
    std::set<int> v;
    for (const TriNetInfo& t : m.at(key)) {
      EXPECT_LT(t.node, res.nodeCount);
      v.insert(second ? t.secondPhone : t.firstPhone);
    }
    return v;
  };
  // Before city: the opening silence, "a" or "b" (with or without a silence).
  EXPECT_EQ(phones(net->leftBorderContexts, city, true),
            (std::set<int>{ph("sil"), ph("aa"), ph("bb")}));
  // Before town, the adjacent slot: the last phone of every city word.
  EXPECT_EQ(phones(net->leftBorderContexts, town, true),
            (std::set<int>{ph("sil"), ph("aa"), ph("bb"), ph("iy"), ph("zz"), ph("kk")}));
  // After city: town's "e", or the end (a silence); after town: "b".
  EXPECT_EQ(phones(net->rightBorderContexts, city, false), (std::set<int>{ph("ee"), ph("sil")}));
  EXPECT_EQ(phones(net->rightBorderContexts, town, false), (std::set<int>{ph("bb")}));
  EXPECT_EQ(phones(net->rightBorderContexts, town, true),
            (std::set<int>{ph("sil"), ph("zz"), ph("kk"), ph("aa"), ph("bb"), ph("ss")}));
}

TEST_F(FsaCompile, LabelThatFollowsItselfAndEpsilonChains) {
  // Epsilon lines 0 -> 1, then two epsilon paths 1 -> {2, 3} -> 4, then the
  // slot at 4 and again at its end.
  const std::string text = GrammarTextWriter()
                               .header()
                               .net_block({{0, 1, "-"},
                                           {1, 2, "-"},
                                           {1, 3, "-"},
                                           {2, 4, "-"},
                                           {3, 4, "-"},
                                           {4, 5, "<s1>"},
                                           {5, 6, "<s1>"}})
                               .slot("s1", {"a"})
                               .text();
  std::unique_ptr<FsaNet> net = new_net();
  Fsa_res_loader parser;
  ASSERT_EQ(compile(text, net.get(), &parser), 0);
  const uint64_t s1 = hash_of("s1"), eps = hash_of("-");
  // A line reached from one epsilon line's end over two paths is recorded once.
  std::vector<std::pair<int, int>> v;
  for (const tagSlotLeftRightNode& p : net->slotLRNodeTable.at(s1)) v.push_back({p.left, p.right});
  EXPECT_EQ(v, (std::vector<std::pair<int, int>>{
                   {0, 5}, {1, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 6}}));
  v.clear();
  for (const tagSlotLeftRightNode& p : net->slotLRNodeTable.at(eps)) v.push_back({p.left, p.right});
  EXPECT_EQ(v, (std::vector<std::pair<int, int>>{{0, 2}, {0, 4}, {0, 3}, {0, 4}, {1, 4}, {1, 4}}));
  EXPECT_EQ(net->leftSlotHash.at(s1), (std::unordered_set<uint64_t>{s1, eps}));
  EXPECT_EQ(net->rightSlotHash.at(s1), (std::unordered_set<uint64_t>{s1}));
  EXPECT_EQ(net->rightSlotHash.at(eps).count(s1), 1u);
  EXPECT_EQ(word_net_language(*net->fsaRes()), (Language{{id("a"), id("a"), id("</s>")}}));
}

// Phones with their labels, and the (triphone, label) pairs of a path
// through the triphone network.
typedef std::vector<std::pair<int32_t, int32_t>> Labelled;
typedef std::set<Labelled> LabelledLanguage;

// Every triphone of the phones below, so that a triphone arc names its three
// phones exactly.
std::string full_triphone_list() {
  const std::vector<std::string> phones = {"sil", "aa", "bb", "ss", "iy",
                                           "zz",  "kk", "ee", "oo", "uu"};
  std::string list = kTriphones;
  for (const std::string& l : phones)
    for (const std::string& c : phones)
      for (const std::string& r : phones) list += l + "-" + c + "+" + r + "\n";
  return list;
}

// The (triphone, label) sequences of the triphone network from node 0 to its
// final nodes; empty when there are more than `limit`.
LabelledLanguage triphone_paths(const FsaRes& res, size_t limit) {
  std::map<int32_t, LabelledLanguage> memo;
  bool over = false;
  struct Walker {
    const FsaRes& res;
    size_t limit;
    bool& over;
    std::map<int32_t, LabelledLanguage>& memo;
    const LabelledLanguage& go(int32_t node) {
      auto it = memo.find(node);
      if (it != memo.end()) return it->second;
      LabelledLanguage out;
      const tagFsaTriphoneNetArc* a = res.nodes[static_cast<size_t>(node)].arcs;
      if (a == nullptr) out.insert(Labelled());
      for (; a != nullptr && !over; a = a->next) {
        for (Labelled s : go(a->to())) {
          s.insert(s.begin(), {a->triphone(), a->label()});
          out.insert(s);
        }
        over = over || out.size() > limit;
      }
      return memo[node] = out;
    }
  } walker{res, limit, over, memo};
  LabelledLanguage all = walker.go(0);
  return over ? LabelledLanguage() : all;
}

// The same from the grammar text, built plainly: every sentence's words in
// each of their pronunciations, a silence allowed after each grammar word,
// "</s>" a silence that carries it, between two opening silences and the
// closing silence; then each phone read as the triphone of itself between
// its neighbours, labelled with the label of the phone after it (the first
// arc: the silence triphone with "<s>"; the last phone before the closing
// silence: the silence triphone).
class FsaCompilePhones : public FsaCompile {
 protected:
  void SetUp() override {
    std::string err;
    lex_ = make_lexicon(full_triphone_list(), word_list(), &err);
    ASSERT_TRUE(lex_ != nullptr) << err;
    std::istringstream lines(word_list());
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream in(line);
      std::string word, token;
      in >> word;
      std::vector<Labelled> prons(1);
      while (in >> token) {
        if (token == "|")
          prons.emplace_back();
        else
          prons.back().push_back({ph(token), eps()});
      }
      if (prons.back().empty()) prons.pop_back();
      prons_[id(word)] = prons;
    }
  }
  int32_t ph(const std::string& name) const { return lex_->triphones->get_phone(name.c_str()); }
  int32_t eps() const { return id("-"); }

  // The phone sequences of one path of grammar words.
  void phone_paths(const std::vector<Sentence>& words, size_t word, size_t piece, Labelled* prefix,
                   std::vector<Labelled>* out) const {
    if (word == words.size()) {
      out->push_back(*prefix);
      out->back().push_back({ph("sil"), eps()});
      return;
    }
    const int32_t w = words[word][piece];
    const bool last = piece + 1 == words[word].size();
    const size_t nextWord = last ? word + 1 : word;
    const size_t nextPiece = last ? 0 : piece + 1;
    const size_t keep = prefix->size();
    const std::vector<Labelled>& prons = prons_.at(w);
    if (prons.empty()) {
      prefix->push_back({ph("sil"), w});
      phone_paths(words, nextWord, nextPiece, prefix, out);
      prefix->resize(keep);
      return;
    }
    for (const Labelled& p : prons) {
      prefix->insert(prefix->end(), p.begin(), p.end());
      prefix->back().second = w;
      phone_paths(words, nextWord, nextPiece, prefix, out);
      if (last) {
        prefix->push_back({ph("sil"), eps()});
        phone_paths(words, nextWord, nextPiece, prefix, out);
      }
      prefix->resize(keep);
    }
  }

  LabelledLanguage expected_paths(const Fsa_res_loader& parser) const {
    const int32_t silTriphone = lex_->triphones->get_siltriphoneID();
    LabelledLanguage result;
    for (const std::vector<Sentence>& words :
         const_cast<FsaCompilePhones*>(this)->grammar_word_paths(parser)) {
      Labelled prefix = {{ph("sil"), eps()}, {ph("sil"), eps()}};
      std::vector<Labelled> phones;
      phone_paths(words, 0, 0, &prefix, &phones);
      for (const Labelled& p : phones) {
        Labelled path = {{silTriphone, id("<s>")}};
        for (size_t i = 1; i + 1 < p.size(); ++i) {
          const int32_t tri = i + 2 == p.size() ? silTriphone
                                                : lex_->triphones->get_triphoneID(
                                                      p[i - 1].first, p[i].first, p[i + 1].first);
          path.push_back({tri, p[i + 1].second});
        }
        result.insert(path);
      }
    }
    return result;
  }

  std::map<int32_t, std::vector<Labelled>> prons_;
};

TEST_F(FsaCompilePhones, TriphonePathsEqualThePronouncedSentences) {
  std::vector<std::string> texts;
  // A slot word that ends like another ("g" = kk + the phones of "c"), words
  // before the slot, and a word after it.
  texts.push_back(GrammarTextWriter()
                      .header()
                      .net_block({{0, 1, "a"}, {0, 1, "b"}, {1, 2, "<s1>"}})
                      .slot("s1", {"c", "g"})
                      .text());
  texts.push_back(GrammarTextWriter()
                      .header()
                      .net_block({{0, 1, "a"}, {0, 1, "b"}, {1, 2, "<s1>"}, {2, 3, "e"}})
                      .slot("s1", {"c", "g", "d"})
                      .text());
  texts.push_back(GrammarTextWriter()
                      .header()
                      .net_block({{0, 1, "a"}, {0, 1, "b"}, {1, 2, "<s1>"}})
                      .slot("s1", {"a"})
                      .text());
  std::mt19937 rng(20261214);
  for (int i = 0; i < 130; ++i) texts.push_back(random_grammar(rng));

  int checked = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE("grammar " + std::to_string(i) + ":\n" + texts[i]);
    std::unique_ptr<FsaNet> net = new_net();
    Fsa_res_loader parser;
    const int rc = compile(texts[i], net.get(), &parser);
    if (has_unspellable_line(parser)) {
      ASSERT_EQ(rc, 15210);
      continue;
    }
    ASSERT_EQ(rc, 0);
    const LabelledLanguage expected = expected_paths(parser);
    if (expected.size() > 4000) continue;
    const LabelledLanguage got = triphone_paths(*net->fsaRes(), 2 * expected.size() + 10);
    ++checked;
    if (got == expected) continue;
    std::string missing, extra;
    auto show = [this](const Labelled& l) {
      std::string s;
      for (const auto& e : l) {
        const bool named = e.second >= 0 && size_t(e.second) < lex_->words->words.size();
        s += std::to_string(e.first) + ":" +
             (named ? std::string(lex_->words->words[size_t(e.second)]) : "?") + " ";
      }
      return s + "\n";
    };
    for (const Labelled& l : expected)
      if (!got.count(l)) missing += show(l);
    for (const Labelled& l : got)
      if (!expected.count(l)) extra += show(l);
    ADD_FAILURE() << "missing:\n" << missing << "extra:\n" << extra;
    break;
  }
  EXPECT_GT(checked, 100);
}

}  // namespace
