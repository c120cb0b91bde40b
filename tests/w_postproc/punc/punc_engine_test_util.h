// Helpers of the punctuation engine tests: the designed model (word k of its
// list gets class k mod 5) loaded into the manager for one language, sentence
// networks with known times, and their text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "postproc/b_lstm_resource_mgr.h"
#include "postproc/c_post_proc_punc_engine.h"
#include "postproc/cfg_postproc.h"
#include "punc_test_util.h"
#include "punc_writer/punc_designed_model.h"

namespace punc_engine_test {

using punctest::Lang;
using VELM_OXA::CFG_POSTPROC;
using VELM_OXA::CPostProcPuncEngine;

// One inner slot: word, attribute; times are given by Net.
struct W {
  std::string word;
  int32_t attr = 0;
  W(const char* w, int32_t a = 0) : word(w), attr(a) {}
  W(std::string w, int32_t a = 0) : word(std::move(w)), attr(a) {}
};

// "<s>", the words, "</s>"; inner slot i (1-based) begins at 100 * i and
// ends at 100 * i + 50; the closing slot begins and ends at 100 * (n + 1).
inline cn::CnNet Net(const std::vector<W>& words) {
  cn::CnNet net;
  auto slot = [&](const std::string& w, int32_t a, int32_t b, int32_t e) {
    cn::PPSlotCell c;
    c.szWord = w;
    c.nAttribute = a;
    c.nStartPos = b;
    c.nEndPos = e;
    c.fCm = 0.5f;
    net.push_back(cn::CnSlot{c});
  };
  slot("<s>", 0, 0, 0);
  for (size_t i = 0; i < words.size(); ++i) {
    const int32_t t = int32_t(100 * (i + 1));
    slot(words[i].word, words[i].attr, t, t + 50);
  }
  const int32_t end = int32_t(100 * (words.size() + 1));
  slot("</s>", 0, end, end);
  return net;
}

// The inner slots' words joined by blanks.
inline std::string Text(const cn::CnNet& net) {
  std::string out;
  for (size_t i = 1; i + 1 < net.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += net[i].empty() ? std::string() : net[i][0].szWord;
  }
  return out;
}

// Loads the designed model (GBK or ASCII) as the one model of `language`,
// with the punctuation settings of CFG_POSTPROC restored at the end.
class DesignedModelTest : public testing::Test {
 protected:
  void SetUp() override { saved_ = CFG_POSTPROC::get_inst(); }
  void TearDown() override {
    CFG_POSTPROC::get_inst() = saved_;
    BLstmResourceMgr::GetInstance()->ResourceDel();
  }
  // Replaces every model by `model` for `language`.
  void Load(const punc_writer::PuncModel& model, int language) {
    BLstmResourceMgr* mgr = BLstmResourceMgr::GetInstance();
    mgr->ResourceDel();
    file_ = std::make_unique<punctest::TempFile>(punctest::Written(model).Bytes());
    ASSERT_EQ(mgr->ResourceAdd(file_->path().c_str(), "BILSTM_PUNC", Lang(language), 0), 0);
    mgr->setResAddFlag(Lang(language));
  }
  void LoadDesigned(int language) { Load(punc_writer::DesignedModel(language == 0), language); }
  static CFG_POSTPROC& cfg() { return CFG_POSTPROC::get_inst(); }

  CFG_POSTPROC saved_;
  std::unique_ptr<punctest::TempFile> file_;
};

}  // namespace punc_engine_test
