// The WARNING of a configuration record whose file gives a key a value that
// is not a number of the field's type as written (see
// sp::ini_section::number_fault). The reader's getter stores its reading all
// the same; the record only reports it, through config_warning (kept while
// the logger is not yet set up).
#pragma once

#include <string>

#include "log/config_warning.h"
#include "log/logging.h"
#include "util/ini_section.h"

template <class T>
void warn_number_fault(const sp::ini_section<char>& ini, const char* who, const char* key,
                       const T&) {
  const std::string fault = ini.number_fault<T>(key);
  if (!fault.empty()) config_warning(std::string(who) + " | " + fault);
}
