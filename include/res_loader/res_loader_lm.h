// VELM_OXA::ResLoader_Lm: the loader of "LM" resources. It reads only the
// section header, the optional word map, the parameter block and the
// n-gram counts from the file and works out the positions of the model's
// tables (LMResParser); it has no memory form.
#pragma once

#include <cstdio>

#include "res_loader/lm_res_parser.h"
#include "res_loader/res_loader.h"

namespace VELM_OXA {

class ResLoader_Lm : public ResLoader {
 public:
  explicit ResLoader_Lm(Res_mgr* manager) : ResLoader(manager) {}
  int load(Res*& res, const char* file, uint64_t offset, uint64_t size, RES_SET const& key,
           Res const** deps, int nDeps) override;
  void unload(Res* res) override;
  int load_imp(Res*& res, const char* data, uint64_t size, RES_SET const& key, Res const** deps,
               int nDeps, int payloadOffset, char* md5, SV_DIALECT dialect) override;

  // Reads the parameter block and counts at sectionOffset + position,
  // advances position past them and fills counts and table positions.
  // `fileSize` bounds every position.
  static int parser_lm_res_parameter(LMResParser* lm, FILE* file, int64_t& sectionOffset,
                                     int64_t& position, int64_t fileSize);
};

}  // namespace VELM_OXA
