// The decoder module's catch-all: every entry point and every DecInst or
// DecInterface call runs its body through dec_guarded, so no exception
// leaves the module; an allocation failure (or anything else thrown) is
// logged and answered with 12011.
#pragma once

#include "util/guarded_call.h"
#include "util/oxa_errors.h"

namespace VELM_OXA {

const int kDecFailed = oxa_err::kDec + oxa_err::kInvCall;  // 12011

template <class F>
int dec_guarded(const char* fn, F&& body) {
  return oxa_err::guarded_call(fn, kDecFailed, kDecFailed, body);
}

}  // namespace VELM_OXA
