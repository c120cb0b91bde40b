// What a grammar compiler test's body logs, for the tests that check the
// compiler's WARNING and ERROR lines.
#pragma once

#include <functional>
#include <string>

#include "core/log/log_test_util.h"
#include "log/log_destination.h"

// What `body` logs at WARNING and ERROR level (the logger is not set up in
// these programs, so its lines go to standard error); ERROR level after.
inline std::string logged(const std::function<void()>& body) {
  LogDestination::SetLogDestination(OXA_WARNING, "");
  logtest::Capture err(2);
  body();
  std::string out = err.Get();
  LogDestination::SetLogDestination(OXA_ERROR, "");
  return out;
}
