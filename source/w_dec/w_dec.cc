// The exported wOxaDec* entry points: the factory's creation and release,
// and the engine-wide [dec] configuration. Each runs inside the module's
// catch-all.
#include <cstring>
#include <memory>
#include <string>

#include "cfg_oxa_dec.h"
#include "dec/w_dec_api.h"
#include "dec_guard.h"
#include "dec_res_parser.h"
#include "log/logging.h"
#include "w_dec_interface_mgr.h"

using VELM_OXA::dec_guarded;

namespace {

// Logs and hands `code` back, so a caller can refuse in a single return statement. `codeName` is
// only text for the log.
int refuse_null(const char* fn, const char* what, int code, const char* codeName) {
  LOG(ERROR) << fn << " | para " << what << " is NULL. " << codeName << "=" << code;
  return code;
}

// Checks the name and the value pointer of a parameter call: 0, or the code.
int check_param(const char* fn, const char* key, const void* value, const char* valueName) {
  // The name is tested first, so a call with both pointers null reports the name's code, and the
  // lookup below gets a non-null key.
  if (key == nullptr) return refuse_null(fn, "param", dec_err::kInvPara, "OxaErr_Dec_InvPara");
  if (value == nullptr)
    return refuse_null(fn, valueName, dec_err::kInvParaVal, "OxaErr_Dec_InvParaVal");
  if (dec_param_find(key, kDecParamSid) < 0) {
    LOG(ERROR) << fn << " | invalid para" << error_ret(dec_err::kInvPara);
    return dec_err::kInvPara;
  }
  return 0;
}

}  // namespace

extern "C" {

// The order is path, configuration, resource parser, then the hand-over. If a step throws, the
// unique_ptr frees the manager and the caller's pointer stays null.
int wOxaDecInitialize(DecInterface** mgr, const char* dir) {
  return dec_guarded("wOxaDecInitialize", [&] {
    if (mgr == nullptr)
      return refuse_null("wOxaDecInitialize", "ppDecMgr", dec_err::kInvParaVal,
                         "OxaErr_Dec_InvParaVal");
    // Handed out once the start succeeded: a failed one leaves no manager.
    *mgr = nullptr;
    std::unique_ptr<VELM_OXA::wDecInterfaceMgr> made(new VELM_OXA::wDecInterfaceMgr());
    std::string path = "./oxa.cfg";
    // A separator is added only where none ends the directory: "res" and "res/" both give
    // "res/oxa.cfg". A null or empty directory keeps the file in the working directory.
    if (dir != nullptr && *dir != '\0') {
      path = dir;
      if (path.back() != '/' && path.back() != '\\') path += '/';
      path += "oxa.cfg";
    }
    {
      // One hold of the lock covers the reset to defaults, the load and the dump, so a parameter
      // call on another thread cannot see a half-loaded configuration. The block ends before the
      // parser's init, which runs without this lock.
      std::lock_guard<std::mutex> hold(CFG_OXA_DEC::engine_lock());
      // From the defaults: nothing of an earlier start-up's file is kept.
      CFG_OXA_DEC::get_inst() = CFG_OXA_DEC();
      CFG_OXA_DEC::get_inst().init(path.c_str());
      LOG(INFO) << "wOxaDecInitialize | wDecInitialize param: " << CFG_OXA_DEC::get_inst().dump();
    }
    VELM_OXA::DecRes_Parser::get_inst().init();
    *mgr = made.release();
    LOG(INFO) << "wOxaDecInitialize | wDecInitialize succeed!";
    return 0;
  });
}

int wOxaDecUninitialize(DecInterface* mgr) {
  return dec_guarded("wOxaDecUninitialize", [&] {
    if (mgr == nullptr) {
      LOG(ERROR) << "wOxaDecUninitialize | pDecMgr handle is NULL. OxaErr_Dec_InvHandle="
                 << dec_err::kInvHandle;
      return dec_err::kInvHandle;
    }
    // Ends the ownership that wOxaDecInitialize handed to the caller; the handle must not be used
    // again.
    delete mgr;
    LOG(INFO) << "wOxaDecUninitialize | wDecUninitialize succeed!";
    return 0;
  });
}

int wOxaDecSetParameter(const char* key, const char* value) {
  return dec_guarded("wOxaDecSetParameter", [&] {
    if (const int bad = check_param("wOxaSetParameter", key, value, "paramValue")) return bad;
    // The decoder network type is the one parameter that can be set engine-wide. Another known
    // name is logged and changes nothing, yet returns 0, so the return value does not tell the two
    // cases apart.
    if (dec_param_find(key, kDecParamSid) != kDecParamDecoderNetType) {
      LOG(ERROR) << "wOxaSetParameter | wDecSetParameter err, param = " << key
                 << ", paramValue =" << value << error_ret(0);
      return 0;
    }
    std::lock_guard<std::mutex> hold(CFG_OXA_DEC::engine_lock());
    CFG_OXA_DEC::get_inst().set_para_value(key, value);
    return 0;
  });
}

int wOxaDecGetParameter(const char* key, char* buf, int len) {
  return dec_guarded("wOxaDecGetParameter", [&] {
    if (const int bad = check_param("wOxaGetParameter", key, buf, "paramValue")) return bad;
    // As in the setter, another known name returns 0. The buffer is then left as the caller passed
    // it, so it must not be read as a result.
    if (dec_param_find(key, kDecParamSid) != kDecParamDecoderNetType) {
      LOG(ERROR) << "wOxaGetParameter | wDecGetParameter err, param = " << key << error_ret(0);
      return 0;
    }
    std::lock_guard<std::mutex> hold(CFG_OXA_DEC::engine_lock());
    // The value is copied out under the lock, so a concurrent set cannot change it midway. A
    // nonzero result is logged as a buffer that is too short and passed on unchanged.
    const int ret = CFG_OXA_DEC::get_inst().get_para_value(key, buf, len);
    if (ret != 0)
      LOG(ERROR) << "wOxaGetParameter | para string length not enough" << error_ret(ret);
    return ret;
  });
}

}  // extern "C"
