// A running engine over fakes with helpers to load fake resources and start
// sessions on them.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "oxa_inst_handle.h"
#include "oxa_inst_imp.h"

namespace oxa_test {

class SessionTest : public EngineTest {
 protected:
  static int objects_[4];
  void load_basic(bool withVadModel = true) {
    fake::add_network(1);
    fake::add_resource(2, "MLP_XN", &objects_[0]);
    if (withVadModel) {
      OxaResSet v = key(3, "MLP_VAD");
      ASSERT_EQ(0, oxa_->wOxaResourceAdd(v, "vad.bin", "FromFile", 0, 10, nullptr, 0, 0));
    }
  }
  std::vector<OxaResSet> basic_set(bool withVad = true) {
    std::vector<OxaResSet> set = {key(1, "WFST"), key(2, "MLP_XN")};
    if (withVad) set.push_back(key(3, "MLP_VAD"));
    return set;
  }
  static VELM_OXA::OxaInstImp* imp(OxaInstBase* s) { return VELM_OXA::OxaInstHandle::live(s); }
  // Use counts of every loaded resource, in load order.
  static std::vector<int> ref_counts() {
    std::vector<int> out;
    for (auto* l : fake::world().resources) out.push_back(l->getRefCount());
    return out;
  }
  static std::vector<std::string> strings(std::initializer_list<const char*> l) {
    return std::vector<std::string>(l.begin(), l.end());
  }
};

}  // namespace oxa_test
