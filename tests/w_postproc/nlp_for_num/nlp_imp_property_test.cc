// The matcher against a plain listing of every accepted path, written here
// from the grammar description alone, on random small grammars and texts;
// and the bound on readings for a text with far more of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "nlp_grammar_format.h"
#include "nlp_kbest.h"
#include "nlp_match.h"
#include "nlp_select.h"
#include "nlp_test_util.h"
#include "postproc/nlp_imp.h"

namespace {

// --- A random grammar, kept as plain data beside its description ------------------

struct RArc {
  int from, to;
  char kind;  // 'a' any, 'x' except, 'e' eps, 'c' char, 'l' label
  char ch;
  std::string label;
  int weight;
  int out;  // 0, 1 open, 7 close
  std::string out_name;
};

struct RGrammar {
  std::vector<std::map<std::string, std::vector<std::string>>> dicts;  // word -> labels
  int states = 0;
  int final_state = 0;
  std::vector<RArc> arcs;

  std::string Description() const {
    std::string d;
    for (size_t i = 0; i < dicts.size(); ++i) {
      d += "dict d" + std::to_string(i) + (i % 2 == 0 ? " mode=1\n" : " mode=2\n");
      for (const auto& w : dicts[i]) {
        d += w.first;
        for (const std::string& l : w.second) d += " " + l;
        d += "\n";
      }
    }
    for (int s = 0; s < states; ++s) d += "state s" + std::to_string(s) + "\n";
    d += "final s" + std::to_string(final_state) + "\n";
    for (const RArc& a : arcs) {
      d += "arc s" + std::to_string(a.from) + " s" + std::to_string(a.to) + " ";
      switch (a.kind) {
        case 'a':
          d += "any";
          break;
        case 'x':
          d += std::string("except ") + a.ch;
          break;
        case 'e':
          d += "eps";
          break;
        case 'c':
          d += std::string("char ") + a.ch;
          break;
        default:
          d += "label " + a.label;
      }
      if (a.weight != 0) d += " w=" + std::to_string(a.weight);
      if (a.out == 1) d += " open";
      if (a.out == 7) d += " close";
      if (!a.out_name.empty()) d += " " + a.out_name;
      d += "\n";
    }
    return d;
  }
};

RGrammar RandomGrammar(std::mt19937* rng) {
  auto pick = [&](int n) { return static_cast<int>((*rng)() % static_cast<uint32_t>(n)); };
  const char* letters = "abc";
  const char* all = "abc-";
  const char* labels[] = {"U", "V", "W", "Q"};  // Q is in no dictionary
  RGrammar g;
  g.dicts.resize(1 + pick(2));
  for (auto& d : g.dicts)
    for (int w = 1 + pick(4); w > 0; --w) {
      std::string word;
      for (int k = 1 + pick(3); k > 0; --k) word += letters[pick(3)];
      std::vector<std::string>& ls = d[word];
      for (int l = 1 + pick(2); l > 0; --l) ls.push_back(labels[pick(3)]);
    }
  g.states = 2 + pick(4);
  g.final_state = pick(g.states);
  if (pick(2) == 0) {  // often: start and final state with a filler loop, so more texts pass
    g.final_state = 0;
    g.arcs.push_back(RArc{0, 0, 'a', 'a', "", 0, 0, ""});
  }
  for (int n = 3 + pick(8); n > 0; --n) {
    RArc a;
    a.from = pick(g.states);
    a.to = pick(g.states);
    const int k = pick(5);
    a.kind = "axecl"[k];
    if (a.kind == 'e' && a.from >= a.to) a.kind = 'a';  // epsilon arcs only forwards: no cycle
    a.ch = all[pick(4)];
    a.label = labels[pick(4)];
    a.weight = pick(5) - 2;
    const int o = pick(10);
    a.out = o < 4 ? 0 : o < 7 ? 1 : 7;
    if (a.out == 7 && pick(8) != 0) a.out_name = pick(2) == 0 ? "A" : "BB";
    g.arcs.push_back(a);
  }
  if (pick(4) != 0) {  // often: a way into a span from state 0 and one back out
    g.arcs.push_back(RArc{0, 1, 'e', 'a', "", 0, 1, ""});
    const char kinds[] = "axcl";
    g.arcs.push_back(RArc{1 + pick(g.states - 1), 0, kinds[pick(4)], all[pick(3)], labels[pick(3)],
                          pick(3) - 1, 7, pick(2) == 0 ? "A" : "BB"});
  }
  return g;
}

// A random grammar whose spans lie side by side: outside states (0 the start
// and final one, with a filler loop) open into inside states, inside states
// close with a name back to outside ones; weights vary so that scores rank.
RGrammar RandomSideBySideGrammar(std::mt19937* rng) {
  auto pick = [&](int n) { return static_cast<int>((*rng)() % static_cast<uint32_t>(n)); };
  const char* letters = "abc";
  const char* all = "abc-";
  const char* labels[] = {"U", "V", "W"};
  RGrammar g;
  g.dicts.resize(1);
  for (int w = 1 + pick(4); w > 0; --w) {
    std::string word;
    for (int k = 1 + pick(3); k > 0; --k) word += letters[pick(3)];
    g.dicts[0][word].push_back(labels[pick(3)]);
  }
  const int outside = 1 + pick(2);
  const int inside = 1 + pick(3);
  g.states = outside + inside;
  g.final_state = 0;
  g.arcs.push_back(RArc{0, 0, 'a', 'a', "", pick(2) - 1, 0, ""});
  if (outside > 1) {
    g.arcs.push_back(RArc{0, 1, 'x', all[pick(4)], "", 0, 0, ""});
    g.arcs.push_back(RArc{1, 0, 'a', 'a', "", 0, 0, ""});
  }
  auto consume = [&](RArc a) {
    a.kind = "axcl"[pick(4)];
    a.ch = all[pick(4)];
    a.label = labels[pick(3)];
    return a;
  };
  // Opens by epsilon or closes by epsilon, not both: no epsilon cycle.
  const bool eps_opens = pick(2) == 0;
  for (int n = 2 + pick(6); n > 0; --n) {
    const int kind = pick(3);
    RArc a{0, 0, 'e', 'a', "", pick(4) - 1, 0, ""};
    if (kind == 0) {  // open, by epsilon or consuming a character
      a.from = pick(outside);
      a.to = outside + pick(inside);
      a.out = 1;
      a.weight = pick(5) - 3;  // mostly a cost per span: readings with few spans rank first
      if (!eps_opens || pick(2) == 0) a = consume(a);
    } else if (kind == 1) {  // inside
      a.from = outside + pick(inside);
      a.to = outside + pick(inside);
      a = consume(a);
      if (a.from == a.to && pick(2) == 0) a.kind = 'a';
    } else {  // close with a name, by epsilon or consuming
      a.from = outside + pick(inside);
      a.to = pick(outside);
      a.out = 7;
      a.out_name = pick(2) == 0 ? "A" : "BB";
      if (eps_opens || pick(2) == 0) a = consume(a);
    }
    g.arcs.push_back(a);
  }
  return g;
}

// --- The listing ----------------------------------------------------------------

struct Span {
  int begin, end, label;
  bool operator==(const Span& o) const {
    return begin == o.begin && end == o.end && label == o.label;
  }
};

struct Reading {
  long score = 0;
  std::vector<Span> spans;
};

// Every accepted path of `text`, each turned into a reading with spans
// (readings without spans dropped); false when there are more than `limit`.
class Listing {
 public:
  Listing(const RGrammar& g, const std::string& text, const std::map<std::string, int>& offsets)
      : g_(g), text_(text), offsets_(offsets) {
    const int n = static_cast<int>(text.size());
    words_.resize(static_cast<size_t>(n));
    for (int p = 0; p < n; ++p) {
      std::set<std::pair<int, std::string>> seen;  // one word arc per (end, label)
      for (const auto& d : g.dicts)
        for (const auto& w : d)
          if (text.compare(static_cast<size_t>(p), w.first.size(), w.first) == 0)
            for (const std::string& l : w.second)
              if (seen.insert({p + static_cast<int>(w.first.size()), l}).second)
                words_[p].emplace_back(p + static_cast<int>(w.first.size()), l);
    }
  }

  bool Run(size_t limit, std::vector<Reading>* readings) {
    limit_ = limit;
    out_ = readings;
    Walk(0, 0, 0);
    return paths_ <= limit_;
  }

 private:
  struct Ev {
    int out;
    int position;
    int label;
  };

  void Walk(int state, int pos, long score) {
    if (paths_ > limit_ || ++calls_ > 100000) {
      paths_ = limit_ + 1;  // too many to list: the case is skipped
      return;
    }
    const int n = static_cast<int>(text_.size());
    if (state == g_.final_state && pos == n) {
      ++paths_;
      Record(score);
      return;  // nothing leaves a final state at the end and comes back
    }
    for (const RArc& a : g_.arcs) {
      if (a.from != state) continue;
      std::vector<int> ends;
      switch (a.kind) {
        case 'a':
          if (pos < n) ends.push_back(pos + 1);
          break;
        case 'x':
          if (pos < n && text_[pos] != a.ch) ends.push_back(pos + 1);
          break;
        case 'e':
          ends.push_back(pos);
          break;
        case 'c':
          if (pos < n && text_[pos] == a.ch) ends.push_back(pos + 1);
          break;
        default:
          if (pos < n)
            for (const auto& w : words_[pos])
              if (w.second == a.label) ends.push_back(w.first);
      }
      for (int end : ends) {
        path_.push_back(Ev{a.out, end, a.out_name.empty() ? 0 : offsets_.at(a.out_name)});
        Walk(a.to, end, score + a.weight);
        path_.pop_back();
      }
    }
  }

  // The spans of the current path: outermost of nested spans, in text order.
  void Record(long score) {
    std::vector<int> stack;
    std::vector<Span> closed;
    for (const Ev& e : path_) {
      if (e.out >= 1 && e.out <= 6) stack.push_back(e.position);
      if (e.out >= 7 && !stack.empty()) {
        if (e.label != 0) closed.push_back(Span{stack.back(), e.position, e.label});
        stack.pop_back();
      }
    }
    if (closed.empty()) return;
    std::deque<Span> kept(1, closed.back());
    int lo = closed.back().begin, hi = closed.back().end;
    for (int i = static_cast<int>(closed.size()) - 2; i >= 0; --i) {
      if (closed[i].begin >= hi) {
        kept.push_back(closed[i]);
        hi = closed[i].end;
      } else if (closed[i].end <= lo) {
        kept.push_front(closed[i]);
        lo = closed[i].begin;
      }
    }
    Reading r;
    r.score = score;
    r.spans.assign(kept.begin(), kept.end());
    out_->push_back(r);
  }

  const RGrammar& g_;
  const std::string text_;
  const std::map<std::string, int>& offsets_;
  std::vector<std::vector<std::pair<int, std::string>>> words_;
  std::vector<Ev> path_;
  std::vector<Reading>* out_ = nullptr;
  size_t limit_ = 0;
  size_t paths_ = 0;
  size_t calls_ = 0;
};

// Rank order: score, first begin, coverage, span count, label sum, then span
// by span the earlier begin and the later end, then the labels.
bool Before(const Reading& a, const Reading& b) {
  auto key = [](const Reading& r) {
    long labels = 0;
    for (const Span& s : r.spans) labels += s.label;
    return std::make_tuple(-r.score, r.spans.front().begin,
                           -(r.spans.back().end - r.spans.front().begin),
                           static_cast<long>(r.spans.size()), labels);
  };
  if (key(a) != key(b)) return key(a) < key(b);
  for (size_t i = 0; i < a.spans.size(); ++i) {
    if (a.spans[i].begin != b.spans[i].begin) return a.spans[i].begin < b.spans[i].begin;
    if (a.spans[i].end != b.spans[i].end) return a.spans[i].end > b.spans[i].end;
  }
  for (size_t i = 0; i < a.spans.size(); ++i)
    if (a.spans[i].label != b.spans[i].label) return a.spans[i].label < b.spans[i].label;
  return false;
}

std::vector<Span> Merge(std::vector<Reading> readings) {
  std::sort(readings.begin(), readings.end(), Before);
  std::deque<Span> out;
  int last_end = -1;
  int pivot = readings.empty() ? 0 : readings[0].spans[0].begin;
  for (const Reading& r : readings) {
    const Span& first = r.spans.front();
    const Span& last = r.spans.back();
    bool shares = false;
    for (const Span& s : r.spans)
      for (const Span& o : out)
        shares = shares || std::max(s.begin, o.begin) < std::min(s.end, o.end);
    if (shares) continue;
    if (last_end <= first.begin) {
      for (const Span& s : r.spans) {
        out.push_back(s);
        last_end = s.end;
      }
    } else if (last.end > pivot) {
      bool touches = false;
      for (const Span& o : out) touches = touches || (o.begin <= first.end && first.begin <= o.end);
      if (!touches) out.insert(out.end(), r.spans.begin(), r.spans.end());
    } else {
      for (const Span& s : r.spans) out.push_front(s);
      pivot = last.begin;
    }
  }
  return std::vector<Span>(out.begin(), out.end());
}

// Byte offset of each output name in the image's chunk 2.
std::map<std::string, int> OutputOffsets(const num_grammar::Image& im) {
  std::map<std::string, int> offsets;
  const size_t head = im.layout.chunk[2];
  const uint32_t size = nlp_fmt::U32(&im.bytes[head + 8]);
  const uint8_t* data = &im.bytes[head + 16];
  std::string name;
  for (uint32_t p = 0; p + 1 < size; p += 2) {
    const uint16_t u = static_cast<uint16_t>(data[p] | (data[p + 1] << 8));
    if (u != 0) {
      name += static_cast<char>(u);
    } else {
      if (!name.empty()) offsets[name] = static_cast<int>(p - 2 * name.size());
      name.clear();
    }
  }
  return offsets;
}

TEST(NlpImpProperty, MatchesThePlainListing) {
  std::mt19937 rng(20331);
  int compared = 0;
  int with_spans = 0;
  for (int round = 0; round < 250; ++round) {
    const RGrammar g = RandomGrammar(&rng);
    const std::string description = g.Description();
    SCOPED_TRACE(description);
    std::unique_ptr<nlptest::Grammar> loaded = nlptest::Load(description);
    const std::map<std::string, int> offsets = OutputOffsets(loaded->image);
    for (int t = 0; t < 3; ++t) {
      std::string text;
      for (int k = static_cast<int>(rng() % 7); k > 0; --k) text += "abc-"[rng() % 4];
      SCOPED_TRACE("text \"" + text + "\"");
      std::vector<Reading> readings;
      if (!Listing(g, text, offsets).Run(300, &readings)) continue;
      std::string expect;
      for (const Span& s : Merge(readings)) {
        std::string label;
        for (const auto& o : offsets)
          if (o.second == s.label) label = o.first;
        if (!expect.empty()) expect += " | ";
        expect += std::to_string(s.begin) + " " + std::to_string(s.end) + " " + label + " " +
                  text.substr(static_cast<size_t>(s.begin), static_cast<size_t>(s.end - s.begin));
      }
      const nlptest::Run r = nlptest::Match(loaded->res, text, 1);
      ASSERT_EQ(r.parse, 0);
      ASSERT_EQ(nlptest::Show(r.spans, 1), expect);
      EXPECT_FALSE(r.stats.cut);
      ++compared;
      with_spans += expect.empty() ? 0 : 1;
    }
  }
  std::printf("%d texts compared, %d with spans\n", compared, with_spans);
  EXPECT_GT(compared, 550);
  EXPECT_GT(with_spans, 150);
}

// Drawing only the readings that can reach the results (the best one and
// those clear of its characters) merges to the same spans as drawing and
// ranking every reading, also when there are more readings than the bound:
// random grammars (some with spans side by side, where the narrow drawing
// applies) and texts, at several bounds, against all readings ranked.
TEST(NlpImpProperty, NarrowSelectionMergesLikeAllReadings) {
  int compared = 0, narrowed = 0, narrowed_cut = 0, narrowed_more = 0, cut_more = 0;
  auto check = [&](const std::string& description, const std::string& text,
                   std::initializer_list<int32_t> maxes, int language = 1) {
    SCOPED_TRACE(description);
    SCOPED_TRACE("text \"" + text + "\"");
    std::unique_ptr<nlptest::Grammar> loaded = nlptest::Load(description);
    const std::vector<uint16_t> units = nlptest::Units(text);
    nlp_kernal m;
    ASSERT_EQ(m.GPSetText(units.data(), language), 0);
    ASSERT_EQ(m.GParseText(units.data(), &loaded->res, language), 0);
    const NlpTrimmedNet& net = m.match().trimmed;
    NlpSelection every;
    NlpSelectAllReadings(net, 200000, &every);
    if (every.cut) return;  // too many to rank them all here
    for (int32_t max : maxes) {
      SCOPED_TRACE("max " + std::to_string(max));
      NlpSelection all, narrow;
      NlpSelectAllReadings(net, max, &all);
      NlpSelectReadings(net, max, &narrow);
      ASSERT_EQ(narrow.acyclic, all.acyclic);
      EXPECT_EQ(narrow.readings, all.readings);
      EXPECT_EQ(narrow.cut, all.cut);
      // The narrow selection has every reading that can add a span when the
      // readings clear of the best one fit the bound, however many there are
      // in all; the full one only when they all fit.
      if (narrow.narrowed ? narrow.clear <= max : !all.cut)
        EXPECT_EQ(MergeReadings(narrow.ranked), MergeReadings(every.ranked));
      ++compared;
      if (!narrow.narrowed) continue;
      ++narrowed;
      narrowed_cut += narrow.cut ? 1 : 0;
      narrowed_more += narrow.ranked.size() > 1 ? 1 : 0;
      cut_more += narrow.cut && narrow.ranked.size() > 1 && narrow.clear <= max ? 1 : 0;
    }
  };
  // A cost per span: the best reading is the span on "a"; the span on "b"
  // alone keeps clear of it and is the fifth reading: merged at every bound.
  check(
      "state o\nstate i\nfinal o\narc o o any\narc o i eps w=-3 open\n"
      "arc i o char a w=4 close A\narc i o char b w=2 close BB\narc i o any w=1 close A\n",
      "a-b", {2, 3, 4, 5, 6, 30});
  EXPECT_GE(cut_more, 2);
  // Sentences of the fixture grammars with more readings than are ranked.
  const int narrowed_cut_before = narrowed_cut;
  check(nlptest::Fixture("english_numbers.txt"),
        "-we-bought-two-hundred-and-fifty-boxes-for-the-office-the-meeting-is-on-march-twenty-"
        "first-in-the-hall-please-call-me-at-a-quarter-past-five-",
        {1, 40, 1024});
  check(nlptest::Fixture("chinese.txt"), "三百二十个两千零五一二三四五六七", {1, 40, 1024}, 0);
  EXPECT_GE(narrowed_cut - narrowed_cut_before, 1);
  std::mt19937 rng(7117);
  for (int round = 0; round < 70; ++round) {
    const RGrammar g = round % 4 == 0 ? RandomGrammar(&rng) : RandomSideBySideGrammar(&rng);
    for (int t = 0; t < 3; ++t) {
      std::string text;
      for (int k = static_cast<int>(rng() % 9); k > 0; --k) text += "abc-"[rng() % 4];
      check(g.Description(), text, {2, 3, 5, 1024});
    }
  }
  std::printf(
      "%d selections compared, %d narrowed, %d of them cut, %d with readings clear of "
      "the best (%d cut)\n",
      compared, narrowed, narrowed_cut, narrowed_more, cut_more);
  EXPECT_GT(narrowed, compared / 3);
  EXPECT_GT(narrowed_cut, 50);
  EXPECT_GT(narrowed_more, 20);
  EXPECT_GT(cut_more, 12);
}

// A sentence of 20 words with a date, a number, a fraction and a time has
// far more readings than are ranked. The best reading (the date and the
// time, the first and the last expression) gives its spans and the best of
// the readings clear of it the two between them, as a ranking of every
// reading would; the overflow is not logged, since nothing that could reach
// the results was left out.
TEST(NlpImpProperty, LongSentenceKeepsEveryNumber) {
  std::unique_ptr<nlptest::Grammar> g = nlptest::Load(nlptest::Fixture("japanese.txt"));
  const std::string text =
      "会議は二〇二〇年五月三日の三百二十人で百分の五の予算を三時半から使いますよろしくお願いします"
      "ね";
  testing::internal::CaptureStderr();
  const nlptest::Run r = nlptest::Match(g->res, text, 6);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(r.parse, 0);
  EXPECT_TRUE(r.stats.cut);
  EXPECT_EQ(nlptest::Show(r.spans, 6),
            "3 12 DateJap 二〇二〇年五月三日 | 27 30 TimeJap 三時半 | 13 17 NumStrJap 三百二十 | "
            "19 23 FractionJap 百分の五");
  EXPECT_EQ(log.find("more readings than can be ranked"), std::string::npos) << log;
}

// 99 numerals under the Chinese fixture have more readings than are ranked;
// the best reading (one expression over the whole text) gives the result.
// Where spans nest the readings are all drawn and only the best 1024 ranked:
// that overflow is logged once per grammar, whatever the number of texts.
TEST(NlpImpProperty, CutKeepsTheBestReadings) {
  std::unique_ptr<nlptest::Grammar> g = nlptest::Load(nlptest::Fixture("chinese.txt"));
  std::string text;
  const char* numerals[] = {"三", "百", "二", "十", "一", "万", "零", "五", "亿"};
  for (int i = 0; i < 99; ++i) text += numerals[i % 9];
  const nlptest::Run r = nlptest::Match(g->res, text, 0);
  EXPECT_EQ(r.parse, 0);
  EXPECT_TRUE(r.stats.cut);
  EXPECT_EQ(r.stats.readings, nlp_kernal::kMaxReadings);
  ASSERT_EQ(r.spans.size(), 1u);
  EXPECT_EQ(r.spans[0].begin, 0);
  EXPECT_EQ(r.spans[0].end, 99);
  EXPECT_EQ(gbk2utf8(r.spans[0].text.c_str()), text);

  const std::string nested =
      "state o\nstate i\nstate j\nfinal o\narc o o any\narc o i eps open\narc i j eps open\n"
      "arc j j char a\narc j i char a close A\narc i o char - close BB\n";
  const std::string line = "more readings than can be ranked, the best 1024 are ranked";
  auto lines = [&](const std::string& log) {
    size_t n = 0;
    for (size_t p = log.find(line); p != std::string::npos; p = log.find(line, p + 1)) ++n;
    return n;
  };
  LogDestination::SetLogDestination(1, "");  // warnings too
  for (int grammar = 0; grammar < 2; ++grammar) {
    std::unique_ptr<nlptest::Grammar> n = nlptest::Load(nested);
    testing::internal::CaptureStderr();
    for (int t = 0; t < 3; ++t) {
      const nlptest::Run many = nlptest::Match(n->res, "-" + std::string(30 + t, 'a') + "-", 1);
      EXPECT_EQ(many.parse, 0);
      EXPECT_TRUE(many.stats.cut);
    }
    EXPECT_EQ(1u, lines(testing::internal::GetCapturedStderr())) << "grammar " << grammar;
  }
  LogDestination::SetLogDestination(2, "");
}

// With fewer readings kept than there are, the kept ones are the best by the
// five keys, for a grammar whose spans do not nest: compared with all
// readings of the same network, ranked.
TEST(NlpImpProperty, CutSelectsTheBestByTheFiveKeys) {
  std::unique_ptr<nlptest::Grammar> zh = nlptest::Load(nlptest::Fixture("chinese.txt"));
  std::unique_ptr<nlptest::Grammar> en = nlptest::Load(nlptest::Fixture("english.txt"));
  struct Case {
    const nlp_res* res;
    const char* text;
    int language;
  };
  const Case cases[] = {{&zh->res, "三百二十个两千零五", 0},
                        {&zh->res, "一二三四五六七", 0},
                        {&en->res, "-one-two-three-and-four-cats-five-six-seven-", 1}};
  auto keys = [](const NlpCandidate& c) {
    int64_t labels = 0;
    for (const SemanticSeq& s : c.spans) labels += s.label;
    return std::make_tuple(-c.score, c.spans.front().begin,
                           c.spans.front().begin - c.spans.back().end,
                           static_cast<int64_t>(c.spans.size()), labels);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<uint16_t> text = nlptest::Units(c.text);
    nlp_kernal m;
    ASSERT_EQ(m.GPSetText(text.data(), c.language), 0);
    ASSERT_EQ(m.GParseText(text.data(), c.res, c.language), 0);
    const NlpTrimmedNet& net = m.match().trimmed;
    auto ranked = [&](int32_t max, bool* cut) {
      NlpReadings readings;
      NlpBestReadings(net, max, &readings);
      *cut = readings.cut;
      std::vector<std::tuple<int64_t, int32_t, int32_t, int64_t, int64_t>> out;
      for (const NlpReading& reading : readings.readings) {
        NlpCandidate cand;
        cand.score = reading.score;
        std::vector<const NlpArc*> arcs;
        for (int32_t a : reading.events) arcs.push_back(&net.arcs[a]);
        get_semantic_seq(arcs, &cand.spans);
        if (!cand.spans.empty()) out.push_back(keys(cand));
      }
      return out;
    };
    bool cut = false;
    auto all = ranked(100000, &cut);
    ASSERT_FALSE(cut);
    ASSERT_GT(all.size(), 60u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));  // drawn best first
    for (int32_t max : {1, 3, 10, 50}) {
      auto some = ranked(max, &cut);
      EXPECT_TRUE(cut);
      ASSERT_EQ(some.size(), static_cast<size_t>(max));
      EXPECT_TRUE(std::equal(some.begin(), some.end(), all.begin())) << max;
    }
    // A bound on the drawing's work stops it early, and the cut is reported.
    NlpReadings few;
    NlpBestReadings(net, 1000, &few, 40);
    EXPECT_TRUE(few.cut);
    EXPECT_GE(few.readings.size(), 1u);
    EXPECT_LT(few.readings.size(), all.size());
  }
}

}  // namespace
