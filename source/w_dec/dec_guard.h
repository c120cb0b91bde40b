// The decoder module's catch-all: every entry point and every DecInst or
// DecInterface call runs its body through dec_guarded, so no exception
// leaves the module; an allocation failure (or anything else thrown) is
// logged and answered with 12011.
#pragma once

#include "dec/w_dec_api.h"
#include "util/guarded_call.h"

namespace VELM_OXA {

template <class F>
int dec_guarded(const char* fn, F&& body) {
  return oxa_err::guarded_call(fn, dec_err::kInvCall, dec_err::kInvCall, body);
}

}  // namespace VELM_OXA
