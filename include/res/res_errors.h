// Result codes of the resource manager and its loaders (base 15000).
#pragma once

#include "util/oxa_errors.h"

namespace res_err {

const int kNotSupported = oxa_err::kRes + 6;   // 15006 type or form not supported
const int kBadRes = oxa_err::kRes + 8;         // 15008 resource data invalid or missing
const int kNotExist = oxa_err::kRes + 9;       // 15009 file or resource not found
const int kBufTooSmall = oxa_err::kRes + 10;   // 15010 caller's buffer too small
const int kInUse = oxa_err::kRes + 11;         // 15011 in use, depended on, being deleted
const int kInvPara = oxa_err::kRes + 13;       // 15013 OxaErr_Res_InvPara
const int kInvParaVal = oxa_err::kRes + 14;    // 15014 OxaErr_Res_InvParaVal
const int kAlreadyExist = oxa_err::kRes + 17;  // 15017 loaded or being added
const int kReadLock = oxa_err::kRes + 18;      // 15018 read lock not available
const int kWriteLock = oxa_err::kRes + 19;     // 15019 write lock held

}  // namespace res_err
