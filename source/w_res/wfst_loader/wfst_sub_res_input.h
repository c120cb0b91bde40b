// The stored bytes a section loader is given, as WfstSubResParser takes
// them: the payload starts `payloadOffset` bytes into the `size` bytes.
#pragma once

#include "res/cfg_oxa_res.h"
#include "wfst/wfst_sub_res_parser.h"

namespace VELM_OXA {

// False when the offset does not lie within the data.
inline bool sub_res_input(const char* data, uint64_t size, int payloadOffset, const char* md5,
                          WfstSubResInput* in) {
  if (data == nullptr || payloadOffset < 0 || static_cast<uint64_t>(payloadOffset) > size)
    return false;
  in->stored = data + payloadOffset;
  in->storedSize = size - static_cast<uint64_t>(payloadOffset);
  in->md5 = md5;
  // Digests are compared when the engine-wide switch is on and the caller
  // gave one (a container always does).
  in->checkMd5 = CFG_OXA_RES::digest_check() && md5 != nullptr;
  return true;
}

}  // namespace VELM_OXA
