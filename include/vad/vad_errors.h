// Return codes of the voice activity entry points (wVad*) and of the audio
// quality check (wAqc*), with the names the module's log writes for them.
// The resource manager's codes are in vad_res_errors.h.
#pragma once

namespace Kestrum {

namespace vad_err {
const int kGeneral = 10001;       // VAD_ERROR_GENERAL
const int kAlreadyInit = 10002;   // VAD_ERROR_ALREADY_INIT
const int kNotInit = 10003;       // VAD_ERROR_NOT_INIT
const int kAlreadyStart = 10004;  // VAD_ERROR_ALREADY_START
const int kNotStart = 10005;      // VAD_ERROR_NOT_START
const int kInvPara = 10006;       // VAD_ERROR_INVALID_PARA
const int kInvParaValue = 10007;  // VAD_ERROR_INVALID_PARA_VALUE
const int kNullHandle = 10008;    // VAD_ERROR_NULL_HANDLE
const int kInvHandle = 10009;     // VAD_ERROR_INVALID_HANDLE
const int kNoBuffer = 10010;      // VAD_ERROR_NO_ENOUGH_BUFFER
const int kFinished = 10011;      // VAD_ERROR_CONTINUE_WRITE_REDAD_WHEN_FINISH

inline const char* name(int code) {
  switch (code) {
    case kGeneral:
      return "VAD_ERROR_GENERAL";
    case kAlreadyInit:
      return "VAD_ERROR_ALREADY_INIT";
    case kNotInit:
      return "VAD_ERROR_NOT_INIT";
    case kAlreadyStart:
      return "VAD_ERROR_ALREADY_START";
    case kNotStart:
      return "VAD_ERROR_NOT_START";
    case kInvPara:
      return "VAD_ERROR_INVALID_PARA";
    case kInvParaValue:
      return "VAD_ERROR_INVALID_PARA_VALUE";
    case kNullHandle:
      return "VAD_ERROR_NULL_HANDLE";
    case kInvHandle:
      return "VAD_ERROR_INVALID_HANDLE";
    case kNoBuffer:
      return "VAD_ERROR_NO_ENOUGH_BUFFER";
    case kFinished:
      return "VAD_ERROR_CONTINUE_WRITE_REDAD_WHEN_FINISH";
    default:
      return "ret";
  }
}
}  // namespace vad_err

namespace aqc_err {
const int kGeneral = 40001;       // WAQC_ERROR_GENERAL (out of memory, unexpected failure)
const int kNotInit = 40002;       // WAQC_ERROR_NOT_INIT
const int kAlreadyStart = 40003;  // WAQC_ERROR_ALREADY_START
const int kNotStart = 40004;      // WAQC_ERROR_NOT_START
const int kInvPara = 40009;       // WAQC_ERROR_INVALID_PARA
const int kNullHandle = 40011;    // WAQC_ERROR_NULL_HANDLE
const int kNoBuffer = 40013;      // WAQC_ERROR_BUF_NOT_ENOUGH

inline const char* name(int code) {
  switch (code) {
    case kGeneral:
      return "WAQC_ERROR_GENERAL";
    case kNotInit:
      return "WAQC_ERROR_NOT_INIT";
    case kAlreadyStart:
      return "WAQC_ERROR_ALREADY_START";
    case kNotStart:
      return "WAQC_ERROR_NOT_START";
    case kInvPara:
      return "WAQC_ERROR_INVALID_PARA";
    case kNullHandle:
      return "WAQC_ERROR_NULL_HANDLE";
    case kNoBuffer:
      return "WAQC_ERROR_BUF_NOT_ENOUGH";
    default:
      return "ret";
  }
}
}  // namespace aqc_err

}  // namespace Kestrum
