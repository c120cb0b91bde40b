// Result codes of the grammar compiler (resource range, base 15000; the
// resource manager's own codes are res_err) and the helper that quotes
// grammar text in log lines.
#pragma once

#include <cstdint>
#include <string>

#include "util/oxa_errors.h"

namespace fsa_err {

const int kSaveSize = oxa_err::kRes + 101;     // 15101 saved network not of its computed length
const int kNetCycle = oxa_err::kRes + 106;     // 15106 cycle or unreachable part in the net lines
const int kBadGrammar = oxa_err::kRes + 108;   // 15108 grammar text or saved network invalid
const int kBufTooSmall = oxa_err::kRes + 110;  // 15110 caller's buffer too small
const int kParamNotSupported = oxa_err::kRes + 113;  // 15113 resource parameter not supported
const int kNoSlot = oxa_err::kRes + 114;        // 15114 slot not in the grammar; word filter fault
const int kBuildNet = oxa_err::kRes + 208;      // 15208 network build fault
const int kNetTooLarge = oxa_err::kRes + 209;   // 15209 grammar expands past the compile bound
const int kWordNotSpelt = oxa_err::kRes + 210;  // 15210 net-line word without a pronunciation
const int kSlotFull = oxa_err::kRes + 211;    // 15211 a slot past 10000 entries (compile or update)
const int kSlotNet = oxa_err::kRes + 216;     // 15216 slot line without a usable slot
const int kUpdateWord = oxa_err::kRes + 308;  // 15308 slot update fault
const int kUpdateFilter = oxa_err::kRes + 314;  // 15314 update word filter fault
const int kUpdateNoSlot = oxa_err::kRes + 316;  // 15316 no slot selected for the update

}  // namespace fsa_err

namespace fsa_log {

// At most `max` bytes of `text` for a log line: a TAB is written as \t, the
// other bytes below 0x20 and 0x7F as \xNN, and "..." marks a cut, which
// never parts the bytes of one character (UTF-8 when the text is UTF-8,
// else GBK). Grammar text comes from outside.
std::string excerpt(const char* text, uint64_t length, uint64_t max = 64);
inline std::string excerpt(const std::string& text, uint64_t max = 64) {
  return excerpt(text.data(), text.size(), max);
}

// Whether `length` bytes are well-formed UTF-8.
bool valid_utf8(const char* text, uint64_t length);

// The start of a message about a line of a grammar text: "grammar line N: ",
// or "grammar: " when the line number is not known (0).
std::string at_line(int32_t line);
// A grammar line for a message: its excerpt in double quotes.
inline std::string quoted(const std::string& line) { return "\"" + excerpt(line, 80) + "\""; }

}  // namespace fsa_log
