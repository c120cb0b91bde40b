// wDecInterfaceMgr: the decoder factory the engine keeps from initialise to
// uninitialise; every session makes and destroys its decoder through it.
// The kind made follows "wdec_param_decoderNetType" of the engine-wide
// configuration at the moment of the call. Sessions may be made and
// destroyed from several threads at once.
#pragma once

#include <atomic>
#include <string>

#include "dec/w_dec_api.h"
#include "util/oxa_export.h"

namespace VELM_OXA {

class wDecInterfaceMgr : public DecInterface {
 public:
  wDecInterfaceMgr() : nDecoderType(kDecKindWfst) {}
  ~wDecInterfaceMgr() override {}

  // Sets *dec to a new decoder of the configured kind: 0; 12013 for an
  // unknown kind (*dec null, kind kDecKindWfst); 12014 for a null dec; 12011 when it
  // cannot be made.
  OXA_EXPORT int wDecCreate(DecInst** dec) override;
  // Deletes *dec (null allowed) and clears the pointer; always 0.
  OXA_EXPORT int wDecDestroy(DecInst** dec) override;
  int wDecGetDecoderType() const override { return nDecoderType.load(std::memory_order_relaxed); }

  // Kind of a decoder type text: kDecKindWfst "wfst", kDecKindFsa "fsa",
  // kDecKindComposite "wfst_fsa", "wfst_multifsa" and "multifsa" (exact,
  // case-sensitive); -1 otherwise.
  static int decoder_kind(const std::string& type);

 private:
  wDecInterfaceMgr(const wDecInterfaceMgr&) = delete;
  wDecInterfaceMgr& operator=(const wDecInterfaceMgr&) = delete;

  std::atomic<int> nDecoderType;  // kind of the decoder made last, by any session
};

}  // namespace VELM_OXA
