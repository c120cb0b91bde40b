// The process-wide punctuation model manager.
#include <gtest/gtest.h>

#include <cstring>

#include "postproc/b_lstm_resource_mgr.h"
#include "punc_test_util.h"

namespace {

using namespace punctest;

// Adds, looks up, replaces and deletes models written to temporary files, and checks the return
// codes and what stays recorded per name and per language. The manager is one object for the whole
// process, so the fixture deletes its model before and after each test. Lookups hand out shared
// pointers, and several tests keep one across a replacement or a delete to see that the model
// outlives its entry. The added flag and the prior name are set by separate calls after the add.
const char kName[] = "BILSTM_PUNC";

class PuncManager : public testing::Test {
 protected:
  void SetUp() override { mgr().ResourceDel(); }
  void TearDown() override { mgr().ResourceDel(); }
  static BLstmResourceMgr& mgr() { return *BLstmResourceMgr::GetInstance(); }

  // A model file of `out_dim` classes at byte offset 16.
  static std::vector<uint8_t> ModelBytes(int out_dim, uint32_t seed = 1) {
    RandomShape s;
    s.out_dim = out_dim;
    Options opt;
    opt.offset = 16;
    return Written(RandomModel(s, seed), opt).Bytes();
  }
  // What the post-processing resource call does after a successful add.
  static void MarkAdded(int32_t language) {
    mgr().setResAddFlag(Lang(language));
    mgr().setPriorValueFlag(Lang(language), "prior_value");
  }
};

// A path that leads to no file gives 17009, while a file that opens but holds no valid model at
// the offset gives -1. The rows run without a delete between them, so the checks after each one
// must find the manager still empty.
TEST_F(PuncManager, RefusedAddsRecordNothing) {
  TempFile good(ModelBytes(5));
  std::vector<uint8_t> bad = ModelBytes(5);
  // The model starts at byte 16, so 136 is the place of the field within the model. The other
  // bytes stay good, which leaves this value as the reason for the refusal.
  bad[16 + 136] = 31;  // layer_num
  TempFile damaged(bad);
  struct Row {
    const char* path;
    int offset;
    int code;
    size_t errors;
  } rows[] = {
      {nullptr, 16, 17009, 1},
      {"", 16, 17009, 1},
      {"/nonexistent/punc.bin", 16, 17009, 1},
      {damaged.path().c_str(), 16, -1, 1},
      {good.path().c_str(), 17, -1, 1},  // the wrong offset
      {good.path().c_str(), -16, -1, 1},
  };
  for (const Row& r : rows) {
    int rc = 0;
    std::string log = Stderr([&] { rc = mgr().ResourceAdd(r.path, kName, Lang(0), r.offset); });
    EXPECT_EQ(rc, r.code) << (r.path ? r.path : "null");
    EXPECT_EQ(Count(log, "[ERROR]"), r.errors) << log;
    EXPECT_EQ(mgr().GetRes(kName), nullptr);
    EXPECT_EQ(mgr().getResNameOf(Lang(0)), nullptr);
    EXPECT_EQ(mgr().isResAddFlagOf(Lang(0)), 0u);
  }
}

TEST_F(PuncManager, AddRecordsTheNameAndLeavesTheFlagToTheCaller) {
  TempFile file(ModelBytes(5));
  ASSERT_EQ(mgr().ResourceAdd(file.path().c_str(), kName, Lang(6), 16), 0);
  std::shared_ptr<const BibLstmMemRes> m = mgr().GetRes(kName);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->header.out_dim, 5u);
  EXPECT_NE(m->q_section<int8_t>(kSecWr, 1), nullptr);
  ASSERT_NE(mgr().getResNameOf(Lang(6)), nullptr);
  EXPECT_STREQ(mgr().getResNameOf(Lang(6)), kName);
  // The add alone leaves the flag at 0 and the prior name null; both change only with MarkAdded
  // below.
  EXPECT_EQ(mgr().isResAddFlagOf(Lang(6)), 0u);
  EXPECT_EQ(mgr().getPriorNameOf(Lang(6)), nullptr);
  MarkAdded(6);
  EXPECT_EQ(mgr().isResAddFlagOf(Lang(6)), 1u);
  EXPECT_STREQ(mgr().getPriorNameOf(Lang(6)), "prior_value");
  EXPECT_EQ(mgr().GetRes("OTHER"), nullptr);
  EXPECT_EQ(mgr().GetRes(nullptr), nullptr);
  // Languages outside the flag table are ignored.
  mgr().setResAddFlag(Lang(16));
  mgr().setResAddFlag(Lang(-1));
  EXPECT_EQ(mgr().isResAddFlagOf(Lang(16)), 0u);
  EXPECT_EQ(mgr().isResAddFlagOf(Lang(-1)), 0u);
}

TEST_F(PuncManager, AddUnderAPresentNameReplacesIt) {
  // The class counts differ, 5 against 3, so out_dim tells which of the two models a pointer leads
  // to.
  TempFile first(ModelBytes(5, 1)), second(ModelBytes(3, 2));
  ASSERT_EQ(mgr().ResourceAdd(first.path().c_str(), kName, Lang(0), 16), 0);
  std::shared_ptr<const BibLstmMemRes> held = mgr().GetRes(kName);
  const char* name = mgr().getResNameOf(Lang(0));
  ASSERT_EQ(mgr().ResourceAdd(second.path().c_str(), kName, Lang(1), 16), 0);
  EXPECT_EQ(mgr().GetRes(kName)->header.out_dim, 3u);
  // The first stays whole for its holder and goes once released.
  EXPECT_EQ(held->header.out_dim, 5u);
  EXPECT_EQ(held->get_tag_string(4), "!");
  // A count of 1 shows that the manager dropped its own reference when the second model took the
  // name.
  EXPECT_EQ(held.use_count(), 1);
  // Letting the first model go before the names are compared shows that `name` does not point into
  // it.
  held.reset();
  // Handed-out names stay valid.
  EXPECT_STREQ(name, kName);
  EXPECT_STREQ(mgr().getResNameOf(Lang(1)), kName);
}

TEST_F(PuncManager, DeleteOnAnEmptyManagerChangesNothing) {
  EXPECT_EQ(mgr().ResourceDel(), 0);
  EXPECT_EQ(mgr().GetRes(kName), nullptr);
  // A second delete in a row must succeed as well, since SetUp and TearDown both rely on deleting
  // from an empty manager.
  EXPECT_EQ(mgr().ResourceDel(), 0);
}

// The post-processing add refuses a second model until a delete; a delete
// clears what the first add recorded, so only the new language has a model.
TEST_F(PuncManager, DeleteThenAddForAnotherLanguage) {
  TempFile file(ModelBytes(5));
  ASSERT_EQ(mgr().ResourceAdd(file.path().c_str(), kName, Lang(0), 16), 0);
  MarkAdded(0);
  EXPECT_EQ(mgr().ResourceDel(), 0);
  EXPECT_EQ(mgr().GetRes(kName), nullptr);
  EXPECT_EQ(mgr().isResAddFlagOf(Lang(0)), 0u);
  EXPECT_EQ(mgr().getResNameOf(Lang(0)), nullptr);
  EXPECT_EQ(mgr().getPriorNameOf(Lang(0)), nullptr);
  ASSERT_EQ(mgr().ResourceAdd(file.path().c_str(), kName, Lang(1), 16), 0);
  MarkAdded(1);
  EXPECT_EQ(mgr().isResAddFlagOf(Lang(1)), 1u);
  EXPECT_STREQ(mgr().getResNameOf(Lang(1)), kName);
  EXPECT_EQ(mgr().isResAddFlagOf(Lang(0)), 0u);
  EXPECT_EQ(mgr().getResNameOf(Lang(0)), nullptr);
}

// A model deleted while an instance holds it stays readable until released
// (LeakSanitizer checks that it then goes).
TEST_F(PuncManager, DeletedModelLivesWhileHeld) {
  TempFile file(ModelBytes(5));
  ASSERT_EQ(mgr().ResourceAdd(file.path().c_str(), kName, Lang(0), 16), 0);
  std::shared_ptr<const BibLstmMemRes> held = mgr().GetRes(kName);
  // Copied before the delete, to compare the contents afterwards: one row of 32 weights for each
  // of the 5 classes. The 32 has to match the width of the last layer in the random model.
  std::vector<int8_t> out_w(held->out_w_q, held->out_w_q + 5 * 32);
  ASSERT_EQ(mgr().ResourceDel(), 0);
  EXPECT_EQ(mgr().GetRes(kName), nullptr);
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(std::memcmp(held->out_w_q, out_w.data(), out_w.size()), 0);
  EXPECT_EQ(held->word_dict.GetWordID("w3"), 3);
  // The rows belong to the caller and must go back through FreeWrodFeture. Building them uses the
  // model's dictionary after the manager has forgotten the model.
  int16_t* rows = held->MallocWrodFeture_fix({"w1", "w2"}, {});
  ASSERT_NE(rows, nullptr);
  BibLstmMemRes::FreeWrodFeture(rows);
  held.reset();
}

}  // namespace
