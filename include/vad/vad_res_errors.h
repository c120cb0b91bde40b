// Return codes of the voice activity resource manager and its loaders, with
// the names the module's log writes for them.
#pragma once

namespace Kestrum {
namespace vad_res_err {

const int kNotExist = 20001;      // RES_MGR_ERROR_RESOURCE_NOT_EXIST
const int kAlreadyExist = 20002;  // RES_MGR_ERROR_RESOURCE_ALREADY_EXIST
const int kInvPara = 20004;       // RES_MGR_ERROR_INVALID_PARA
const int kInvParaVal = 20005;    // RES_MGR_ERROR_INVALID_PARA_VALUE
const int kNullHandle = 20007;    // RES_MGR_ERROR_NULL_HANDLE
const int kMaker = 20008;         // wrong maker field
const int kTooOld = 20010;        // RES_MGR_ERROR_RESOURCE_TOO_OLD
const int kInUse = 20012;         // RES_MGR_ERROR_RESOURCE_DELETE
const int kMd5 = 20013;           // RES_MGR_ERROR_MD5MATCH_DATA
const int kResType = 20014;       // RES_MGR_ERROR_RES_TYPE
const int kDamaged = 20016;       // RES_MGR_ERROR_RES_DAMAGED
const int kWriteLock = 20017;     // RES_MGR_ERROR_WRITE_LOCK_FAIL
const int kReadLock = 20018;      // RES_MGR_ERROR_READ_LOCK_FAIL
const int kUpdateFail = 20019;    // RES_MGR_ERROR_UPDATE_FAIL
const int kSaveFail = 20020;      // RES_MGR_ERROR_SAVE_FAIL
const int kDecrypt = 20023;       // RES_MGR_ERROR_DECRYPT_ERROR

// The logged name of a code, "ret" for one without a name.
const char* name(int code);

}  // namespace vad_res_err
}  // namespace Kestrum
