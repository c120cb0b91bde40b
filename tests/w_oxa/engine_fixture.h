// A running engine over fakes: the work directory, its oxa.cfg and the
// manager handle, torn down at the end of each test.
#pragma once

#include <gtest/gtest.h>

#include "cfg_oxa.h"
#include "fake_modules.h"
#include "oxa_interface_imp.h"
#include "test_util.h"
#include "w_oxa/w_oxa.h"

namespace oxa_test {

class EngineTest : public ::testing::Test {
 protected:
  // The [oxa] lines of the configuration; voice activity and
  // post-processing on unless a test says otherwise.
  virtual std::string oxa_section() const {
    return "woxa_param_bVadOn=1\nwoxa_param_bPostProcOn=1\n";
  }
  virtual void before_init() {}
  virtual std::string log_section() const { return "wlog_param_log_level=2\n"; }
  void SetUp() override {
    fake::reset();
    fake::clear_resources();
    before_init();
    dir_.write("oxa.cfg", "[oxa]\n" + oxa_section() + "[log]\n" + log_section());
    // The voice activity module's settings, which start-up needs when it is on.
    dir_.write("Kestrum.cfg", "[vad]\n");
    void* h = nullptr;
    ASSERT_EQ(0, wOxaInitialize(&h, dir_.path().c_str()));
    oxa_ = static_cast<OxaInterface*>(h);
    mgr_ = static_cast<VELM_OXA::OxaInterfaceImp*>(oxa_);
  }
  void TearDown() override {
    for (OxaInstBase* s : sessions_) oxa_->wOxaDestroy(s);
    sessions_.clear();
    EXPECT_EQ(0, wOxaUninitialize(oxa_));
    fake::clear_resources();
    CFG_OXA::get_inst() = CFG_OXA();
  }
  OxaInstBase* create() {
    OxaInstBase* s = nullptr;
    EXPECT_EQ(0, oxa_->wOxaCreate(&s));
    sessions_.push_back(s);
    return s;
  }
  void destroy(OxaInstBase* s) {
    for (size_t i = 0; i < sessions_.size(); ++i)
      if (sessions_[i] == s) sessions_.erase(sessions_.begin() + static_cast<long>(i));
    EXPECT_EQ(0, oxa_->wOxaDestroy(s));
  }
  static OxaResSet key(int id, const char* type) {
    OxaResSet k{};
    k.nResID = id;
    std::strncpy(k.szResType, type, sizeof k.szResType);
    return k;
  }

  TempDir dir_;
  OxaInterface* oxa_ = nullptr;
  VELM_OXA::OxaInterfaceImp* mgr_ = nullptr;
  std::vector<OxaInstBase*> sessions_;
};

}  // namespace oxa_test
