// VELM_OXA::OtherInfo: the extra record of every arc of a rescoring lattice
// (LatticeVelm<OtherInfo>), which the hot-word step fills on the shortcut
// arcs it adds and the n-gram expansion copies along. A value: copying one
// copies its word ids.
#pragma once

#include <cstdint>
#include <vector>

#include "dec/lat_def.h"

namespace VELM_OXA {

struct OtherInfo {
  int32_t nReserved0 = 0;
  int32_t nReserved1 = 0;
  int32_t nHotWord = 0;  // 1 on a shortcut arc of a matched hot word
  int32_t nReserved3 = 0;
  float fHotWordWeight = 1.0f;         // the matched hot word's weight on a shortcut arc
  std::vector<int32_t> vecHotWordIds;  // its word ids, from the matched node towards the root
};

}  // namespace VELM_OXA
