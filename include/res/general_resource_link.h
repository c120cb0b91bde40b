// VELM_OXA::GeneralResourceLink: the record every loader creates. It owns
// the type's inner object (deleted by the loader's unload) and lists the
// sub-resources a container added to the manager (not owned: the
// container's unload deletes them through the manager).
#pragma once

#include "res/res.h"

namespace VELM_OXA {

const int kMaxSubResLinks = 16;

class GeneralResourceLink : public Res {
 public:
  GeneralResourceLink(const RES_SET& key, const char* url);
  ~GeneralResourceLink() override;

  // Appends a sub-resource link; false when all 16 entries are taken
  // (the container must then fail its load).
  bool add_sub_res(Res* sub);
  // The first sub-resource whose type name equals `type` exactly, or null.
  Res* find_sub_res(const char* type) const;

  // For "FSA" and "FSABIN" resources this holds a gnrlResBase*.
  void* pInnerRes;
  Res* pSubResLinks[kMaxSubResLinks];
  int32_t nSubResCount;
};

}  // namespace VELM_OXA
