// Slot update of compiled grammars: compiling with slot words S and then
// adding S' accepts what compiling with S and S' accepts (random grammars,
// adjacent slots, two updates in a row, saved and reloaded before or after),
// plus the refusals, duplicates, empty updates and the working triphone
// network's folding and compaction on hand-built networks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fsa/fsa_net.h"
#include "fsa/fsa_res_loader.h"
#include "fsa_writer/fsabin_sample.h"
#include "fsa_writer/grammar_text_writer.h"
#include "fsa_writer/lexicon_fixture.h"
#include "util/murmur_hash.h"

namespace {

typedef std::vector<std::string> Sentence;  // word tokens, extended words by text
typedef std::set<Sentence> Language;

const char kTriphones[] = "-\nsil\naa\nbb\nss\niy\nzz\nkk\nee\noo\nuu\nblank\n";
const char kDigest[] = "00112233445566778899aabbccddeeff";

// GBK characters in the lexicon, and one that is not.
const std::string kG1 = "\xB1\xB1";
const std::string kG2 = "\xBE\xA9";
const std::string kG3 = "\xC9\xCF";
const std::string kG4 = "\xBA\xA3";

std::string word_list(bool eps = true, bool start = true, bool end = true) {
  return std::string(eps ? "-\n" : "") + (start ? "<s>\n" : "") + (end ? "</s>\n" : "") +
         "a aa\nb bb\nc ss iy\nd zz | kk\ne ee\nf oo uu\ng kk aa bb\n" + kG1 + " bb ee\n" + kG2 +
         " kk oo\n" + kG3 + " ss aa\n" + kG4 + " uu\n" +
         "h aa bb ss iy\ni kk oo uu ee\nj ss iy ee oo\nl aa bb ee oo\nm oo zz ss iy\n";
}

// Words for slots: lexicon words, pieces, and letter words the lexicon lacks
// (extended words with letter-to-phone-free pronunciations are skipped by
// the triphone stage but still take word ids).
const std::vector<std::string>& slot_words() {
  static const std::vector<std::string> w = {"a",       "b",       "c",       "d",
                                             "e",       "f",       "g",       kG1 + kG2,
                                             kG1 + kG3, kG2 + kG4, kG3 + kG4, kG1 + kG3 + kG4,
                                             kG4 + kG1, "a b",     kG2 + kG3};
  return w;
}

class FsaUpdate : public ::testing::Test {
 protected:
  void SetUp() override { lex_ = lexicon(word_list()); }

  // Every triphone of the lexicon's phones is in the table, so a triphone
  // arc names its phone and both neighbours.
  std::unique_ptr<LexiconFixture> lexicon(const std::string& words) {
    std::string list = kTriphones;
    const char* const phones[] = {"sil", "aa", "bb", "ss", "iy", "zz", "kk", "ee", "oo", "uu"};
    for (const char* l : phones)
      for (const char* c : phones)
        for (const char* r : phones) list += std::string(l) + "-" + c + "+" + r + "\n";
    std::string err;
    std::unique_ptr<LexiconFixture> l = make_lexicon(list, words, &err);
    EXPECT_TRUE(l != nullptr) << err;
    return l;
  }

  std::unique_ptr<FsaNet> new_net(const LexiconFixture* lex = nullptr) {
    if (lex == nullptr) lex = lex_.get();
    std::unique_ptr<FsaNet> net(new FsaNet);
    net->setRes(lex->words.get(), lex->triphones.get(), nullptr);
    net->setDependencyDigest(kDigest);
    return net;
  }

  std::unique_ptr<FsaNet> compiled(const std::string& text, const LexiconFixture* lex = nullptr) {
    std::unique_ptr<FsaNet> net = new_net(lex);
    Fsa_res_loader parser;
    FSA_LANGUAGE_TYPE language = FSA_LANGUAGE_NONE;
    EXPECT_EQ(0, parser.parseFsaFile(text.data(), text.size(), language)) << text;
    EXPECT_EQ(0, net->buildFsaNet(parser, language)) << text;
    return net;
  }

  int update(FsaNet& net, const std::string& slot, const std::vector<std::string>& words) {
    const int rc = net.set_ResParam("slot_name", slot.c_str());
    if (rc != 0) return rc;
    const std::string text = words.empty() ? std::string() : update_list_text(words);
    return net.updateRes(text.data(), static_cast<int>(text.size()));
  }

  std::unique_ptr<FsaNet> reloaded(FsaNet& net) {
    std::string image(static_cast<size_t>(net.get_fsa_res_size()), '\0');
    int written = 0;
    EXPECT_EQ(0, net.saveRes(&image[0], static_cast<int>(image.size()), written));
    std::unique_ptr<FsaNet> back = new_net();
    EXPECT_EQ(0, back->buildFsaNetFromSaveRes(image.data(), image.size()));
    return back;
  }

  // Sentences of the compact word net, each word as "id/slot" or, for an
  // extended word, "text/slot".
  Language word_language(FsaNet& net) {
    const FsaRes& res = *net.fsaRes();
    Language result;
    if (res.wordNet.empty()) return result;
    const int32_t words = lex_->words->wordCount;
    auto token = [&](const WordNetArcMin& a) {
      std::string t;
      if (a.wordId > words && static_cast<size_t>(a.wordId - words - 1) < res.extendWords.size())
        t = res.extendWords[static_cast<size_t>(a.wordId - words - 1)];
      else
        t = std::to_string(a.wordId);
      return t + "/" + std::to_string(a.slotIndex);
    };
    Sentence prefix;
    std::vector<std::pair<int32_t, size_t>> stack;  // node, next arc
    stack.emplace_back(0, 0);
    while (!stack.empty()) {
      auto& top = stack.back();
      const WordNetNodeMin& arcs = res.wordNet[static_cast<size_t>(top.first)];
      if (arcs.empty() && top.second == 0) {
        result.insert(prefix);
        top.second = 1;
      }
      if (top.second >= arcs.size()) {
        stack.pop_back();
        if (!prefix.empty()) prefix.pop_back();
        continue;
      }
      const WordNetArcMin& a = arcs[top.second++];
      prefix.push_back(token(a));
      stack.emplace_back(a.to, 0);
    }
    return result;
  }

  // Label sequences of the triphone network's paths from node 0 to a node
  // without arcs, epsilon labels left out, extended words by text; empty
  // when there are more than `cap` paths.
  Language label_language(FsaNet& net, size_t cap = 50000) {
    const FsaRes& res = *net.fsaRes();
    const int32_t words = lex_->words->wordCount;
    const int32_t eps = lex_->words->get("-", 1);
    Language result;
    if (res.nodeCount <= 0) return result;
    Sentence prefix;
    size_t paths = 0;
    std::vector<uint8_t> onPath(res.nodes.size(), 0);
    std::function<void(int32_t)> go = [&](int32_t v) {
      if (paths > cap) return;
      if (onPath[static_cast<size_t>(v)] != 0) {
        ADD_FAILURE() << "cycle through node " << v;
        paths = cap + 1;
        return;
      }
      struct Mark {
        uint8_t& m;
        explicit Mark(uint8_t& x) : m(x) { m = 1; }
        ~Mark() { m = 0; }
      } mark(onPath[static_cast<size_t>(v)]);
      const tagFsaTriphoneNetArc* a = res.nodes[static_cast<size_t>(v)].arcs;
      if (a == nullptr) {
        ++paths;
        result.insert(prefix);
        return;
      }
      for (; a != nullptr; a = a->next) {
        const int32_t l = a->label();
        const bool shown = l != eps && l != 0;
        if (shown) {
          if (l > words && static_cast<size_t>(l - words - 1) < res.extendWords.size())
            prefix.push_back(res.extendWords[static_cast<size_t>(l - words - 1)]);
          else
            prefix.push_back(std::to_string(l));
        }
        go(a->to());
        if (shown) prefix.pop_back();
      }
    };
    go(0);
    if (paths > cap) result.clear();
    return result;
  }

  // The same paths with every arc as "triphone:label" (epsilon labels
  // included), extended words by text.
  Language triphone_language(FsaNet& net, size_t cap = 50000) {
    const FsaRes& res = *net.fsaRes();
    const int32_t words = lex_->words->wordCount;
    std::map<int32_t, Language> memo;
    bool over = false;
    std::function<const Language&(int32_t)> go = [&](int32_t v) -> const Language& {
      auto it = memo.find(v);
      if (it != memo.end()) return it->second;
      Language out;
      const tagFsaTriphoneNetArc* a = res.nodes[static_cast<size_t>(v)].arcs;
      if (a == nullptr) out.insert(Sentence());
      for (; a != nullptr && !over; a = a->next) {
        const int32_t l = a->label();
        std::string t = std::to_string(a->triphone()) + ":";
        if (l > words && static_cast<size_t>(l - words - 1) < res.extendWords.size())
          t += res.extendWords[static_cast<size_t>(l - words - 1)];
        else
          t += std::to_string(l);
        for (Sentence s : go(a->to())) {
          s.insert(s.begin(), t);
          out.insert(s);
        }
        over = over || out.size() > cap;
      }
      return memo[v] = out;
    };
    if (res.nodeCount <= 0) return Language();
    Language all = go(0);
    return over ? Language() : all;
  }

  std::unique_ptr<LexiconFixture> lex_;
};

// The statistics of the triphone network agree with its nodes, and every
// arc ends at a node of the network.
void expect_counts(const FsaRes& r) {
  ASSERT_EQ(static_cast<size_t>(r.nodeCount) + 1, r.nodes.size());
  int32_t arcs = 0;
  std::vector<int32_t> finals;
  for (int32_t i = 0; i < r.nodeCount; ++i) {
    int32_t n = 0;
    for (const tagFsaTriphoneNetArc* a = r.nodes[static_cast<size_t>(i)].arcs; a != nullptr;
         a = a->next) {
      ++n;
      EXPECT_LT(a->to(), r.nodeCount);
    }
    EXPECT_EQ(n, r.nodes[static_cast<size_t>(i)].arcCount());
    arcs += n;
    if (n == 0) finals.push_back(i);
  }
  EXPECT_EQ(arcs, r.arcCount);
  EXPECT_EQ(static_cast<int32_t>(finals.size()), r.finalNodeCount);
  EXPECT_EQ(finals, r.finalNodes);
  EXPECT_EQ(nullptr, r.nodes.back().arcs);
}

std::string describe(const Language& l) {
  std::string s;
  for (const Sentence& v : l) {
    s += "[";
    for (const std::string& x : v) {
      for (unsigned char c : x) {
        if (c < 0x80) {
          s.push_back(static_cast<char>(c));
        } else {
          char b[8];
          std::snprintf(b, sizeof b, "\\x%02X", c);
          s += b;
        }
      }
      s += " ";
    }
    s += "] ";
  }
  return s;
}

// What only the compiled (+) or only the updated (-) network accepts.
std::string differences(const Language& compiled, const Language& updated) {
  Language plus, minus;
  std::set_difference(compiled.begin(), compiled.end(), updated.begin(), updated.end(),
                      std::inserter(plus, plus.begin()));
  std::set_difference(updated.begin(), updated.end(), compiled.begin(), compiled.end(),
                      std::inserter(minus, minus.begin()));
  if (plus.empty() && minus.empty()) return "";
  return "compiled only: " + describe(plus) + "\nupdated only: " + describe(minus);
}

// A random grammar over slots s1 and s2 (one of them maybe unused), with
// words and epsilon lines around them; `s1` and `s2` fill the slot blocks.
struct RandomGrammar {
  std::vector<GrammarNetLine> lines;
  std::string text(const std::vector<std::string>& s1, const std::vector<std::string>& s2) const {
    return GrammarTextWriter().header().net_block(lines).slot("s1", s1).slot("s2", s2).text();
  }
};

RandomGrammar random_grammar(std::mt19937& rng) {
  auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  const std::vector<std::string> words = {"a", "b", "e", kG1 + kG2, kG3 + kG4, "f"};
  RandomGrammar g;
  const int count = 2 + static_cast<int>(pick(5));
  for (int i = 1; i < count; ++i) {
    auto label = [&]() -> std::string {
      const size_t r = pick(10);
      if (r < 2) return "-";
      if (r < 6) return pick(2) ? "<s1>" : "<s2>";
      return words[pick(words.size())];
    };
    g.lines.push_back({static_cast<int>(pick(static_cast<size_t>(i))), i, label()});
    if (pick(3) == 0)
      g.lines.push_back({static_cast<int>(pick(static_cast<size_t>(i))), i, label()});
  }
  // Slots side by side somewhere.
  if (pick(2) == 0) {
    g.lines.push_back({count - 1, count, "<s1>"});
    g.lines.push_back({count, count + 1, "<s2>"});
  }
  return g;
}

std::vector<std::string> random_words(std::mt19937& rng, size_t max) {
  std::vector<std::string> out;
  const size_t n = static_cast<size_t>(rng() % (max + 1));
  for (size_t i = 0; i < n; ++i) out.push_back(slot_words()[rng() % slot_words().size()]);
  return out;
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

int places(const RandomGrammar& g, const std::string& slot) {
  int n = 0;
  for (const GrammarNetLine& l : g.lines) n += l.label == "<" + slot + ">" ? 1 : 0;
  return n;
}
bool uses(const RandomGrammar& g, const std::string& slot) { return places(g, slot) > 0; }

// A slot the grammar's lines use, or "" when it uses none.
std::string pick_slot(std::mt19937& rng, const RandomGrammar& g) {
  std::vector<std::string> used;
  for (const char* s : {"s1", "s2"})
    if (uses(g, s)) used.push_back(s);
  return used.empty() ? std::string() : used[rng() % used.size()];
}

// The triphone network keeps the grammar's sentences exactly when the
// updated slot stands at one place (new words share their nodes across the
// places of their slot) and the compile recorded contexts on both sides of
// it (it records none where an epsilon line leads to a slot).
bool exact_update(FsaNet& n, const RandomGrammar& g, const std::string& slot) {
  const uint64_t key = MurmurHash::MurmurHash64A(slot.data(), slot.size(), 0);
  auto l = n.leftBorderContexts.find(key);
  auto r = n.rightBorderContexts.find(key);
  bool epsilon = false;
  for (const GrammarNetLine& line : g.lines) epsilon = epsilon || line.label == "-";
  return n.fsaRes()->nodeCount > 0 && places(g, slot) == 1 && !epsilon &&
         l != n.leftBorderContexts.end() && !l->second.empty() &&
         r != n.rightBorderContexts.end() && !r->second.empty();
}

TEST_F(FsaUpdate, UpdateAcceptsWhatTheCompileOfTheUnionAccepts) {
  std::mt19937 rng(77);
  int checked = 0, exactChecked = 0;
  for (int round = 0; round < 60; ++round) {
    const RandomGrammar g = random_grammar(rng);
    std::vector<std::string> s1 = join({"a"}, random_words(rng, 3));
    std::vector<std::string> s2 = join({"b"}, random_words(rng, 3));
    const std::string first = pick_slot(rng, g);
    if (first.empty()) continue;
    const std::string second = first == "s1" ? "s2" : "s1";
    const std::vector<std::string> add1 = random_words(rng, 4);
    const std::vector<std::string> add2 = random_words(rng, 3);
    const int mode = round % 4;  // 0 plain, 1 reload before, 2 reload after, 3 reload between
    SCOPED_TRACE("round " + std::to_string(round) + " mode " + std::to_string(mode) + ":\n" +
                 g.text(s1, s2) + "\nadd to " + first + ": " + describe({add1}) + " then to " +
                 second + ": " + describe({add2}));

    std::unique_ptr<FsaNet> net = compiled(g.text(s1, s2));
    if (mode == 1) net = reloaded(*net);
    // The triphone network keeps the grammar's sentences exactly when the
    // updated slots stand at one place each (new words share their nodes
    // across the places of their slot) and the compile recorded contexts on
    // both sides of them (it records none where an epsilon line leads to a
    // slot).
    auto exact = [&](FsaNet& n, const std::string& slot) { return exact_update(n, g, slot); };
    const bool firstExact = exact(*net, first);
    ASSERT_EQ(0, update(*net, first, add1));
    (first == "s1" ? s1 : s2) = join(first == "s1" ? s1 : s2, add1);
    if (mode == 3) net = reloaded(*net);
    expect_counts(*net->fsaRes());
    std::unique_ptr<FsaNet> once = compiled(g.text(s1, s2));
    ASSERT_EQ(word_language(*once), word_language(*net)) << describe(word_language(*net));
    if (firstExact) {
      ASSERT_EQ("", differences(label_language(*once), label_language(*net)));
      ++exactChecked;
    }

    // A second update, of the other slot when the grammar uses it.
    const std::string target = uses(g, second) ? second : first;
    const bool secondExact = firstExact && exact(*net, target);
    ASSERT_EQ(0, update(*net, target, add2));
    (target == "s1" ? s1 : s2) = join(target == "s1" ? s1 : s2, add2);
    if (mode == 2) net = reloaded(*net);
    expect_counts(*net->fsaRes());
    std::unique_ptr<FsaNet> twice = compiled(g.text(s1, s2));
    ASSERT_EQ(word_language(*twice), word_language(*net)) << describe(word_language(*net));
    if (secondExact) {
      ASSERT_EQ("", differences(label_language(*twice), label_language(*net)));
      ++exactChecked;
    }
    ++checked;
  }
  EXPECT_GT(checked, 30);
  EXPECT_GT(exactChecked, 10);
}

}  // namespace

namespace {

std::string two_slot_grammar() {
  return GrammarTextWriter()
      .header()
      .net_block({{0, 1, "<s1>"}, {1, 2, "<s2>"}, {2, 3, "e"}})
      .slot("s1", {"a", "b"})
      .slot("s2", {"c", "d"})
      .slot("idle", {"f"})
      .text();
}

// Words of four phones or more join the slot's borders as the compile joins
// them: after the update every path of the triphone network, each arc as its
// triphone and label, is one of the grammar compiled with the added words,
// and the other way round (shared first or last two phones among the words;
// a word or a slot after the slot, or the end). Shorter words are padded to
// four phones with silences by the update and are not compared here.
TEST_F(FsaUpdate, LongWordsGetTheTriphonesOfTheCompile) {
  const std::vector<std::string> longWords = {"h", "i", "j", "l", "m"};
  std::mt19937 rng(2026);
  auto some = [&](size_t max) {
    std::vector<std::string> v;
    const size_t n = 1 + static_cast<size_t>(rng() % max);
    for (size_t i = 0; i < n; ++i) v.push_back(longWords[rng() % longWords.size()]);
    return v;
  };
  int checked = 0;
  for (int round = 0; round < 40; ++round) {
    const RandomGrammar g = random_grammar(rng);
    std::vector<std::string> s1 = some(2), s2 = some(2);
    const std::vector<std::string> add = some(3);
    const std::string slot = pick_slot(rng, g);
    if (slot.empty()) continue;
    SCOPED_TRACE("round " + std::to_string(round) + ":\n" + g.text(s1, s2) + "\nadd to " + slot +
                 ": " + describe({add}));
    std::unique_ptr<FsaNet> net = compiled(g.text(s1, s2));
    if (!exact_update(*net, g, slot)) continue;
    ASSERT_EQ(0, update(*net, slot, add));
    std::vector<std::string>& list = slot == "s1" ? s1 : s2;
    list = join(list, add);
    std::unique_ptr<FsaNet> once = compiled(g.text(s1, s2));
    const Language want = triphone_language(*once);
    ASSERT_FALSE(want.empty());
    ASSERT_EQ("", differences(want, triphone_language(*net)));
    ++checked;
  }
  EXPECT_GT(checked, 8);
}

TEST_F(FsaUpdate, Refusals) {
  // Each of "-", "<s>" and "</s>" is needed.
  for (int missing = 0; missing < 3; ++missing) {
    SCOPED_TRACE(missing);
    std::unique_ptr<LexiconFixture> lex =
        lexicon(word_list(missing != 0, missing != 1, missing != 2));
    std::unique_ptr<FsaNet> net = compiled(two_slot_grammar(), lex.get());
    ASSERT_EQ(0, net->set_ResParam("slot_name", "s1"));
    EXPECT_EQ(15308, net->updateRes("g;", 2));
  }
  std::unique_ptr<FsaNet> net = compiled(two_slot_grammar());
  const Language before = word_language(*net);
  // No slot chosen yet.
  EXPECT_EQ(15316, net->updateRes("g;", 2));
  // A slot block that no net line uses: the name is known, the place is not.
  EXPECT_EQ(15316, update(*net, "idle", {"g"}));
  EXPECT_EQ(before, word_language(*net));
  // A refused name leaves the chosen slot and its key as they were.
  ASSERT_EQ(0, net->set_ResParam("slot_name", "s2"));
  EXPECT_EQ(15114, net->set_ResParam("slot_name", "nowhere"));
  EXPECT_STREQ("s2", net->updateSlotName());
  EXPECT_EQ(MurmurHash::MurmurHash64A("s2", 2, 0), net->updateSlotKey());
  ASSERT_EQ(0, net->updateRes("g;", 2));
  EXPECT_EQ(1u, net->updateSlotIndex());
  EXPECT_EQ(word_language(*compiled(GrammarTextWriter()
                                        .header()
                                        .net_block({{0, 1, "<s1>"}, {1, 2, "<s2>"}, {2, 3, "e"}})
                                        .slot("s1", {"a", "b"})
                                        .slot("s2", {"c", "d", "g"})
                                        .slot("idle", {"f"})
                                        .text())),
            word_language(*net));
}

// Arcs of the compact word net that carry `wordId`.
size_t arcs_with(FsaNet& net, int32_t wordId) {
  size_t n = 0;
  for (const WordNetNodeMin& node : net.fsaRes()->wordNet)
    for (const WordNetArcMin& a : node) n += a.wordId == wordId ? 1 : 0;
  return n;
}

TEST_F(FsaUpdate, DuplicatesAndEmptyUpdates) {
  std::unique_ptr<FsaNet> net = compiled(two_slot_grammar());
  const Language before = word_language(*net);
  // Words the slot has, and no words at all, change nothing.
  EXPECT_EQ(0, update(*net, "s1", {"a", "b", "a"}));
  EXPECT_EQ(before, word_language(*net));
  EXPECT_EQ(0, update(*net, "s1", {}));
  EXPECT_EQ(before, word_language(*net));
  for (const WordNetNodeMin& node : net->fsaRes()->wordNet)
    for (const WordNetArcMin& a : node) EXPECT_EQ(0, a.weight);
  // A new word written twice, in one statement and in two, is added once.
  const int32_t g = lex_->words->get("g", 1);
  const std::string text = "g|g;g;";
  ASSERT_EQ(0, net->updateRes(text.data(), static_cast<int>(text.size())));
  EXPECT_EQ(1u, arcs_with(*net, g));
  EXPECT_EQ(0, net->updateRes(text.data(), static_cast<int>(text.size())));
  EXPECT_EQ(1u, arcs_with(*net, g));
}

TEST_F(FsaUpdate, EveryPlaceOfTheSlotTakesTheWord) {
  // s1 stands at two places; a word of two pieces becomes one chain per place.
  std::unique_ptr<FsaNet> net = compiled(
      GrammarTextWriter()
          .header()
          .net_block({{0, 1, "<s1>"}, {1, 2, "e"}, {0, 3, "f"}, {3, 4, "<s1>"}, {4, 5, "b"}})
          .slot("s1", {"a"})
          .text());
  ASSERT_EQ(0, update(*net, "s1", {kG4 + kG1}));
  const int32_t g4 = lex_->words->get(kG4.data(), kG4.size());
  const int32_t g1 = lex_->words->get(kG1.data(), kG1.size());
  const int32_t e = lex_->words->get("e", 1), f = lex_->words->get("f", 1);
  const int32_t b = lex_->words->get("b", 1), end = lex_->words->get("</s>", 4);
  auto t = [](int32_t id, int slot) { return std::to_string(id) + "/" + std::to_string(slot); };
  const Language lang = word_language(*net);
  EXPECT_EQ(1u, lang.count({t(g4, 0), t(g1, 0), t(e, 255), t(end, 255)}));
  EXPECT_EQ(1u, lang.count({t(f, 255), t(g4, 0), t(g1, 0), t(b, 255), t(end, 255)}));
  EXPECT_EQ(4u, lang.size());
}

}  // namespace

namespace {

using fsabin_sample::packed;

// Hand-built triphone networks for the working-network operations.
class WorkNet : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    lex_ = make_lexicon(fsabin_sample::kTriphones, fsabin_sample::kWords, &err);
    ASSERT_TRUE(lex_ != nullptr) << err;
    net_.setRes(lex_->words.get(), lex_->triphones.get(), nullptr);
  }
  // Nodes with arcs {weight, target, triphone, label}, then a spare.
  struct A {
    int16_t w;
    uint32_t to, tri, label;
    bool operator==(const A& b) const {
      return w == b.w && to == b.to && tri == b.tri && label == b.label;
    }
  };
  void build(const std::vector<std::vector<A>>& nodes) {
    FsaRes& r = *net_.fsaRes();
    for (const auto& arcs : nodes) {
      tagFsaTriphoneNetNode n;
      tagFsaTriphoneNetArc* last = nullptr;
      for (const A& a : arcs) {
        tagFsaTriphoneNetArc* x = r.newArc();
        x->weight = a.w;
        x->packed = packed(a.to, a.tri, a.label);
        (last == nullptr ? n.arcs : last->next) = x;
        last = x;
        n.setArcCount(n.arcCount() + 1);
      }
      r.nodes.push_back(n);
    }
    r.nodes.emplace_back();
    r.nodeCount = static_cast<int32_t>(nodes.size());
  }
  // Transform, `passes` folding passes, compaction and write-back.
  void fold(int passes) {
    FixElementMemPool<TriphoneArcMerge> pool(512, 1, 1);
    std::vector<TriphoneNodeMerge> work;
    net_.transform_triphone_net(work, &pool);
    for (int i = 0; i < passes; ++i) {
      net_.merge_triphone_net(work);
      // In-arc lists as the update rebuilds them between passes.
      for (TriphoneNodeMerge& n : work) n.inArcs = nullptr;
      for (TriphoneNodeMerge& n : work)
        if (n.removed == 0)
          for (TriphoneArcMerge* a = n.outArcs; a != nullptr; a = a->nextOut) {
            a->nextIn = work[static_cast<size_t>(a->to())].inArcs;
            work[static_cast<size_t>(a->to())].inArcs = a;
          }
    }
    net_.clean_net(work);
    net_.clean_triphone_net(work);
    EXPECT_EQ(nullptr, net_.fsaRes()->workSigPool);
  }
  std::vector<std::vector<A>> arcs() {
    std::vector<std::vector<A>> out;
    for (const tagFsaTriphoneNetNode& n : net_.fsaRes()->nodes) {
      out.emplace_back();
      for (const tagFsaTriphoneNetArc* a = n.arcs; a != nullptr; a = a->next)
        out.back().push_back({a->weight, static_cast<uint32_t>(a->to()),
                              static_cast<uint32_t>(a->triphone()),
                              static_cast<uint32_t>(a->label())});
      EXPECT_EQ(static_cast<int32_t>(out.back().size()), n.arcCount());
      EXPECT_FALSE(n.removed);
    }
    return out;
  }
  std::unique_ptr<LexiconFixture> lex_;
  FsaNet net_;
};

TEST_F(WorkNet, TransformAndWriteBackKeepTheNetwork) {
  fsabin_sample::fill(&net_);
  const std::vector<std::vector<A>> before = arcs();
  fold(0);
  EXPECT_EQ(before, arcs());
  EXPECT_EQ(5, net_.fsaRes()->nodeCount);
}

TEST_F(WorkNet, NodesWithEqualOutArcsFold) {
  // 1 and 2 leave the same way; 0 reaches both by equal arcs and keeps one.
  build({{{0, 1, 5, 1}, {0, 2, 5, 1}}, {{7, 3, 6, 2}}, {{7, 3, 6, 2}}, {}});
  // Border contexts at the folded node move to the node that took it in.
  net_.leftBorderContexts[9] = {{2, 1, 1, 0, 0}};
  net_.rightBorderContexts[9] = {{3, 1, 1, 0, 0}};
  fold(1);
  const std::vector<std::vector<A>> expect = {{{0, 1, 5, 1}}, {{7, 2, 6, 2}}, {}, {}};
  EXPECT_EQ(expect, arcs());
  EXPECT_EQ(3, net_.fsaRes()->nodeCount);
  EXPECT_EQ(1, net_.leftBorderContexts[9].begin()->node);
  EXPECT_EQ(2, net_.rightBorderContexts[9].begin()->node);
}

TEST_F(WorkNet, StartNodesAndCrossedArcsDoNotFold) {
  // 2 has no in-arcs (a start); 3 and 4 have equal signature keys but their
  // arcs cross (t1 -> 5, t2 -> 6 against t1 -> 6, t2 -> 5).
  build({{{0, 1, 9, 0}, {0, 3, 8, 0}, {0, 4, 7, 0}},
         {{7, 5, 6, 2}},
         {{7, 5, 6, 2}},
         {{0, 5, 1, 0}, {0, 6, 2, 0}},
         {{0, 6, 1, 0}, {0, 5, 2, 0}},
         {},
         {}});
  const std::vector<std::vector<A>> before = arcs();
  fold(3);
  EXPECT_EQ(before, arcs());
  EXPECT_EQ(7, net_.fsaRes()->nodeCount);
}

}  // namespace

namespace {

TEST_F(WorkNet, CtcKeepsArcsIntoBlankNodesApart) {
  const int32_t blank = net_.blankTriphoneId();
  ASSERT_GE(blank, 0);
  build({{}, {}});
  for (bool ctc : {false, true}) {
    SCOPED_TRACE(ctc);
    FsaCompileOptions options;
    options.isCtc = ctc;
    net_.setCompileOptions(options);
    FixElementMemPool<TriphoneArcMerge> pool(512, 1, 1);
    std::vector<TriphoneNodeMerge> work;
    net_.transform_triphone_net(work, &pool);
    // An arc the update made from node 0 to a new node n, whose only way on
    // is the blank unit.
    int n = -1;
    net_.add_outarc_for_a_node(0, n, 2, 3, 4, 0, work, &pool, 20);
    ASSERT_EQ(2, n);
    TriphoneArcMerge* b = pool.Malloc();
    b->reset();
    tagFsaTriphoneNetArc packedArc;
    packedArc.set(1, blank, 0);
    b->packed = packedArc.packed;
    b->flag = 1;
    b->source = n;
    work[static_cast<size_t>(n)].outArcs = b;
    work[static_cast<size_t>(n)].setArcCount(1);
    int to = -1;
    net_.add_outarc_for_a_node(0, to, 2, 3, 4, 0, work, &pool, 20);
    EXPECT_EQ(ctc ? 3 : 2, to);  // with CTC a new node and a parallel arc
    EXPECT_EQ(ctc ? 2 : 1, work[0].arcCount());
    // Joining two nodes has no such exception: the arc into n is found.
    net_.add_arc_between_two_node(0, 2, 2, 3, 4, 0, work, &pool, 20);
    EXPECT_EQ(ctc ? 2 : 1, work[0].arcCount());
    delete net_.fsaRes()->workSigPool;
    net_.fsaRes()->workSigPool = nullptr;
    net_.fsaRes()->nodeCount = 2;
  }
}

}  // namespace

namespace {

// Every triphone over sil, aa, bb, cc, dd.
std::string full_triphones() {
  const char* p[] = {"sil", "aa", "bb", "cc", "dd"};
  std::string t = "-\nsil\naa\nbb\ncc\ndd\nblank\n";
  for (const char* l : p)
    for (const char* c : p)
      for (const char* r : p) t += std::string(l) + "-" + c + "+" + r + "\n";
  return t;
}

TEST(FsaUpdateWeights, LevelsBecomeArcWeights) {
  std::string err;
  std::unique_ptr<LexiconFixture> lex =
      make_lexicon(full_triphones(), "-\n<s>\n</s>\nw aa bb cc dd\nv aa bb cc dd\n", &err);
  ASSERT_TRUE(lex != nullptr) << err;
  const int16_t sil = static_cast<int16_t>(lex->triphones->get_phone("sil"));
  const int16_t aa = static_cast<int16_t>(lex->triphones->get_phone("aa"));
  const int16_t bb = static_cast<int16_t>(lex->triphones->get_phone("bb"));
  const int16_t cc = static_cast<int16_t>(lex->triphones->get_phone("cc"));
  const int16_t dd = static_cast<int16_t>(lex->triphones->get_phone("dd"));
  const int32_t eps = lex->words->get("-", 1);
  const int32_t w = lex->words->get("w", 1);
  for (int level : {0, 2}) {
    SCOPED_TRACE(level);
    FsaNet net;
    net.setRes(lex->words.get(), lex->triphones.get(), nullptr);
    const uint64_t key = MurmurHash::MurmurHash64A("s", 1, 0);
    net.wordHashTable[key];
    ASSERT_EQ(0, net.set_ResParam("slot_name", "s"));
    // Node 0 stands before the slot (after a silence), node 1 after it
    // (after bb, with a silence to come); neither has arcs yet.
    FsaRes& r = *net.fsaRes();
    r.nodes.resize(3);
    r.nodeCount = 2;
    net.leftBorderContexts[key].insert({0, sil, sil, eps, eps});
    net.rightBorderContexts[key].insert({1, bb, sil, eps, eps});
    FixElementMemPool<TriphoneArcMerge> pool(512, 1, 1);
    std::vector<TriphoneNodeMerge> work;
    net.transform_triphone_net(work, &pool);
    FsaNet::UpdateRecords entries, exits;
    // The word's label on its last phone only.
    const std::vector<std::vector<PhoneInfo>> prons = {{{aa, 0}, {bb, 0}, {cc, 0}, {dd, w}}};
    net.insert_to_curslot_triphone_net(entries, exits, work, &pool, prons, eps,
                                       level == 0 ? 0 : 1000);
    net.insert_slot_to_triphone_net(entries, exits, work, &pool);
    ASSERT_EQ(1u, entries.size());
    ASSERT_EQ(1u, exits.size());
    const int32_t exitNode = static_cast<int32_t>(exits.begin()->second.node);
    int checked = 0;
    for (size_t i = 0; i < work.size(); ++i) {
      for (const TriphoneArcMerge* x = work[i].outArcs; x != nullptr; x = x->nextOut) {
        if (x->triphone() == net.silTriphoneId()) continue;
        ++checked;
        // The label sits on the arc whose right context is the labelled phone.
        const bool intoExit = x->to() == exitNode;
        EXPECT_EQ(intoExit ? w : eps, x->label());
        // The level weight goes with the arcs of the labelled phone, which
        // leave the exit node.
        const bool fromExit = static_cast<int32_t>(i) == exitNode;
        EXPECT_EQ(level != 0 && fromExit ? 1280 - 1000 : 1280, x->weight) << i;
      }
    }
    EXPECT_GE(checked, 4);
    delete r.workSigPool;
    r.workSigPool = nullptr;
  }
}

}  // namespace
