// The catch-all of the exported calls: no exception leaves a module. An
// allocation failure becomes the module's out-of-memory code, anything else
// its general failure code, with one ERROR line naming the call:
//   "<call> | out of memory Error: ret = <code>"
//   "<call> | <the exception's text> Error: ret = <code>"
//   "<call> | unexpected exception Error: ret = <code>"  (not a std::exception)
// Each module passes the codes of its own table.
#pragma once

#include <exception>
#include <new>
#include <utility>

#include "log/logging.h"

namespace oxa_err {

// Runs report(what, code); a line that cannot be written (memory ran out
// again while making it) is dropped, the code stays.
template <class Report>
void report_quietly(Report& report, const char* what, int code) noexcept {
  try {
    report(what, code);
  } catch (...) {
  }
}

// Call only inside a catch handler: the code of the exception being handled,
// `out_of_memory` for an allocation failure, `failure` for anything else.
// report(what, code) writes the line, `what` being "out of memory", the
// exception's text or "unexpected exception". Never throws.
template <class Report>
int code_of_exception(int out_of_memory, int failure, Report&& report) noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    report_quietly(report, "out of memory", out_of_memory);
    return out_of_memory;
  } catch (const std::exception& e) {
    report_quietly(report, e.what(), failure);
    return failure;
  } catch (...) {
    report_quietly(report, "unexpected exception", failure);
    return failure;
  }
}

// The same, written to the engine's log under the call's name `fn`; for the
// catch (...) of a function-try-block.
inline int code_of_exception(const char* fn, int out_of_memory, int failure) noexcept {
  return code_of_exception(out_of_memory, failure, [fn](const char* what, int code) {
    LOG(ERROR) << fn << " | " << what << error_ret(code);
  });
}

// Runs `body` (returning the call's code) inside the catch-all.
template <class Body>
int guarded_call(const char* fn, int out_of_memory, int failure, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return code_of_exception(fn, out_of_memory, failure);
  }
}

}  // namespace oxa_err
