// The punctuation engine on the designed model: the model path with held
// marks, the rule path, mark slots, failures and the word limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blstm_inst.h"
#include "decimal_comma_locale.h"
#include "punc_engine_test_util.h"

namespace {

using namespace punc_engine_test;
using punctest::Count;
using punctest::Stderr;

class PuncEngine : public DesignedModelTest {
 protected:
  // One call as a session makes it.
  static int Call(CPostProcPuncEngine& e, cn::CnNet& net, int language, bool last,
                  bool cache = true, int cfgLanguage = -1) {
    ConfigInfo c;
    c.languagetype = Lang(cfgLanguage < 0 ? language : cfgLanguage);
    c.puncCacheModule = cache ? 1 : 0;
    bool carry = false;
    std::string carryText;
    return e.Process(net, c, Lang(language), 1, carry, carryText, last, false);
  }
};

// Scenario table over segments in turn. ASCII words of the designed model and
// their classes: we 0, today 1 (","), weather 2 ("."), very 3 ("!"),
// good 4 ("?"), you 0, is 1, what 2; any other word is "<unk>", class 3.
// Under the default prior rate the model gives log scores; when it is given
// four words or fewer (four frames), every word but the last takes class 0.
TEST_F(PuncEngine, ModelPathScenarios) {
  LoadDesigned(1);
  struct Seg {
    std::vector<W> words;
    bool last;
    const char* out;  // inner slots after the call
    int code;
    const char* held;  // the held words after the call, blank-joined
    const char* lastMark;
  };
  struct Scenario {
    const char* name;
    bool cache;
    std::vector<Seg> segs;
  } scenarios[] = {
      {"a b c last, final mark is c's own",
       true,
       {{{"we", "you", "today", "weather", "good"},
         true,
         "we you today , weather . good ?",
         0,
         "",
         "?"}}},
      {"final comma becomes full stop",
       true,
       {{{"we", "you", "today", "weather", "is"},
         true,
         "we you today , weather . is .",
         0,
         "",
         ","}}},
      {"final empty becomes full stop",
       true,
       {{{"we", "weather", "today", "good", "you"},
         true,
         "we weather . today , good ? you .",
         0,
         "",
         ""}}},
      {"four words or fewer: only the last word is decided",
       true,
       {{{"today", "weather", "good"}, true, "today weather good ?", 0, "", "?"}}},
      {"x y then z: y decided again at position 1",
       true,
       {{{"we", "you", "today", "weather", "is"},
         false,
         "we you today , weather . is",
         0,
         "we you today weather is",
         ","},
        {{"good"}, true, ", good ?", 0, "", "?"}}},
      {"single-word non-last segment holds its word",
       true,
       {{{"good"}, false, "good", 0, "good", "?"},
        {{"we", "today", "weather", "you"}, true, "? we today , weather . you .", 0, "", ""}}},
      {"cache off: left context, every tag, no final mark",
       false,
       {{{"today", "weather", "we", "very", "you"},
         false,
         "today , weather . we very ! you",
         0,
         "today weather we very you",
         ""},
        {{"good", "is", "you"}, true, "good ? is , you", 0, "good is you", ""}}},
      {"wordless non-last segment: 17014, unchanged, held words dropped",
       true,
       {{{"we", "you", "today", "weather", "good"},
         false,
         "we you today , weather . good",
         0,
         "we you today weather good",
         "?"},
        {{""}, false, "", 17014, "", "?"},
        {{""}, true, "", 0, "", "?"}}},  // nothing held now and a mark decided
      {"wordless last segment takes a held question mark",
       true,
       {{{"we", "you", "today", "weather", "good"},
         false,
         "we you today , weather . good",
         0,
         "we you today weather good",
         "?"},
        {{""}, true, "?", 0, "", "?"}}},
      {"wordless last segment: held comma becomes full stop",
       true,
       {{{"we", "you", "weather", "good", "today"},
         false,
         "we you weather . good ? today",
         0,
         "we you weather good today",
         ","},
        {{""}, true, ".", 0, "", ","}}},
      {"wordless last segment: held empty mark becomes full stop",
       true,
       {{{"today", "weather", "good", "we", "you"},
         false,
         "today , weather . good ? we you",
         0,
         "today weather good we you",
         ""},
        {{""}, true, ".", 0, "", ""}}},
      {"wordless last segment after words with no mark left: full stop",
       true,
       {{{"today", "weather", "good", "we", "you"},
         true,
         "today , weather . good ? we you .",
         0,
         "",
         ""},
        {{""}, true, ".", 0, "", ""}}},
      {"wordless last segment after Reset: nothing", true, {{{""}, true, "", 0, "", ""}}},
      {"wordless last segment of several slots keeps one",
       true,
       {{{"", "", ""}, true, "", 0, "", ""}}},
      {"cache off, wordless last segment: full stop while no mark was decided",
       false,
       {{{""}, true, ".", 0, "", ""}}},
      {"attribute-4 slots: the held mark goes in front of them",
       true,
       {{{"we", "you", "today", "weather", "good"},
         false,
         "we you today , weather . good",
         0,
         "we you today weather good",
         "?"},
        {{{"um", 4}}, false, "? um", 0, "", "?"}}},
      {"attribute-4 slots on a last segment: one final mark",
       true,
       {{{"we", "you", "today", "weather", "is"},
         false,
         "we you today , weather . is",
         0,
         "we you today weather is",
         ","},
        {{{"um", 4}}, true, ". um", 0, "", "."}}},
      {"attribute-4 slots without held words: unchanged",
       true,
       {{{{"um", 4}}, false, "um", 0, "", ""}}},
      {"one-letter words get no mark, except as the held word",
       true,
       {{{"A", "today", "x", "weather", "i"},
         false,
         "A today , x weather . i",
         0,
         "A today x weather i",
         ""},
        {{"we", "I", "good"}, true, "! we I good ?", 0, "", "?"}}},
      {"adjacent number slots take no mark between them",
       true,
       {{{{"today", 3}, {"weather", 7}, {"is", 3}, "good", "we"},
         false,
         "today weather . is , good ? we",
         0,
         "today weather is good we",
         ""}}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    CPostProcPuncEngine e(Lang(1));
    ASSERT_TRUE(e.hasInstance(Lang(1)));
    for (size_t k = 0; k < s.segs.size(); ++k) {
      const Seg& g = s.segs[k];
      SCOPED_TRACE("segment " + std::to_string(k));
      cn::CnNet net = Net(g.words);
      const cn::CnNet before = net;
      int rc = 0;
      Stderr([&] { rc = Call(e, net, 1, g.last, s.cache); });
      EXPECT_EQ(rc, g.code);
      EXPECT_EQ(Text(net), g.out);
      if (rc != 0) EXPECT_EQ(Text(net), Text(before));
      std::string held;
      for (const std::string& w : e.cachedWords()) held += (held.empty() ? "" : " ") + w;
      EXPECT_EQ(held, g.held);
      EXPECT_EQ(e.lastMark(), g.lastMark);
    }
  }
}

// Mark slots: one cell, attribute 2, times from the neighbouring slot, every
// other field 0; GBK bytes for language 0.
TEST_F(PuncEngine, MarkSlotsAndGbkMarks) {
  LoadDesigned(0);
  const std::string we = "\xce\xd2\xc3\xc7", today = "\xbd\xf1\xcc\xec",
                    weather = "\xcc\xec\xc6\xf8", very = "\xba\xdc", good = "\xba\xc3";
  CPostProcPuncEngine e(Lang(0));
  cn::CnNet net = Net({we, today, weather, very, good});  // five words: five frames
  ASSERT_EQ(Call(e, net, 0, false), 0);
  EXPECT_EQ(Text(net),
            we + " " + today + " \xa3\xac " + weather + " \xa1\xa3 " + very + " \xa3\xa1 " + good);
  // The comma behind "today" (slot 2) takes the begin time of "weather".
  const cn::CnSlot& comma = net[3];
  ASSERT_EQ(comma.size(), 1u);
  const cn::PPSlotCell& c = comma[0];
  EXPECT_EQ(c.szWord, "\xa3\xac");
  EXPECT_EQ(c.nAttribute, 2);
  EXPECT_EQ(c.nStartPos, 300);
  EXPECT_EQ(c.nEndPos, 300);
  EXPECT_TRUE(c.szLabel.empty());
  EXPECT_EQ(c.nSpare, 0u);
  EXPECT_EQ(c.fCm, 0.0f);
  EXPECT_EQ(c.fScore, 0.0f);
  EXPECT_EQ(c.fSpare1 + c.fSpare2 + c.fSpare3, 0.0f);
  EXPECT_EQ(c.bSpare + c.bNumNormalized, 0);
  EXPECT_EQ(e.lastMark(), "\xa3\xbf");

  // The held question mark at position 1 takes the begin time of the first
  // slot behind it; the final mark the end time of the last word.
  cn::CnNet last = Net({we, today});
  ASSERT_EQ(Call(e, last, 0, true), 0);
  EXPECT_EQ(Text(last), "\xa3\xbf " + we + " " + today + " \xa1\xa3");
  EXPECT_EQ(last[1][0].nStartPos, 100);
  EXPECT_EQ(last[1][0].nEndPos, 100);
  EXPECT_EQ(last[4][0].nStartPos, 250);
  EXPECT_EQ(last[4][0].nEndPos, 250);
  EXPECT_EQ(last[4][0].nAttribute, 2);
}

// Default thresholds: vadPuncThreshold 0.9 and periodPuncThreshold 0. A word
// whose best class is 0 only just ahead of another gets that class when it
// is decided as the held word; a full stop is never turned into a comma.
TEST_F(PuncEngine, ThresholdRules) {
  cfg().wpostproc_punc_param_prior_rate = "0";  // plain probabilities
  punc_writer::PuncModel m = punc_writer::DesignedModel(false);
  // "you" (word 5: class 0) leans towards the comma class, "we" (word 0)
  // towards the question mark.
  m.emb.at(5, 1) = 0.6f;
  m.emb.at(0, 4) = 0.6f;
  Load(m, 1);
  {
    // The premise: class 0 first, by less than 0.9.
    VELM_OXA::CBLstmInst inst;
    ASSERT_EQ(inst.Initialize("BILSTM_PUNC"), 0);
    ASSERT_EQ(inst.SetParam("1", VELM_OXA::LSTM_PARA_CALC_TYPE), 0);
    std::vector<float> extras;
    std::vector<std::vector<float>> p;
    ASSERT_EQ(inst.Process_bilstm_punc({"you", "we", "today", "weather", "is"}, extras, p), 0);
    for (int w : {0, 1}) {
      const int second = w == 0 ? 1 : 4;
      for (int c = 1; c < 5; ++c) EXPECT_GT(p[w][0], p[w][c]) << w;
      for (int c = 1; c < 5; ++c) {
        if (c != second) EXPECT_GT(p[w][second], p[w][c]) << w;
      }
      EXPECT_LT(p[w][0] - p[w][second], 0.9f) << w;
    }
    inst.UnInitialize();
  }
  CPostProcPuncEngine e(Lang(1));
  EXPECT_FLOAT_EQ(e.vadPuncThreshold(), 0.9f);
  EXPECT_EQ(e.periodPuncThreshold(), 0.0f);
  cn::CnNet a = Net({"you", "we", "weather", "today", "you"});
  ASSERT_EQ(Call(e, a, 1, false), 0);
  EXPECT_EQ(Text(a), "you we weather . today , you");  // not held: class 0
  cn::CnNet b = Net({"today", "we"});
  ASSERT_EQ(Call(e, b, 1, false), 0);
  EXPECT_EQ(Text(b), ", today , we");  // the held "you" takes the comma class
  cn::CnNet c = Net({"weather", "is", "what"});
  ASSERT_EQ(Call(e, c, 1, true), 0);
  EXPECT_EQ(Text(c), "? weather . is , what .");  // the held "we": second class

  // A period threshold turns a full stop with a close comma into a comma;
  // with probabilities every margin is below 1.
  cfg().wpostproc_punc_param_period_punc_threshold = "1";
  CPostProcPuncEngine f(Lang(1));
  cn::CnNet d = Net({"weather", "today", "what", "we", "you"});
  ASSERT_EQ(Call(f, d, 1, true), 0);
  EXPECT_EQ(Text(d), "weather , today , what , we you .");
}

// The thresholds and the priors are read in the C locale while the
// application has set a decimal-comma one.
TEST_F(PuncEngine, ThresholdsAndPriorsAreReadInTheCLocale) {
  DecimalCommaLocale comma;
  if (!comma.ok()) GTEST_SKIP() << comma.why();
  cfg().wpostproc_punc_param_vad_punc_threshold = "0.75";
  cfg().wpostproc_punc_param_period_punc_threshold = "0.5";
  CPostProcPuncEngine e(Lang(1));
  EXPECT_FLOAT_EQ(e.vadPuncThreshold(), 0.75f);
  EXPECT_FLOAT_EQ(e.periodPuncThreshold(), 0.5f);
  VELM_OXA::CBLstmInst inst;
  ASSERT_EQ(inst.SetParam("0.5,0.25,0.125,0.0625,1", VELM_OXA::LSTM_PARA_PRIOR_VALUE), 0);
  EXPECT_EQ(std::vector<float>(inst.priors(), inst.priors() + 5),
            std::vector<float>({0.5f, 0.25f, 0.125f, 0.0625f, 1.0f}));
  ASSERT_EQ(inst.SetParam("0.25", VELM_OXA::LSTM_PARA_PRIOR_RATE), 0);
  EXPECT_EQ(inst.prior_rate(), 0.25f);
}

TEST_F(PuncEngine, RulePath) {
  struct Seg {
    std::vector<W> words;
    bool last;
    const char* out;
  };
  struct Scenario {
    int language;
    bool reset;  // Reset before the segments
    std::vector<Seg> segs;
  } scenarios[] = {
      {5,
       false,
       {{{"a", "b"}, false, "a b"},
        {{"c"}, false, ", c"},
        {{"d"}, true, ", d ."},
        {{"e"}, true, "e ."},  // first segment after a last one
        {{""}, true, "."}}},   // the four-slot erase
      {2, false, {{{"x"}, false, "x"}, {{"y"}, true, "\xef\xbc\x8c y \xe3\x80\x82"}}},
      {8, true, {{{"x"}, false, "x"}, {{""}, false, ""}, {{"y"}, true, "y ."}}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE("language " + std::to_string(s.language));
    CPostProcPuncEngine e(Lang(s.language));
    if (s.reset) {
      cn::CnNet net = Net({"w"});
      ASSERT_EQ(Call(e, net, s.language, false), 0);
      EXPECT_EQ(e.Reset(), 0);
    }
    for (const Seg& g : s.segs) {
      cn::CnNet net = Net(g.words);
      ASSERT_EQ(Call(e, net, s.language, g.last), 0);
      EXPECT_EQ(Text(net), g.out);
    }
  }
  // Comma and full stop slots and their times.
  CPostProcPuncEngine e(Lang(5));
  cn::CnNet a = Net({"a"}), b = Net({"b"});
  ASSERT_EQ(Call(e, a, 5, false), 0);
  ASSERT_EQ(Call(e, b, 5, true), 0);
  ASSERT_EQ(b.size(), 5u);
  EXPECT_EQ(b[1][0].nStartPos, 100);
  EXPECT_EQ(b[1][0].nAttribute, 2);
  EXPECT_EQ(b[3][0].szWord, ".");
  EXPECT_EQ(b[3][0].nStartPos, 200);
  EXPECT_EQ(b[3][0].nEndPos, 200);
}

// Failures: code and log lines.
TEST_F(PuncEngine, Failures) {
  LoadDesigned(1);
  CPostProcPuncEngine e(Lang(1));
  // A model added after the engine was made: no instance for that language.
  BLstmResourceMgr* mgr = BLstmResourceMgr::GetInstance();
  ASSERT_EQ(mgr->ResourceAdd(file_->path().c_str(), "BILSTM_PUNC", Lang(0), 0), 0);
  mgr->setResAddFlag(Lang(0));
  cn::CnNet net = Net({"a", "b", "c"});
  int rc = 0;
  std::string log = Stderr([&] { rc = Call(e, net, 0, false); });
  EXPECT_EQ(rc, 17018);
  EXPECT_EQ(Text(net), "a b c");
  for (const char* line : {"Invalid language type: 0, cannot process. Error: ret = 0",
                           "CPostProcPuncEngine::AddPunctuation | process err. Error: ret = 17018",
                           "CPostProcPuncEngine::Process | AddPunctuation err! Error: ret = 17018",
                           "Punc GetProcessResult error Error: ret = 17018"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  CPostProcPuncEngine made(Lang(0));
  EXPECT_TRUE(made.hasInstance(Lang(0)));  // made afterwards: both languages

  log = Stderr([&] { EXPECT_STREQ(e.get_tag_string(1, Lang(7)), ""); });
  EXPECT_NE(log.find("Invalid language type: 7, cannot process. Error: ret = \n"),
            std::string::npos)
      << log;

  cn::CnNet empty = Net({""});
  log = Stderr([&] { rc = Call(e, empty, 1, false); });
  EXPECT_EQ(rc, 17014);
  EXPECT_NE(log.find("CPostProcPuncEngine::AddPunctuation |Invalid data Error: ret = 17014"),
            std::string::npos)
      << log;

  // An instance whose settings are refused is not kept: its language fails.
  cfg().wpostproc_punc_param_prior_value = "0.5,0.5";
  log = Stderr([&] {
    CPostProcPuncEngine bad(Lang(1));
    EXPECT_FALSE(bad.hasInstance(Lang(1)));
    cn::CnNet n = Net({"today", "weather", "good"});
    EXPECT_EQ(Call(bad, n, 1, true), 17018);
  });
  EXPECT_NE(log.find("CPostProcPuncEngine::CPostProcPuncEngine | Error CreatBLstmInst = 10005"),
            std::string::npos)
      << log;

  // The default engine has no instance at all.
  CPostProcPuncEngine none;
  EXPECT_FALSE(none.hasInstance(Lang(0)));
  EXPECT_FALSE(none.hasInstance(Lang(1)));
  Stderr([&] { EXPECT_EQ(Call(none, net, 1, false), 17018); });
}

// The model takes at most 1000 frames, one per word for this model. Held
// words beyond give way, oldest first; a segment that does not fit with the
// last held word fails and changes nothing.
TEST_F(PuncEngine, WordLimit) {
  LoadDesigned(1);
  const size_t kMax = VELM_OXA::CBLstmInst::kMaxFrames;
  CPostProcPuncEngine e(Lang(1));
  std::vector<W> many(kMax - 1, W("we"));
  many.push_back(W("today"));
  cn::CnNet first = Net(many);
  ASSERT_EQ(Call(e, first, 1, false), 0);
  EXPECT_EQ(e.cachedWords().size(), kMax);
  cn::CnNet next = Net({"weather", "good", "is"});
  ASSERT_EQ(Call(e, next, 1, true), 0);
  EXPECT_EQ(Text(next), ", weather . good ? is .");

  cn::CnNet a = Net({"we", "you", "we", "you", "today"});
  ASSERT_EQ(Call(e, a, 1, false), 0);
  cn::CnNet b = Net(std::vector<W>(kMax - 1, W("you")));
  ASSERT_EQ(Call(e, b, 1, false), 0);  // with the held "today": 1000 words
  EXPECT_EQ(Text(b).substr(0, 6), ", you ");

  cn::CnNet c = Net(std::vector<W>(kMax, W("you")));
  int rc = 0;
  std::string log = Stderr([&] { rc = Call(e, c, 1, false); });
  EXPECT_EQ(rc, 17018);
  EXPECT_EQ(c.size(), kMax + 2);
  EXPECT_EQ(Count(log, "process err."), 1u) << log;
}

}  // namespace
