/*
 * Makes and deletes decoders according to the engine-wide network type. The type text is mapped to
 * a kind, the kind picks the class to construct, and an atomic keeps the kind last made for other
 * threads to read. Both calls run inside dec_guarded and report through their return code.
 */
#include "w_dec_interface_mgr.h"

#include "cfg_oxa_dec.h"
#include "dec/w_dec_api.h"
#include "dec_composite.h"
#include "dec_guard.h"
#include "log/logging.h"
#include "w_dec_decoder.h"

namespace VELM_OXA {

int wDecInterfaceMgr::decoder_kind(const std::string& type) {
  if (type == "wfst") return kDecKindWfst;
  if (type == "fsa") return kDecKindFsa;
  if (type == "wfst_fsa" || type == "wfst_multifsa" || type == "multifsa") return kDecKindComposite;
  return -1;
}

int wDecInterfaceMgr::wDecCreate(DecInst** dec) {
  return dec_guarded("wDecCreate", [&] {
    if (dec == nullptr) {
      LOG(ERROR) << "wDecCreate | para ppDecInst is NULL. OxaErr_Dec_InvParaVal="
                 << dec_err::kInvParaVal;
      return dec_err::kInvParaVal;
    }
    *dec = nullptr;
    // Reset before anything can fail, so after a failed creation the kind reads as kDecKindWfst
    // and not as that of an earlier decoder.
    nDecoderType.store(kDecKindWfst, std::memory_order_relaxed);
    // One copy of the setting for the whole call: the manager may change it
    // meanwhile.
    const std::string type = CFG_OXA_DEC::engine_copy().decoderNetType;
    const int kind = decoder_kind(type);
    if (kind < 0) {
      LOG(ERROR) << "the decNetType is error, please check! Error ret = " << dec_err::kInvPara;
      return dec_err::kInvPara;
    }
    switch (kind) {
      case kDecKindWfst:
        *dec = new wDecDecoder<WfstNet>();
        break;
      case kDecKindFsa:
        *dec = new wDecDecoder<DecFsaNetMgr>();
        break;
      // Three type texts share the composite kind, so the text itself decides: multifsa gets its
      // own class, wfst_fsa and wfst_multifsa share the other.
      default:
        if (type == "multifsa") {
          *dec = new MultiFsaInst();
        } else {
          *dec = new WfstFsaInst();
        }
        break;
    }
    nDecoderType.store(kind, std::memory_order_relaxed);
    LOG(INFO) << "wDecCreate | wDecCreate function | success";
    return 0;
  });
}

int wDecInterfaceMgr::wDecDestroy(DecInst** dec) {
  return dec_guarded("wDecDestroy", [&] {
    if (dec != nullptr && *dec != nullptr) {
      delete *dec;
      *dec = nullptr;
    }
    return 0;
  });
}

}  // namespace VELM_OXA
