// Configuration record of the feature module, section [fea] of oxa.cfg: one
// process-wide singleton read at start-up, and one copy per feature instance.
// The record and its walk, visit(), which serves the file reader, the dump
// and the parameter routing, are made from the module's rows, OXA_FEA_ROWS in
// w_oxa/cfg_oxa_fields.h (the network keys among them).
#pragma once

#include <cstdint>
#include <string>

#include "cfg_oxa_mlp.h"
#include "w_oxa/cfg_oxa_fields.h"

namespace VELM_OXA {

// The longest quiet lead-in and lead-out (wfea_param_edge_pad), in ms.
constexpr int kMaxEdgePadMs = 300;

struct CFG_OXA_FEA {
  OXA_FEA_ROWS(OXA_ROW_DECLARE, OXA_ROW_DECLARE)
  OXA_ADDED_FEA(OXA_ROW_DECLARE)

  // Calls v(key, field) for every row of OXA_FEA_ROWS, then of OXA_ADDED_FEA,
  // in order.
  template <class Visitor>
  void visit(Visitor& v) {
#define OXA_FEA_VISIT(kind, key, member, def) v(#key, member);
    OXA_FEA_ROWS(OXA_FEA_VISIT, OXA_FEA_VISIT)
    OXA_ADDED_FEA(OXA_FEA_VISIT)
#undef OXA_FEA_VISIT
  }

  static CFG_OXA_FEA& get_inst();
  // Reads section [fea] of `path` ("./oxa.cfg" when NULL) over the current
  // values; a file that cannot be opened changes nothing. An edge pad outside
  // 0..kMaxEdgePadMs is warned about and taken as the nearer end, a warp type
  // other than 0 or 1 as 0 (the bands), a warp factor outside
  // kMinWarpFactor..kMaxWarpFactor as the nearer end (nan as 1). Returns 0.
  int init(const char* path);
  // "key:value," for every field, no blanks.
  std::string dump() const;
};

}  // namespace VELM_OXA
