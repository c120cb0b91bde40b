// VELM_OXA::ResLoader_Fsa: the loader of "FSA" (grammar text) and "FSABIN"
// (saved grammar network) resources. This file is its frame: creation,
// the checks on size and dependencies, and the release of the compiled
// network (a gnrlResBase) through its virtual destructor. Compiling the
// grammar into that network is the grammar compiler's part of load_imp.
#pragma once

#include "res_loader/res_loader.h"

namespace VELM_OXA {

class ResLoader_Fsa : public ResLoader {
 public:
  static const uint64_t kMaxFsaText = 1048575;    // "FSA": 1 .. 1 MiB - 1 bytes
  static const uint64_t kMaxFsaImage = 31457279;  // "FSABIN": 1 .. 30 MiB - 1 bytes

  explicit ResLoader_Fsa(Res_mgr* manager) : ResLoader(manager) {}
  void unload(Res* res) override;
  int load_imp(Res*& res, const char* data, uint64_t size, RES_SET const& key, Res const** deps,
               int nDeps, int payloadOffset, char* md5, SV_DIALECT dialect) override;
  // 1 .. kMaxFsaText bytes of "FSA", 1 .. kMaxFsaImage of "FSABIN"; 15008.
  int check_size(uint64_t size, RES_SET const& key) const override;
  static int check_type_size(uint64_t size, RES_SET const& key);

  // The frame's checks: size within the type's limits, exactly one
  // dependency that is a loaded "WFST" with "WORDSYMS" and "TRIPHONESYMS"
  // sections. 0 or 15008; `*wfst` is the container.
  static int check_inputs(uint64_t size, RES_SET const& key, Res const** deps, int nDeps,
                          const GeneralResourceLink** wfst);
};

}  // namespace VELM_OXA
