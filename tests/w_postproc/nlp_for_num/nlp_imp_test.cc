// The number grammar matcher: the fixture grammars, the text lattice, the
// composition with the grammar network, and the spans, ranking and merge of
// readings.
#include "postproc/nlp_imp.h"

#include <gtest/gtest.h>

#include <functional>

#include "nlp_match.h"
#include "nlp_test_util.h"

namespace {

using nlptest::Match;
using nlptest::Show;

TEST(NlpImp, FixtureGrammars) {
  struct Case {
    const char* fixture;
    int language;
    const char* text;
    const char* spans;
  };
  const Case cases[] = {
      {"english.txt", 1, "-two-hundred-dogs-", "1 12 NumStrEng two-hundred"},
      {"english.txt", 1, "-one-", "1 4 NumStrEng one"},
      {"english.txt", 1, "-a-hundred-and-five-cats-", "1 19 NumStrEng a-hundred-and-five"},
      {"english.txt", 1, "-twenty-dogs-and-three-cats-",
       "1 7 NumStrEng twenty | 17 22 NumStrEng three"},
      {"english.txt", 1, "-a-dog-", ""},    // "a" alone is no number
      {"english.txt", 1, "-tent-", ""},     // "ten" inside a word
      {"english.txt", 1, "-two-dogs", ""},  // not accepted as a whole
      {"chinese.txt", 0, "我有三百个苹果", "2 4 NumStr 三百"},
      {"chinese.txt", 0, "我有三百个苹果三两", "2 4 NumStr 三百 | 7 9 NumStr 三两"},
      {"chinese.txt", 0, "两百零五", "0 4 NumStr 两百零五"},
      {"chinese.txt", 0, "没有数", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<nlptest::Grammar> g = nlptest::Load(nlptest::Fixture(c.fixture));
    const nlptest::Run r = Match(g->res, c.text, c.language);
    EXPECT_EQ(r.set, 0);
    EXPECT_EQ(r.parse, 0);
    EXPECT_EQ(Show(r.spans, c.language), c.spans);
  }
  // Chinese span texts are GBK.
  std::unique_ptr<nlptest::Grammar> zh = nlptest::Load(nlptest::Fixture("chinese.txt"));
  const nlptest::Run r = Match(zh->res, "我有三百个苹果", 0);
  ASSERT_EQ(r.spans.size(), 1u);
  EXPECT_EQ(r.spans[0].text, utf8gbk("三百"));
  EXPECT_EQ(r.spans[0].label, "NumStr");
}

// --- Text lattice ---------------------------------------------------------------

// "c>to" for the character arc, then "LABEL>to" for each word arc, per node.
std::string Arcs(const NlpLattice& lat, int node) {
  std::string out;
  for (const tagSemanticArc* a = lat.node(node).arcs; a != nullptr; a = a->next) {
    if (!out.empty()) out += " ";
    if (a == lat.node(node).arcs) {
      out += static_cast<char>(a->id & 0x7F);
    } else {
      for (const uint16_t* u = a->label; *u != 0; ++u) out += static_cast<char>(*u);
    }
    out += ">" + std::to_string(a->to);
  }
  return out;
}

TEST(NlpImp, TextLimits) {
  std::unique_ptr<nlptest::Grammar> g = nlptest::Load(nlptest::Fixture("chinese.txt"));
  struct Case {
    int language;
    int units;
    int rc;
  };
  for (const Case& c : {Case{0, 99, 0}, Case{0, 100, -1}, Case{6, 99, 0}, Case{6, 100, -1},
                        Case{1, 255, 0}, Case{1, 256, -1}, Case{11, 256, -1}}) {
    SCOPED_TRACE(std::to_string(c.language) + " " + std::to_string(c.units));
    std::vector<uint16_t> text(static_cast<size_t>(c.units), 'x');
    text.push_back(0);
    nlp_kernal m;
    testing::internal::CaptureStderr();
    EXPECT_EQ(m.GPSetText(text.data(), c.language), c.rc);
    const std::string log = testing::internal::GetCapturedStderr();
    if (c.rc == 0) {
      EXPECT_EQ(m.match().lattice.node_count(), c.units + 1);
      EXPECT_EQ(m.GParseText(text.data(), &g->res, c.language), 0);
    } else {
      EXPECT_NE(log.find("err,num normalize avoid, sentence too long Error: ret = -1"),
                std::string::npos);
      EXPECT_EQ(m.GParseText(text.data(), &g->res, c.language), -1);
    }
  }
  // An empty text: one node without arcs, no spans.
  nlp_kernal m;
  const uint16_t empty[1] = {0};
  ASSERT_EQ(m.GPSetText(empty, 1), 0);
  EXPECT_EQ(m.match().lattice.node_count(), 1);
  EXPECT_EQ(m.match().lattice.node(0).arc_count, 0);
  EXPECT_EQ(m.GParseText(empty, &g->res, 1), 0);
  std::vector<SemanticOut> out(1);
  m.GPGetResult(&out);
  EXPECT_TRUE(out.empty());
}

TEST(NlpImp, WordArcs) {
  // Label ids follow the names: X < Y < Z.
  const char kDicts[] = R"(dict one mode=1
ab X
abc X
b Y
dict two mode=2
ab X Z
state s
final s
)";
  std::unique_ptr<nlptest::Grammar> g = nlptest::Load(kDicts);
  const std::vector<uint16_t> text = nlptest::Units("abcd");
  nlp_kernal m;
  ASSERT_EQ(m.GPSetText(text.data(), 1), 0);
  ASSERT_EQ(m.GParseText(text.data(), &g->res, 1), 0);
  const NlpLattice& lat = m.match().lattice;
  // The same word with the same label in two dictionaries: one arc; with
  // two labels: two arcs; a word and its prefix: arcs to both ends.
  EXPECT_EQ(Arcs(lat, 0), "a>1 X>2 X>3 Z>2");
  EXPECT_EQ(Arcs(lat, 1), "b>2 Y>2");
  EXPECT_EQ(Arcs(lat, 2), "c>3");  // the root has no child for 'c'
  EXPECT_EQ(Arcs(lat, 3), "d>4");
  EXPECT_EQ(lat.node(0).arc_count, 4);
  EXPECT_EQ(lat.node(4).arc_count, 0);
}

TEST(NlpImp, ArcOrderAfterSort) {
  NlpLattice lat;
  const uint16_t text[] = {'x', 0};
  lat.Build(text, 1);
  auto add = [&](uint32_t id, char16_t name) {
    tagSemanticArc* a = lat.NewArc();
    a->id = id;
    a->from = 0;
    a->to = 1;
    a->label[0] = name;
    return NlpLattice::CheckAdd(&lat.node(0), a);
  };
  EXPECT_TRUE(add(9, 'p'));
  EXPECT_TRUE(add(5, 'q'));
  EXPECT_TRUE(add(5, 'r'));
  EXPECT_FALSE(add(9, 'p'));  // the same label to the same node again
  ASSERT_EQ(lat.node(0).arc_count, 4);
  NlpLattice::SortOneNode(&lat.node(0));
  EXPECT_EQ(Arcs(lat, 0), "x>1 q>1 r>1 p>1");
}

// Label names are taken up to 127 bytes: 63 units whole, a longer one cut
// (and then no longer found in the label dictionary: its word arc meets no
// grammar arc).
TEST(NlpImp, LongLabelNames) {
  const std::string l63(63, 'L');
  const std::string l70 = std::string(63, 'M') + "中" + std::string(6, 'M');
  const std::string grammar = "dict d mode=1\nab " + l63 + "\ncd " + l70 +
                              "\nstate s\nstate e\nfinal e\n"
                              "arc s e label " +
                              l63 + " open\narc s e label " + l70 +
                              " open\narc e e any close Out\n";
  std::unique_ptr<nlptest::Grammar> g = nlptest::Load(grammar);
  for (const char* text : {"abx", "cdx"}) {
    const std::vector<uint16_t> units = nlptest::Units(text);
    nlp_kernal m;
    ASSERT_EQ(m.GPSetText(units.data(), 1), 0);
    ASSERT_EQ(m.GParseText(units.data(), &g->res, 1), 0);
    const tagSemanticArc* word = m.match().lattice.node(0).arcs->next;
    ASSERT_NE(word, nullptr);
    std::vector<SemanticOut> out;
    m.GPGetResult(&out);
    if (text[0] == 'a') {
      EXPECT_EQ(std::u16string(word->label, word->label + 64), std::u16string(63, u'L') + u'\0');
      EXPECT_NE(word->id, 0u);
      EXPECT_EQ(Show(out, 1), "2 3 Out x");
    } else {
      // 127 bytes: unit 63 keeps the low byte of U+4E2D only.
      EXPECT_EQ(std::u16string(word->label, word->label + 65),
                std::u16string(63, u'M') + u'\x2D' + u'\0');
      EXPECT_EQ(word->id, 0u);
      EXPECT_EQ(Show(out, 1), "");
    }
  }
}

// --- Composition ---------------------------------------------------------------

TEST(NlpImp, CompositionTable) {
  struct Case {
    const char* what;
    const char* grammar;
    const char* text;
    const char* spans;
  };
  const Case cases[] = {
      {"an excluding filler does not consume its character",
       "state s\nstate i\nstate e\nfinal e\narc s i eps open\narc i i except -\n"
       "arc i e eps close L\n",
       "ab", "0 2 L ab"},
      {"... and consumes every other one",
       "state s\nstate i\nstate e\nfinal e\narc s i eps open\narc i i except -\n"
       "arc i e eps close L\n",
       "a-b", ""},
      {"a filler never consumes a word arc",
       "dict d mode=1\nab W\nstate s\nstate i\nstate e\nfinal e\narc s i eps open\n"
       "arc i e any close F\n",
       "ab", ""},
      {"... but a character",
       "dict d mode=1\nab W\nstate s\nstate i\nstate e\nfinal e\narc s i eps open\n"
       "arc i e any close F\n",
       "a", "0 1 F a"},
      {"a label arc consumes a word arc",
       "dict d mode=1\nab W\nstate s\nstate i\nstate e\nfinal e\narc s i eps open\n"
       "arc i e label W close F\n",
       "ab", "0 2 F ab"},
      {"a character label arc consumes the character arc",
       "dict d mode=1\nab W\nstate s\nstate i\nstate e\nfinal e\narc s i eps open\n"
       "arc i e char a close F\n",
       "a", "0 1 F a"},
      {"a text not accepted as a whole gives nothing",
       "state s\nstate e\nstate f\nfinal f\narc s e char a open\narc e f eps close X\n", "ab", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<nlptest::Grammar> g = nlptest::Load(c.grammar);
    const nlptest::Run r = Match(g->res, c.text, 1);
    EXPECT_EQ(r.parse, 0);
    EXPECT_EQ(Show(r.spans, 1), c.spans);
  }
}

// Two label arcs of one id both meet every lattice arc of that id: four
// readings of "ab" (words "a" and "ab", each through either arc).
TEST(NlpImp, EqualLabelIdsMeetEveryArc) {
  std::unique_ptr<nlptest::Grammar> g = nlptest::Load(
      "dict d mode=1\na W\nab W\nstate s\nstate i\nstate x\nstate y\nstate e\nfinal e\n"
      "arc s i eps open\narc i x label W w=1\narc i y label W w=2\n"
      "arc x e eps close A\narc y e eps close B\narc e e any\n");
  const std::vector<uint16_t> text = nlptest::Units("ab");
  nlp_kernal m;
  ASSERT_EQ(m.GPSetText(text.data(), 1), 0);
  ASSERT_EQ(m.GParseText(text.data(), &g->res, 1), 0);
  EXPECT_EQ(m.match().ranked.size(), 4u);
  std::vector<SemanticOut> out;
  m.GPGetResult(&out);
  EXPECT_EQ(Show(out, 1), "0 2 B ab");  // the higher score, then the larger coverage
}

TEST(NlpImp, StateCapFailsTheParse) {
  // 500 states joined by epsilon arcs, each keeping its state over any
  // character: 500 composed states per position.
  std::string grammar;
  for (int i = 0; i < 500; ++i) grammar += "state s" + std::to_string(i) + "\n";
  grammar += "final s499\narc s0 s0 any\n";
  for (int i = 0; i < 499; ++i)
    grammar += "arc s" + std::to_string(i) + " s" + std::to_string(i + 1) +
               (i == 0 ? " eps open\narc s" : " eps\narc s") + std::to_string(i + 1) + " s" +
               std::to_string(i + 1) + " any close X\n";
  std::unique_ptr<nlptest::Grammar> g = nlptest::Load(grammar);
  const std::vector<uint16_t> shorter = nlptest::Units("a");
  nlp_kernal ok;
  ASSERT_EQ(ok.GPSetText(shorter.data(), 1), 0);
  EXPECT_EQ(ok.GParseText(shorter.data(), &g->res, 1), 0);
  EXPECT_EQ(ok.stats().composed_states, 500 * 2);
  std::vector<SemanticOut> out;
  ok.GPGetResult(&out);
  EXPECT_EQ(Show(out, 1), "0 1 X a");

  const std::vector<uint16_t> text = nlptest::Units(std::string(255, 'a'));
  nlp_kernal m;
  ASSERT_EQ(m.GPSetText(text.data(), 1), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(m.GParseText(text.data(), &g->res, 1), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("err, compose err Error: ret = -1"),
            std::string::npos);
  EXPECT_GE(m.stats().composed_states, 100000);
  m.GPGetResult(&out);
  EXPECT_TRUE(out.empty());
}

// The trimmed network keeps no arc into a state that cannot reach a final
// state, and numbers its nodes in breadth-first order from node 0.
TEST(NlpImp, TrimmedNetwork) {
  std::unique_ptr<nlptest::Grammar> g = nlptest::Load(
      "state s\nstate i\nstate dead\nstate j\nfinal s\narc s s any\narc s i eps open\n"
      "arc i dead char a\narc dead dead any\narc i j char b\narc j s eps close L\n"
      "arc i j label Never\n");
  const std::vector<uint16_t> text = nlptest::Units("abab");
  nlp_kernal m;
  ASSERT_EQ(m.GPSetText(text.data(), 1), 0);
  ASSERT_EQ(m.GParseText(text.data(), &g->res, 1), 0);
  const NlpTrimmedNet& t = m.match().trimmed;
  const int32_t n = t.node_count();
  EXPECT_LT(n, m.match().composed.states_made);
  // Co-accessible by a plain backward fixpoint over the trimmed arcs.
  std::vector<bool> reaches(static_cast<size_t>(n), false);
  for (int32_t f : t.finals) reaches[f] = true;
  for (bool changed = true; changed;) {
    changed = false;
    for (const NlpArc& a : t.arcs)
      if (reaches[a.dst] && !reaches[a.src]) reaches[a.src] = changed = true;
  }
  for (int32_t u = 0; u < n; ++u) EXPECT_TRUE(reaches[u]) << u;
  // Breadth-first numbering: destinations first met in order 1, 2, 3, ...
  int32_t next = 1;
  std::vector<bool> seen(static_cast<size_t>(n), false);
  seen[0] = true;
  for (int32_t u = 0; u < n; ++u)
    for (int32_t a = t.arc_begin[u]; a < t.arc_begin[u + 1]; ++a) {
      EXPECT_EQ(t.arcs[a].src, u);
      if (!seen[t.arcs[a].dst]) {
        EXPECT_EQ(t.arcs[a].dst, next++);
        seen[t.arcs[a].dst] = true;
      }
    }
  EXPECT_EQ(next, n);
  std::vector<SemanticOut> out;
  m.GPGetResult(&out);
  EXPECT_EQ(Show(out, 1), "1 2 L b | 3 4 L b");
}

// --- Spans, ranking, merge ------------------------------------------------------

NlpArc Ev(char kind, int32_t position, int32_t label = 0) {
  NlpArc a = NlpArc();
  a.kind = kind == 'o' ? kNlpOutOpen : kind == 'c' ? kNlpOutClose : kNlpOutNone;
  a.position = position;
  a.out_label = label;
  return a;
}

std::string Spans(const std::vector<SemanticSeq>& spans) {
  std::string out;
  for (const SemanticSeq& s : spans)
    out += "(" + std::to_string(s.begin) + "," + std::to_string(s.end) + "," +
           std::to_string(s.label) + ")";
  return out;
}

TEST(NlpImp, SpansOfOnePath) {
  struct Case {
    const char* what;
    std::vector<NlpArc> path;
    const char* spans;
  };
  const std::vector<Case> cases = {
      {"nested: only the outer",
       {Ev('o', 2), Ev('o', 2), Ev('c', 4, 20), Ev('c', 6, 10)},
       "(2,6,10)"},
      {"side by side: both in order",
       {Ev('o', 0), Ev('c', 3, 10), Ev('-', 4), Ev('o', 5), Ev('c', 8, 20)},
       "(0,3,10)(5,8,20)"},
      {"P, Q nested in P, R",
       {Ev('o', 0), Ev('o', 0), Ev('c', 1, 30), Ev('c', 2, 10), Ev('o', 3), Ev('c', 5, 20)},
       "(0,2,10)(3,5,20)"},
      {"an empty last span, once",
       {Ev('o', 1), Ev('c', 2, 10), Ev('o', 3), Ev('c', 3, 20)},
       "(1,2,10)(3,3,20)"},
      {"a close without label pops",
       {Ev('o', 0), Ev('o', 1), Ev('c', 2, 10), Ev('c', 3, 0)},
       "(1,2,10)"},
      {"a close on an empty stack", {Ev('c', 1, 10), Ev('o', 1), Ev('c', 2, 20)}, "(1,2,20)"},
      {"no close", {Ev('o', 1), Ev('-', 2)}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<const NlpArc*> path;
    for (const NlpArc& a : c.path) path.push_back(&a);
    std::vector<SemanticSeq> spans;
    get_semantic_seq(path, &spans);
    EXPECT_EQ(Spans(spans), c.spans);
  }
}

NlpCandidate Cand(int64_t score, std::vector<SemanticSeq> spans) {
  NlpCandidate c;
  c.score = score;
  c.spans = std::move(spans);
  return c;
}

TEST(NlpImp, RankingKeys) {
  struct Case {
    const char* what;
    NlpCandidate better, worse;
  };
  const Case cases[] = {
      {"higher score", Cand(10, {{5, 6, 2}}), Cand(7, {{0, 9, 2}})},
      {"earlier first span", Cand(0, {{1, 2, 2}}), Cand(0, {{2, 9, 2}})},
      {"larger coverage", Cand(0, {{1, 2, 2}, {6, 8, 2}}), Cand(0, {{1, 7, 2}})},
      {"fewer spans", Cand(0, {{1, 8, 2}}), Cand(0, {{1, 2, 2}, {3, 8, 2}})},
      {"smaller label sum", Cand(0, {{1, 3, 2}, {4, 8, 4}}), Cand(0, {{1, 2, 8}, {4, 8, 2}})},
      {"then the longer span", Cand(0, {{1, 3, 2}, {4, 8, 2}}), Cand(0, {{1, 2, 2}, {4, 8, 2}})},
      {"then the earlier span", Cand(0, {{1, 2, 2}, {4, 8, 2}}), Cand(0, {{1, 2, 2}, {5, 8, 2}})},
      {"then the labels", Cand(0, {{1, 2, 2}, {4, 8, 6}}), Cand(0, {{1, 2, 6}, {4, 8, 2}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(sort_by_begin_and_length(c.better, c.worse));
    EXPECT_FALSE(sort_by_begin_and_length(c.worse, c.better));
    EXPECT_FALSE(sort_by_begin_and_length(c.better, c.better));
  }
}

TEST(NlpImp, MergeOfRankedReadings) {
  struct Case {
    const char* what;
    std::vector<NlpCandidate> ranked;
    const char* results;
  };
  const std::vector<Case> cases = {
      {"the same first span: the better reading only",
       {Cand(10, {{2, 5, 2}}), Cand(7, {{2, 5, 6}, {7, 9, 6}})},
       "(2,5,2)"},
      {"touching at or after the last end: appended",
       {Cand(0, {{2, 4, 2}}), Cand(0, {{4, 6, 2}})},
       "(2,4,2)(4,6,2)"},
      {"touching a result from before: dropped",
       {Cand(0, {{2, 4, 2}}), Cand(0, {{1, 2, 2}, {6, 8, 2}})},
       "(2,4,2)"},
      {"before and after the results: appended as they are",
       {Cand(0, {{2, 4, 2}}), Cand(0, {{0, 1, 2}, {6, 9, 2}})},
       "(2,4,2)(0,1,2)(6,9,2)"},
      {"wholly before the best: in front, spans reversed",
       {Cand(0, {{6, 9, 2}}), Cand(0, {{0, 1, 2}, {2, 4, 2}})},
       "(2,4,2)(0,1,2)(6,9,2)"},
      {"a span sharing a character with a result: dropped",
       {Cand(0, {{2, 4, 2}}), Cand(0, {{0, 1, 2}, {6, 9, 2}}), Cand(0, {{5, 8, 2}}),
        Cand(0, {{0, 1, 2}, {3, 4, 2}})},
       "(2,4,2)(0,1,2)(6,9,2)"},
      {"nothing ranked", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Spans(MergeReadings(c.ranked)), c.results);
  }
}

}  // namespace
