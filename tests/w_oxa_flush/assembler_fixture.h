// The result assembler of the tests: a real OxaFlushImp over the fakes of
// the neighbouring modules (tests/w_oxa/fake_modules.cc), a scripted decoder
// and a resolver on the fake resource manager; and the session's way of
// taking texts out of a buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cfg_oxa.h"
#include "oxa_flush_imp.h"
#include "oxa_module_api.h"
#include "oxa_res_parser.h"
#include "scripted_dec.h"
#include "util/text_encoding.h"
#include "w_oxa/fake_modules.h"

extern "C" {
VELM_OXA::IRes_mgr* createOxaResMgr(const char*);
void destroyOxaResMgr(VELM_OXA::IRes_mgr*);
}

namespace oxa_flush_test {

using VELM_OXA::OxaFlushImp;
using VELM_OXA::OxaResultBuffer;

// One text taken from a buffer, with its serial.
struct Taken {
  std::string text;
  int32_t serial;
};

// Engine text of a UTF-8 literal for a language type: GBK for 0.
inline std::string engine_text(const std::string& utf8, int language) {
  return language == 0 ? utf8gbk(utf8.c_str()) : utf8;
}

// A stored text: NUL-terminated, or with `framed` the cipher's buffer whose
// first four bytes give its length.
inline std::string text_of(const char* p, bool framed) {
  if (!framed) return p;
  const uint8_t* u = reinterpret_cast<const uint8_t*>(p);
  const uint32_t n = u[0] | u[1] << 8 | u[2] << 16 | static_cast<uint32_t>(u[3]) << 24;
  return std::string(p, n);
}

class Assembler {
 public:
  // With `withVad` the assembler gets a voice activity instance; without
  // `withPp` no post-processing instance.
  explicit Assembler(bool withVad = false, bool withPp = true) {
    VELM_OXA::bind_fea_api();
    VELM_OXA::bind_pp_api();
    VELM_OXA::bind_rescore_api();
    VELM_OXA::bind_fa_api();
    mgr_ = createOxaResMgr("");
    parser_.reset(new VELM_OXA::OxaResParser(mgr_));
    flush_.reset(new OxaFlushImp(withVad ? &vad_ : nullptr, &fea_, &dec, &rescore_, &fa_,
                                 withPp ? &pp_ : nullptr, &cfg, parser_.get()));
    dec.params["wdec_param_nFrameSplit"] = "1";
    dec.params["wdec_param_nDimSplitStep"] = "9004";
    dec.params["wdec_param_nDialects"] = "0";
    dec.params["wdec_param_state_count"] = "3";
  }
  ~Assembler() {
    flush_.reset();
    parser_->stop();
    parser_.reset();
    destroyOxaResMgr(mgr_);
  }
  Assembler(const Assembler&) = delete;
  Assembler& operator=(const Assembler&) = delete;

  OxaFlushImp* operator->() { return flush_.get(); }
  OxaFlushImp& get() { return *flush_; }

  // Resolves the resources of the fake manager with these ids and types.
  int hold(const std::vector<std::pair<int, std::string>>& keys) {
    std::vector<OxaResSet> set(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      set[i] = OxaResSet();
      set[i].nResID = keys[i].first;
      keys[i].second.copy(set[i].szResType, sizeof set[i].szResType - 1);
    }
    return parser_->start(set.data(), static_cast<int>(set.size()));
  }
  int start(OXA_LANGUAGE_TYPE language = 1) { return flush_->start(&cfg, language); }
  void set_key(const char* key) {
    std::memset(flush_->szOutputKey, 0, sizeof flush_->szOutputKey);
    std::strncpy(flush_->szOutputKey, key, sizeof flush_->szOutputKey - 1);
  }

  // What the session's reader does: under the result lock, takes the texts
  // out (dropping those kept since the last mark) and marks the buffer.
  std::vector<Taken> take(int format) {
    std::vector<Taken> out;
    fast_mutex_autolock hold(flush_->result_mutex());
    OxaResultBuffer* b = flush_->buffer(format);
    if (b->handed_out) b->free_texts();
    for (size_t i = 0; i < b->texts.size(); ++i) {
      out.push_back({b->texts[i], b->indexes[i]});
      std::free(b->texts[i]);
    }
    b->texts.clear();
    b->indexes.clear();
    b->handed_out = true;
    return out;
  }
  // The texts a buffer holds, left in place.
  std::vector<Taken> peek(int format, bool framed = false) {
    std::vector<Taken> out;
    fast_mutex_autolock hold(flush_->result_mutex());
    OxaResultBuffer* b = flush_->buffer(format);
    for (size_t i = 0; i < b->texts.size(); ++i)
      out.push_back({text_of(b->texts[i], framed), b->indexes[i]});
    return out;
  }

  CFG_OXA cfg;
  ScriptedDec dec;

 private:
  int fea_ = 1;
  int pp_ = 4;
  int vad_ = 2;
  int rescore_ = 3;
  int fa_ = 5;
  VELM_OXA::IRes_mgr* mgr_;
  std::unique_ptr<VELM_OXA::OxaResParser> parser_;
  std::unique_ptr<OxaFlushImp> flush_;
};

// A malloc'ed copy of `s`, as buffers hold texts.
inline char* dup_text(const std::string& s) {
  char* t = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(t, s.c_str(), s.size() + 1);
  return t;
}

}  // namespace oxa_flush_test
