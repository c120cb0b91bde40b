// The result assembler's object: start and its refusals, the alignment
// evidence capacity, the wake/intent classifier's width under concurrent
// starts, the result buffers' serials and hand-over while a worker stores
// and a reader takes texts, the blank-frame test.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assembler_fixture.h"
#include "mlp/ac_speech_noise_builder_cldnn.h"
#include "w_mlp/intent_test_model.h"

namespace {

using oxa_flush_test::Assembler;
using oxa_flush_test::dup_text;
using oxa_flush_test::Taken;
using VELM_OXA::OxaFlushImp;

// A writer-made wake/intent model (four windows of 11 classes), loaded once.
void* wake_model() {
  // The pointer is never deleted, so the model stays valid for each test that registers it, up to
  // the end of the process.
  static intent_test::LoadedIntent* model = new intent_test::LoadedIntent(
      intent_test::intent_section(intent_test::intent_float_model(intent_test::IntentShape())));
  // Checked on each call, not just the first, so a failed load shows up in every test of the
  // fixture.
  EXPECT_EQ(0, model->ret);
  return model->model;
}

class AssemblerTest : public ::testing::Test {
 protected:
  // The network goes in first, which makes it resources[0], the entry the evidence test attaches
  // its pinyin table to. The ids 1 and 3 are the ones the tests pass to hold().
  void SetUp() override {
    fake::reset();
    fake::clear_resources();
    fake::add_network(1);
    fake::add_resource(3, "MLP_WAKEUP", wake_model());
  }
  void TearDown() override { fake::clear_resources(); }
};

TEST_F(AssemblerTest, StartRefusalsLeaveBuffersAlone) {
  const struct {
    const char* name;
    bool wake;
    bool model;           // MLP_WAKEUP among the session's resources
    // With wake off, the size must cover nFrameSplit * nDimSplitStep + nDialects. 1 * 9004 + 2 =
    // 9006 starts and 9005 is refused; 3 * 9004 = 27012 starts and 27011 is refused. A null value
    // is refused with wake on but accepted with it off.
    const char* outputs;  // wmlp_param_output_size (null: unreadable)
    const char* step;     // wmlp_param_ubbwd_step
    // Widths 8 and 11 start; 10 is refused with a code of its own, 14009.
    int width;            // woxa_param_ndim_output_noalign
    int cfgDim;           // the configuration's wdec_param_nDimSplitStep
    const char* split;    // the decoder's nFrameSplit, nDimSplitStep, nDialects
    const char* dim;
    const char* dialects;
    bool pinyin;
    // A negative step is refused only when pinyin output is on, as the last two rows show.
    int stepFrame;
    int code;
  } cases[] = {
      {"no model", true, false, "9004", "4", 11, 9004, "1", "9004", "0", false, 0, 10008},
      {"wake fits", true, true, "9004", "4", 11, 9004, "1", "9004", "0", false, 0, 0},
      {"width 8", true, true, "9004", "4", 8, 9004, "1", "9004", "0", false, 0, 0},
      {"width 10", true, true, "9004", "4", 10, 9004, "1", "9004", "0", false, 0, 14009},
      {"short intent", true, true, "9004", "3", 11, 9004, "1", "9004", "0", false, 0, 10014},
      {"unknown intent", true, true, nullptr, "4", 11, 9004, "1", "9004", "0", false, 0, 10014},
      {"one vector", true, true, "15004", "1", 11, 15000, "1", "15000", "0", false, 0, 0},
      {"one short", true, true, "15003", "1", 11, 15000, "1", "15000", "0", false, 0, 10014},
      {"frame fits", false, false, "9006", "4", 11, 9004, "1", "9004", "2", false, 0, 0},
      {"frame short", false, false, "9005", "4", 11, 9004, "1", "9004", "2", false, 0, 10014},
      {"split short", false, false, "27011", "4", 11, 9004, "3", "9004", "0", false, 0, 10014},
      {"split fits", false, false, "27012", "4", 11, 9004, "3", "9004", "0", false, 0, 0},
      {"sparse", false, false, nullptr, "4", 11, 9004, "3", "9004", "0", false, 0, 0},
      {"negative step", false, false, nullptr, "4", 11, 9004, "1", "9004", "0", true, -1, 10014},
      {"step unused", false, false, nullptr, "4", 11, 9004, "1", "9004", "0", false, -1, 0},
  };
  for (const auto& c : cases) {
    fake::reset();
    // A null row leaves the key unset. The reset above keeps an earlier row's value from leaking
    // in, while the resources added by SetUp stay available to hold().
    if (c.outputs != nullptr) fake::world().feaParams["wmlp_param_output_size"] = c.outputs;
    fake::world().feaParams["wmlp_param_ubbwd_step"] = c.step;
    Assembler a;
    if (c.model) {
      ASSERT_EQ(0, a.hold({{1, "WFST"}, {3, "MLP_WAKEUP"}}));
    } else {
      ASSERT_EQ(0, a.hold({{1, "WFST"}}));
    }
    a.cfg.woxa_param_bwakeupOn = c.wake;
    a.cfg.woxa_param_ndim_output_noalign = c.width;
    a.cfg.wdec_param_nDimSplitStep = c.cfgDim;
    a.cfg.woxa_param_bPinYinOn = c.pinyin;
    a.cfg.woxa_param_StepFrame = c.stepFrame;
    a.dec.params["wdec_param_nFrameSplit"] = c.split;
    a.dec.params["wdec_param_nDimSplitStep"] = c.dim;
    a.dec.params["wdec_param_nDialects"] = c.dialects;
    // This text is stored before start as a witness: a start that succeeds empties the buffer, a
    // refused one must leave the text there.
    a->store_result(OxaFlushImp::kHtk, dup_text("kept"));
    EXPECT_EQ(c.code, a.start(7)) << c.name;
    // The language is taken over even when start refuses.
    EXPECT_EQ(7, a->language()) << c.name;
    const std::vector<Taken> held = a.peek(OxaFlushImp::kHtk);
    EXPECT_EQ(c.code == 0 ? 0u : 1u, held.size()) << c.name;
    if (c.wake && c.code == 0) {
      ASSERT_NE(nullptr, a->wake_builder());
      EXPECT_EQ(c.width, a->wake_builder()->window_classes()) << c.name;
    }
  }
}

TEST_F(AssemblerTest, EvidenceCapacityByStepAndKeptAcrossStarts) {
  const struct {
    int stepFrame;
    // The expected values fit 512 / (step + 1) + 8 in integer division: step 0 gives 520, step 2
    // gives 170 + 8 = 178, step 3 gives 128 + 8 = 136.
    int capacity;
    // The step in effect is capped at 3, so 4 and 9 give the same capacity as 3.
    int step;
  } cases[] = {{0, 520, 0}, {1, 264, 1}, {2, 178, 2}, {3, 136, 3}, {4, 136, 3}, {9, 136, 3}};
  // Pinyin output needs the network's pinyin table.
  static int table = 0;
  fake::add_sub(fake::world().resources[0], "VOWEL2PINYIN", &table);
  for (const auto& c : cases) {
    Assembler a;
    ASSERT_EQ(0, a.hold({{1, "WFST"}}));
    a.cfg.woxa_param_bPinYinOn = true;
    a.cfg.woxa_param_StepFrame = c.stepFrame;
    ASSERT_EQ(0, a.start(1));
    EXPECT_EQ(c.capacity, a->evidence_capacity()) << c.stepFrame;
    EXPECT_EQ(c.step, a->evidence_step()) << c.stepFrame;
    const FAFea* e = a->evidence();
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(0, e->nFrameNum);
    // A frame takes 256 values, twice nTopN, so at capacity 520 the last valid index is 520 * 256
    // - 1 = 133119.
    EXPECT_EQ(128, e->nTopN);
    EXPECT_EQ(c.step, e->nFrameSkip);
    EXPECT_EQ(3, e->nStatePerTriph);
    EXPECT_EQ(9004, e->nDim);
    // The last evidence value is there and zero.
    EXPECT_EQ(0, e->pFrameData[c.capacity * 256 - 1]);
    a->stop();
    // The restart asks for a different step, yet the first allocation must survive it. After a
    // first start with step 2, step 0 would call for 520 frames on its own, but the capacity stays
    // 178 and the pointer is unchanged.
    a.cfg.woxa_param_StepFrame = c.stepFrame == 0 ? 2 : 0;
    ASSERT_EQ(0, a.start(1));
    EXPECT_EQ(c.capacity, a->evidence_capacity());
    EXPECT_EQ(e, a->evidence());
  }
  // Pinyin is left off here, so start makes no evidence at all.
  Assembler off;
  ASSERT_EQ(0, off.start(1));
  EXPECT_EQ(nullptr, off->evidence());
}

TEST_F(AssemblerTest, DialectVoteSetUpByStart) {
  Assembler a;
  a.dec.params["wdec_param_nDialects"] = "2";
  ASSERT_EQ(0, a.start(1));
  EXPECT_EQ(2, a->dialect_count());
  EXPECT_TRUE(a->mandarin());
  // There is no stop in between: a second start must replace the count of 2 by itself.
  a.dec.params["wdec_param_nDialects"] = "0";
  ASSERT_EQ(0, a.start(1));
  EXPECT_EQ(0, a->dialect_count());
}

// Two sessions starting their classifiers at once each keep their width.
TEST_F(AssemblerTest, ConcurrentStartsKeepTheirWidths) {
  // Both sessions read these shared values, so they are set before the threads exist.
  fake::world().feaParams["wmlp_param_output_size"] = "9004";
  fake::world().feaParams["wmlp_param_ubbwd_step"] = "4";
  // Both sessions hold the same loaded model, so the width has to belong to each session's builder
  // and not to anything they share.
  Assembler a8, a11;
  ASSERT_EQ(0, a8.hold({{1, "WFST"}, {3, "MLP_WAKEUP"}}));
  ASSERT_EQ(0, a11.hold({{1, "WFST"}, {3, "MLP_WAKEUP"}}));
  a8.cfg.woxa_param_bwakeupOn = a11.cfg.woxa_param_bwakeupOn = true;
  a8.cfg.woxa_param_ndim_output_noalign = 8;
  a11.cfg.woxa_param_ndim_output_noalign = 11;
  std::atomic<int> wrong(0);
  auto run = [&wrong](Assembler* a, int width) {
    for (int i = 0; i < 20; ++i) {
      // If start fails, the short circuit counts the error without touching the builder.
      if (a->start(1) != 0 || a->get().wake_builder()->window_classes() != width) ++wrong;
      a->get().stop();
    }
  };
  std::thread t8(run, &a8, 8), t11(run, &a11, 11);
  t8.join();
  t11.join();
  EXPECT_EQ(0, wrong.load());
}

TEST_F(AssemblerTest, SerialsAndResetsOfTheBuffers) {
  Assembler a;
  ASSERT_EQ(0, a.start(1));
  for (int f :
       {OxaFlushImp::kHtk, OxaFlushImp::kReadable, OxaFlushImp::kPlain, OxaFlushImp::kVad}) {
    for (int i = 0; i < 3; ++i) a->store_result(f, dup_text("t" + std::to_string(i)));
    const std::vector<Taken> t = a.take(f);
    ASSERT_EQ(3u, t.size());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(i, t[i].serial) << f;
    EXPECT_EQ("t2", t[2].text);
    // Serials go on after a hand-over; taken texts are not handed out again.
    a->store_result(f, dup_text("t3"));
    const std::vector<Taken> next = a.take(f);
    ASSERT_EQ(1u, next.size());
    EXPECT_EQ(3, next[0].serial);
    EXPECT_TRUE(a.take(f).empty());
  }
  // Partial and intent texts carry no serial, but both stored texts are still handed out.
  for (int f : {OxaFlushImp::kPgs, OxaFlushImp::kIntent}) {
    a->store_result(f, dup_text("p"));
    a->store_result(f, dup_text("q"));
    const std::vector<Taken> t = a.take(f);
    ASSERT_EQ(2u, t.size());
    EXPECT_EQ(-1, t[0].serial);
    EXPECT_EQ(-1, t[1].serial);
  }
  // A buffer marked without being read drops its texts at the next store.
  a->store_result(OxaFlushImp::kPlain, dup_text("unread"));
  {
    // The flag is set under the result mutex, and the block releases it before the next store uses
    // the buffer.
    fast_mutex_autolock hold(a->result_mutex());
    a->buffer(OxaFlushImp::kPlain)->handed_out = true;
  }
  a->store_result(OxaFlushImp::kPlain, dup_text("new"));
  // The loop above used plain serials 0 to 3, so "unread" took 4 and "new" gets 5: a dropped text
  // still uses up its number.
  const std::vector<Taken> plain = a.peek(OxaFlushImp::kPlain);
  ASSERT_EQ(1u, plain.size());
  EXPECT_EQ("new", plain[0].text);
  EXPECT_EQ(5, plain[0].serial);
  // Stop frees everything; the next start numbers from 0 again.
  for (int f = 0; f < OxaFlushImp::kFormatCount; ++f) a->store_result(f, dup_text("x"));
  EXPECT_EQ(0, a->stop());
  EXPECT_EQ(0, a->language());
  for (int f = 0; f < OxaFlushImp::kFormatCount; ++f) {
    EXPECT_TRUE(a.peek(f).empty()) << f;
    EXPECT_EQ(-1, a->buffer(f)->seq) << f;
    EXPECT_FALSE(a->buffer(f)->handed_out) << f;
  }
  ASSERT_EQ(0, a.start(1));
  a->store_result(OxaFlushImp::kReadable, dup_text("r"));
  EXPECT_EQ(0, a.peek(OxaFlushImp::kReadable)[0].serial);
}

// A worker stores partial, final and intent texts while a reader takes them
// the way the session does: every final text arrives once, in serial order,
// and every intent text arrives (ASan and TSan watch the texts).
TEST_F(AssemblerTest, WorkerStoresWhileReaderTakes) {
  Assembler a;
  ASSERT_EQ(0, a.start(1));
  const int kRounds = 300;
  std::atomic<bool> done(false);
  std::thread worker([&] {
    std::vector<DecWord> words(1);
    for (int i = 0; i < kRounds; ++i) {
      // The zero-padded width runs from 1 to 200 and starts over, so successive partial texts keep
      // changing length.
      std::snprintf(words[0].text, sizeof words[0].text, "%0*d", 1 + i % 200, i);
      DecResult r;
      r.wordCount = 1;
      r.words = words.data();
      a->processPGSRslt(r);
      a->store_result(OxaFlushImp::kHtk, dup_text("final " + std::to_string(i)));
      // The class must be set before the intent text is made, because that text prints it.
      a->set_rec_class(i);
      a->wGetRecResultFormat_intent();
    }
    done = true;
  });
  std::vector<Taken> finals, intents;
  size_t partials = 0;
  for (bool last = false; !last;) {
    // The flag is read before the takes. Once it is true, all stores are finished, so this last
    // pass drains everything; reading it after the takes could miss texts stored in between.
    last = done.load();
    for (const Taken& t : a.take(OxaFlushImp::kHtk)) finals.push_back(t);
    for (const Taken& t : a.take(OxaFlushImp::kIntent)) intents.push_back(t);
    for (const Taken& t : a.take(OxaFlushImp::kPgs)) partials += t.text.empty() ? 0 : 1;
  }
  // Join comes before the assertions, since an ASSERT that returned early would destroy a joinable
  // thread and terminate the program.
  worker.join();
  ASSERT_EQ(static_cast<size_t>(kRounds), finals.size());
  ASSERT_EQ(static_cast<size_t>(kRounds), intents.size());
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_EQ(i, finals[i].serial);
    EXPECT_EQ("final " + std::to_string(i), finals[i].text);
    EXPECT_EQ("intent_result: " + std::to_string(i), intents[i].text);
  }
  // No exact number of partial texts is required, unlike finals and intents, only that a non-empty
  // one arrived.
  EXPECT_GE(partials, 1u);
}

TEST(AssemblerBlank, FirstMaximumIsTheBlank) {
  const std::vector<int16_t> frame = {3, 9, 9, -2, 9};
  const struct {
    // Only the first n values count. With all five, 9 stands at 1, 2 and 4 and the first one wins,
    // so blank 2 is false. With n of 0 or less the answer is index 0.
    int n;
    int blank;
    bool is;
  } cases[] = {{5, 1, true},  {5, 2, false}, {1, 0, true}, {0, 0, true},
               {-3, 0, true}, {0, 1, false}, {2, 1, true}};
  for (const auto& c : cases)
    EXPECT_EQ(c.is, OxaFlushImp::isBlankFea(frame.data(), c.n, c.blank)) << c.n << " " << c.blank;
}

}  // namespace
