// Result codes of the engine and its sessions (base 10000). Codes of the
// other modules pass through unchanged; the voice activity module's own
// 10001..10011 (w_vad) overlap these.
#pragma once

#include "util/oxa_errors.h"

namespace engine_err {

const int kFailed = oxa_err::kEngine + 1;                                   // 10001 a step failed
const int kNotStart = oxa_err::kEngine + oxa_err::kNotStart;                // 10004
const int kAlreadyStart = oxa_err::kEngine + oxa_err::kAlreadyStart;        // 10005
const int kNotSupported = oxa_err::kEngine + oxa_err::kNotSupported;        // 10006
const int kResMissing = oxa_err::kEngine + oxa_err::kResMissing;            // 10008
const int kResInvalid = oxa_err::kEngine + oxa_err::kResInvalid;            // 10009
const int kBufTooSmall = oxa_err::kEngine + oxa_err::kBufTooSmall;          // 10010
const int kInvCall = oxa_err::kEngine + oxa_err::kInvCall;                  // 10011 also no memory
const int kInvHandle = oxa_err::kEngine + oxa_err::kInvHandle;              // 10012
const int kInvPara = oxa_err::kEngine + oxa_err::kInvPara;                  // 10013
const int kInvParaVal = oxa_err::kEngine + oxa_err::kInvParaVal;            // 10014
const int kOutOfRange = oxa_err::kEngine + oxa_err::kOutOfRange;            // 10015
const int kDecoderMismatch = oxa_err::kEngine + oxa_err::kDecoderMismatch;  // 10017

}  // namespace engine_err
