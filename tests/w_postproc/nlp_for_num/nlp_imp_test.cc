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

// Tests the number matcher from whole grammars down to its single steps. A grammar text is written
// and loaded by nlptest::Load, then a matcher runs GPSetText, GParseText and GPGetResult in that
// order. The middle tests look into the lattice, the counters and the trimmed network that the
// matcher still holds after a parse. The last ones skip parsing and call get_semantic_seq,
// sort_by_begin_and_length and MergeReadings on hand-built arcs and readings. Span ends are
// exclusive: "1 12" covers the eleven characters of "two-hundred".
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
  // The table compares after Show has converted to UTF-8; this compares the raw bytes, so a text
  // handed out in UTF-8 would fail here.
  const nlptest::Run r = Match(zh->res, "我有三百个苹果", 0);
  ASSERT_EQ(r.spans.size(), 1u);
  EXPECT_EQ(r.spans[0].text, utf8gbk("三百"));
  EXPECT_EQ(r.spans[0].label, "NumStr");
}

// --- Text lattice ---------------------------------------------------------------

// Per node: "c>to" for the character arc, then "LABEL>to" for each word arc
// ("LABEL?>to" when its label is not in the label dictionary); nodes joined
// by " | ", the last node (no arcs) included.
std::string Lattice(const NlpLattice& lat) {
  std::string out;
  for (int node = 0; node < lat.node_count(); ++node) {
    if (node > 0) out += " |";
    for (const tagSemanticArc* a = lat.node(node).arcs; a != nullptr; a = a->next) {
      out += " ";
      // The list head is taken as the character arc, so this format relies on word arcs being
      // linked behind it. The mask keeps the ASCII part of the id: one ending in 0x61 prints as
      // "a".
      if (a == lat.node(node).arcs) {
        out += static_cast<char>(a->id & 0x7F);
      } else {
        uint16_t name[kNlpLabelUnits + 1];
        LabelUnits(*a, name);
        for (const uint16_t* u = name; *u != 0; ++u) out += static_cast<char>(*u & 0x7F);
        if (a->id == 0) out += "?";
      }
      out += ">" + std::to_string(a->to);
    }
  }
  // Every non-empty result starts with a blank, which is dropped. The empty case, such as a single
  // node without arcs, must be kept apart because substr(1) throws on an empty string.
  return out.empty() ? out : out.substr(1);
}

struct Parsed {
  int set = 0;
  int parse = 0;
  std::string log;
  std::vector<SemanticOut> spans;
};

// Unlike nlptest::Match, this calls GParseText even after GPSetText has refused the text, so that
// the parse's own refusal and log line can be checked. The matcher stays with the caller, who can
// inspect its state afterwards. The text must end in a zero unit, as only its pointer is passed
// on.
Parsed Parse(nlp_kernal* m, const nlp_res& res, const std::vector<uint16_t>& text, int language) {
  Parsed p;
  testing::internal::CaptureStderr();
  p.set = m->GPSetText(text.data(), language);
  p.parse = m->GParseText(text.data(), &res, language);
  p.log = testing::internal::GetCapturedStderr();
  m->GPGetResult(&p.spans);
  return p;
}

TEST(NlpImp, LatticeTable) {
  // One state and no arcs: the network accepts none of the non-empty texts, yet the parse returns
  // 0 and leaves the lattice to look at.
  const std::string none = "state s\nfinal s\n";
  const std::string dicts =
      "dict one mode=1\nab X\nabc X\nb Y\nba B A\ndict two mode=2\nab X Z\n" + none;
  // 63 units fill 126 bytes, so a cut at byte 127 goes through the middle of unit 64. That is why
  // 中 stands exactly there.
  const std::string longs = "dict d mode=1\nab " + std::string(63, 'L') + "\ncd " +
                            std::string(63, 'M') + "中" + std::string(6, 'M') + "\n" + none;
  struct Case {
    const char* what;
    std::string grammar;
    int language;
    std::string text;
    int rc;               // of GPSetText
    std::string lattice;  // after the parse
  };
  const std::string x99(99, 'x'), x100(100, 'x'), x255(255, 'x'), x256(256, 'x');
  const std::vector<Case> cases = {
      {"language 0 takes 99 units", none, 0, x99, 0, ""},
      {"... and refuses 100", none, 0, x100, -1, ""},
      {"language 6 takes 99 units", none, 6, x99, 0, ""},
      {"... and refuses 100", none, 6, x100, -1, ""},
      {"language 1 takes 255 units", none, 1, x255, 0, ""},
      {"... and refuses 256", none, 1, x256, -1, ""},
      {"an empty text: one node without arcs", none, 1, "", 0, ""},
      // "ab" with label X in both dictionaries: one arc; "ab" with X and Z:
      // two; "ab" and its extension "abc": arcs to both ends; equal ids keep
      // the order they were added in; no root child for "c": nothing.
      {"dictionary words", dicts, 1, "abcd", 0, "a>1 X>2 X>3 Z>2 | b>2 Y>2 | c>3 | d>4 |"},
      // Word arcs after the character arc in ascending id: A < B < Y.
      {"arcs sorted by id", dicts, 1, "ba", 0, "b>1 A>2 B>2 Y>1 | a>2 |"},
      // 63 units are taken whole; 70 are cut to 127 bytes (U+4E2D keeps its
      // low byte '-') and then name no label of the dictionary.
      {"label names cut at 127 bytes", longs, 1, "abcd", 0,
       "a>1 " + std::string(63, 'L') + ">2 | b>2 | c>3 " + std::string(63, 'M') + "-?>4 | d>4 |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<nlptest::Grammar> g = nlptest::Load(c.grammar);
    nlp_kernal m;
    const Parsed p = Parse(&m, g->res, nlptest::Units(c.text), c.language);
    EXPECT_EQ(p.set, c.rc);
    if (c.rc != 0) {
      EXPECT_EQ(p.parse, -1);
      EXPECT_NE(p.log.find("err,num normalize avoid, sentence too long Error: ret = -1"),
                std::string::npos);
      continue;
    }
    EXPECT_EQ(p.parse, 0);
    // A text of n units gives n + 1 nodes, 5 for "abcd". Counting bytes of the UTF-8 text works
    // because every row is plain ASCII.
    EXPECT_EQ(m.match().lattice.node_count(), static_cast<int>(c.text.size()) + 1);
    // An empty expectation means that the row does not check the lattice, as for the long texts of
    // "x".
    if (!c.lattice.empty()) {
      EXPECT_EQ(Lattice(m.match().lattice), c.lattice);
    }
    // The row with the empty text would also print as "", which the check above skips, so its
    // missing arcs are checked directly.
    if (c.text.empty()) {
      EXPECT_EQ(m.match().lattice.node(0).arc_count, 0);
    }
  }
}

// --- Composition ---------------------------------------------------------------

// The trimmed network keeps no arc into a state that cannot reach a final
// state, and numbers its nodes in breadth-first order from node 0.
void CheckTrimmed(nlp_kernal& m) {
  const NlpTrimmedNet& t = m.match().trimmed;
  const int32_t n = t.node_count();
  // Strictly fewer nodes, so the grammar passed in must produce dead ends; its state "dead" does.
  // With nothing to trim, this check would fail.
  EXPECT_LT(n, m.match().composed.states_made);
  std::vector<bool> reaches(static_cast<size_t>(n), false);  // a plain backward fixpoint
  for (int32_t f : t.finals) reaches[f] = true;
  // Flags only turn from false to true, so the passes end once one of them changes nothing.
  for (bool changed = true; changed;) {
    changed = false;
    for (const NlpArc& a : t.arcs)
      if (reaches[a.dst] && !reaches[a.src]) reaches[a.src] = changed = true;
  }
  for (int32_t u = 0; u < n; ++u) EXPECT_TRUE(reaches[u]) << u;
  int32_t next = 1;  // destinations first met in the order 1, 2, 3, ...
  std::vector<bool> seen(static_cast<size_t>(n), false);
  seen[0] = true;
  // Nodes are visited in ascending order and the arcs of u lie in arc_begin[u] up to arc_begin[u +
  // 1]. A target not seen before must carry exactly the next free number: if node 0 leads to 1 and
  // 2, the first new target of node 1 must be 3.
  for (int32_t u = 0; u < n; ++u)
    for (int32_t a = t.arc_begin[u]; a < t.arc_begin[u + 1]; ++a) {
      EXPECT_EQ(t.arcs[a].src, u);
      if (!seen[t.arcs[a].dst]) {
        EXPECT_EQ(t.arcs[a].dst, next++);
        seen[t.arcs[a].dst] = true;
      }
    }
  // Equality means that every node was met, so none is unreachable from node 0.
  EXPECT_EQ(next, n);
}

TEST(NlpImp, CompositionTable) {
  const std::string span = "state s\nstate i\nstate e\nfinal e\narc s i eps open\n";
  const std::string word = "dict d mode=1\nab W\n" + span;
  // n states joined by epsilon arcs, each keeping its state over any
  // character: n composed states per position.
  auto chain = [](int n) {
    // chain(5) on "abc" makes 5 states at each of 4 positions, 20 in all. chain(500) on 255
    // characters would need 500 * 256 = 128000, which is past the limit of 100000.
    std::string g;
    for (int i = 0; i < n; ++i) g += "state s" + std::to_string(i) + "\n";
    g += "final s" + std::to_string(n - 1) + "\narc s0 s0 any\n";
    // A path opens once, at whatever position it leaves s0, and each later character closes. The
    // first close ends the span after one character and the others find an empty stack, so "abc"
    // yields (0,1), (1,2) and (2,3) from different readings, which the merge then joins.
    for (int i = 0; i + 1 < n; ++i)
      g += "arc s" + std::to_string(i) + " s" + std::to_string(i + 1) +
           (i == 0 ? " eps open\narc s" : " eps\narc s") + std::to_string(i + 1) + " s" +
           std::to_string(i + 1) + " any close X\n";
    return g;
  };
  struct Case {
    const char* what;
    std::string grammar;
    std::string text;
    int rc;
    const char* spans;
    const char* log;
    // Runs last, on the same matcher, for what the spans cannot show; null where they suffice.
    std::function<void(nlp_kernal&)> check;
  };
  // In the row with four readings, weight 2 puts both B readings ahead of the A ones. Of these
  // two, "ab" covers 0 to 2 and "a" only 0 to 1, so the larger coverage wins; the other three
  // share character 0 with it and are dropped.
  const std::vector<Case> cases = {
      {"an excluding filler does not consume its character",
       span + "arc i i except -\narc i e eps close L\n", "ab", 0, "0 2 L ab", "", nullptr},
      {"... and consumes every other one", span + "arc i i except -\narc i e eps close L\n", "a-b",
       0, "", "", nullptr},
      {"a filler never consumes a word arc", word + "arc i e any close F\n", "ab", 0, "", "",
       nullptr},
      {"... but a character arc", word + "arc i e any close F\n", "a", 0, "0 1 F a", "", nullptr},
      {"a label arc consumes a word arc", word + "arc i e label W close F\n", "ab", 0, "0 2 F ab",
       "", nullptr},
      {"a character label arc consumes the character arc", word + "arc i e char a close F\n", "a",
       0, "0 1 F a", "", nullptr},
      {"a word arc of a label not in the label dictionary meets no grammar arc",
       "dict d mode=1\ncd " + std::string(70, 'M') + "\n" + span + "arc i e label " +
           std::string(70, 'M') + " close F\n",
       "cd", 0, "", "", nullptr},
      // Words "a" and "ab" of one label, each through either arc: four readings.
      {"two label arcs of one id meet every lattice arc of that id",
       "dict d mode=1\na W\nab W\nstate s\nstate i\nstate x\nstate y\nstate e\nfinal e\n"
       "arc s i eps open\narc i x label W w=1\narc i y label W w=2\n"
       "arc x e eps close A\narc y e eps close B\narc e e any\n",
       "ab", 0, "0 2 B ab", "", [](nlp_kernal& m) { EXPECT_EQ(m.stats().readings, 4); }},
      {"a text not accepted as a whole gives nothing",
       "state s\nstate e\nstate f\nfinal f\narc s e char a open\narc e f eps close X\n", "ab", 0,
       "", "", nullptr},
      {"one composed state per grammar state and position", chain(5), "abc", 0,
       "0 1 X a | 1 2 X b | 2 3 X c", "",
       [](nlp_kernal& m) { EXPECT_EQ(m.stats().composed_states, 5 * 4); }},
      {"composed state 100000 fails the parse, whatever was found", chain(500),
       std::string(255, 'a'), -1, "", "err, compose err Error: ret = -1",
       [](nlp_kernal& m) { EXPECT_GE(m.stats().composed_states, 100000); }},
      {"the trimmed network",
       "state s\nstate i\nstate dead\nstate j\nfinal s\narc s s any\narc s i eps open\n"
       "arc i dead char a\narc dead dead any\narc i j char b\narc j s eps close L\n",
       "abab", 0, "1 2 L b | 3 4 L b", "", CheckTrimmed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<nlptest::Grammar> g = nlptest::Load(c.grammar);
    nlp_kernal m;
    const Parsed p = Parse(&m, g->res, nlptest::Units(c.text), 1);
    EXPECT_EQ(p.set, 0);
    EXPECT_EQ(p.parse, c.rc);
    // The row that fails expects no spans either, so a failed parse must not hand out partial
    // results.
    EXPECT_EQ(Show(p.spans, 1), c.spans);
    if (*c.log != '\0') {
      EXPECT_NE(p.log.find(c.log), std::string::npos) << p.log;
    }
    if (c.check) c.check(m);
  }
}

// --- Spans, ranking, merge ------------------------------------------------------

NlpArc Ev(char kind, int32_t position, int32_t label = 0) {
  // Value-initialized, so that the fields not set below hold no indeterminate values.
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

// An open carries the begin of a span, a close its end and label. In the nested row the close at 4
// pops the inner open and yields (2,4,20); the close at 6 pops the outer one and (2,6,10) takes
// its place. With label 0 the outer close pops without making a span, so the inner span survives.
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
    // The pointers refer to arcs inside the const table, which outlives the call and does not
    // move.
    for (const NlpArc& a : c.path) path.push_back(&a);
    std::vector<SemanticSeq> spans;
    get_semantic_seq(path, &spans);
    EXPECT_EQ(Spans(spans), c.spans);
  }
}

// Each inner brace of the spans is begin, end, label.
NlpCandidate Cand(int64_t score, std::vector<SemanticSeq> spans) {
  NlpCandidate c;
  c.score = score;
  c.spans = std::move(spans);
  return c;
}

// The rows follow the precedence of the keys. Up to "then the longer span" each row ties on all
// keys before its own, so only the named one decides. Coverage runs from the first begin to the
// last end, gaps included: (1,2) with (6,8) covers 7 and beats (1,7) with 6, although its spans
// add up to only 3.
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
    // A reading must not rank before itself: std::sort requires a strict order, and its behaviour
    // is undefined without one.
    EXPECT_FALSE(sort_by_begin_and_length(c.better, c.better));
  }
}

// The first reading is taken whole; each later one is taken or dropped as a unit. (1,2) touches
// (2,4) from before, so its companion (6,8) goes too. Conflicts count against all results so far:
// (5,8) falls to (6,9), which came from the second reading. A reading wholly in front is inserted
// span by span at the head, (0,1) and then (2,4), which reverses it. The results are therefore not
// in text order.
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
    // The rows are passed on in the order given, so that order stands for the rank; scores play no
    // part here.
    EXPECT_EQ(Spans(MergeReadings(c.ranked)), c.results);
  }
}

}  // namespace
