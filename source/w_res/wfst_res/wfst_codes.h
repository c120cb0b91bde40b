// Result codes of the network resource readers (the resource manager's
// base 15000), used by every reader in this folder.
#pragma once

#include "util/oxa_errors.h"

namespace wfst_err {

const int kBadName = oxa_err::kRes + 6;  // 15006 container name wrong
const int kBadRes = oxa_err::kRes + 8;   // 15008 bad data, decompression, digest, version
const int kNoFile = oxa_err::kRes + 9;   // 15009 file cannot be opened
const int kBadArg = oxa_err::kRes + 14;  // 15014 zero size, failed seek, unknown phones

}  // namespace wfst_err
