// Formats the header that starts every log line, for example
//   [ERROR][2026/12/13-01:23:45 067][Tx01234]<blank>
// Internal to the logger; kept apart so the exact bytes can be tested.
#pragma once

#include <cstddef>
#include <ctime>

// Writes the header of a line of `severity` (0..3) at local time `t` plus
// `ms` milliseconds in process `pid` into `buf` (NUL-terminated, cut at
// `size`). Returns the header's length.
int FormatLogLineHeader(char* buf, size_t size, int severity, const struct tm& t, int ms, int pid);
