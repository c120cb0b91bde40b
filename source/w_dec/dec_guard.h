// The decoder module's catch-all: every entry point and every DecInst or
// DecInterface call runs its body through dec_guarded, so no exception
// leaves the module; an allocation failure (or anything else thrown) is
// logged and answered with 12011.
#pragma once

#include <new>

#include "log/logging.h"

namespace VELM_OXA {

const int kDecFailed = 12011;

template <class F>
int dec_guarded(const char* fn, F&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    LOG(ERROR) << fn << " | out of memory" << error_ret(kDecFailed);
  } catch (...) {
    LOG(ERROR) << fn << " | unexpected failure" << error_ret(kDecFailed);
  }
  return kDecFailed;
}

}  // namespace VELM_OXA
