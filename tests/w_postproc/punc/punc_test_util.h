// Helpers of the punctuation model tests: writer-made model bytes, temporary
// files, and counting the ERROR lines a call logs (the logger writes to
// standard error in tests).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "biblstm_mem_res.h"
#include "postproc/post_proc_types.h"
#include "punc_writer/punc_random_model.h"

namespace punctest {

using punc_writer::Options;
using punc_writer::PuncModel;
using punc_writer::PuncModelWriter;
using punc_writer::RandomModel;
using punc_writer::RandomShape;

// A writer that has laid `model` out (the test fails when it cannot).
inline PuncModelWriter Written(const PuncModel& model, const Options& opt = Options()) {
  PuncModelWriter w;
  std::string err;
  EXPECT_TRUE(w.Build(model, opt, &err)) << err;
  return w;
}

// A file removed when the object goes.
class TempFile {
 public:
  TempFile() {
    char tmpl[] = "/tmp/oxa_punc_test_XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    path_ = tmpl;
  }
  explicit TempFile(const std::vector<uint8_t>& bytes) : TempFile() { Write(bytes); }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  void Write(const std::vector<uint8_t>& bytes) const {
    FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) {
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

// Standard error of `body`.
template <class F>
std::string Stderr(F body) {
  testing::internal::CaptureStderr();
  body();
  return testing::internal::GetCapturedStderr();
}

// A post-processing language code.
inline LanguageType Lang(int v) { return static_cast<LanguageType>(v); }

// True when the object holds nothing of a model.
inline bool Empty(const BibLstmMemRes& m) {
  return m.payload == nullptr && m.header.layer_num == 0 && m.header.payload_end == 0 &&
         m.word_dict.id2word.empty() && m.tag_dict.id2word.empty() && m.emb_q == nullptr &&
         m.out_w_q == nullptr && m.sec_q[0][1] == nullptr && m.emb.rows == 0;
}

}  // namespace punctest
