// Test fixture of the n-gram lookup: an ARPA text converted by the LM writer
// into a file under the temporary directory (its name carries the process id:
// other builds may run the same test at the same time) and loaded by the LM
// loader, with a decoder word table made from the model's words: id 0
// "<eps>", the model's words in reverse order, one word the model lacks, and
// the hot-word marker last.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "res/general_resource_link.h"
#include "res_loader/lm_res_parser.h"
#include "res_loader/res_loader_lm.h"
#include "res_writer/arpa_reader.h"
#include "res_writer/lm_trie_writer.h"

namespace rescore_test {

inline std::vector<std::string> decoder_words(const std::vector<std::string>& vocab) {
  std::vector<std::string> w{"<eps>"};
  for (size_t i = vocab.size(); i-- > 0;) w.push_back(vocab[i]);
  w.push_back("zz_not_in_the_model");
  w.push_back("#HOTWORD#");
  return w;
}

class ConvertedLm {
 public:
  // `words` null makes a model without word map.
  ConvertedLm(const std::string& name, const std::string& arpa,
              const std::vector<std::string>* words) {
    path = ::testing::TempDir() + "rescore_lm_" + std::to_string(getpid()) + "_" + name;
    res_writer::ArpaModel model;
    std::string err;
    ok = res_writer::read_arpa(arpa, &model, &err) &&
         res_writer::arpa_to_lm(model, words, &conv, &err);
    EXPECT_TRUE(ok) << err;
    if (!ok) return;
    ok = res_writer::write_lm_file(path, conv.spec);
    EXPECT_TRUE(ok);
    key_ = VELM_OXA::make_res_set(1, "LM");
    loader_.create_res(res_, key_, path.c_str());
    loadCode = loader_.load(res_, path.c_str(), 0, 1, key_, nullptr, 0);
    EXPECT_EQ(0, loadCode);
  }
  ~ConvertedLm() {
    if (res_ != nullptr) loader_.unload(res_);
    std::remove(path.c_str());
  }
  const VELM_OXA::LMResParser* lm() const {
    auto* link = dynamic_cast<VELM_OXA::GeneralResourceLink*>(res_);
    return link == nullptr ? nullptr : static_cast<const VELM_OXA::LMResParser*>(link->pInnerRes);
  }

  std::string path;
  bool ok = false;
  int loadCode = -1;
  res_writer::LmConversion conv;

 private:
  VELM_OXA::ResLoader_Lm loader_{nullptr};
  VELM_OXA::Res* res_ = nullptr;
  RES_SET key_;
};

}  // namespace rescore_test
