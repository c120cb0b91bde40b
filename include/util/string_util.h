// String and file helpers of the namespace sp: splitting, trimming and
// formatting byte strings that may hold GBK or UTF-8 text, and reading small
// text files. Used by result formatting, the grammar compiler, post-processing,
// number normalisation and voice activity detection.
//
// Double-byte rule: where a function offers it, a byte from 0x80 to 0xFE
// followed by a byte other than NUL starts one multi-byte character, which is
// never split, trimmed inside or taken for a separator. Nothing here reports
// errors except read_text_file; all functions are reentrant.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sp {

// Appends to `out` the pieces of `text` between bytes of `seps`. Never clears
// `out`; an empty text appends nothing. With `quotes`, nothing splits inside a
// stretch opened and closed by the same quote (' or "); with `strip_quotes`
// too, an enclosing quote is taken off the piece. `trim` or `skip_empty` take
// bytes of 0x20 or less (and, in double-byte mode, full-width spaces A1 A1)
// off both ends; `skip_empty` drops empty pieces. Pieces keep at most 16383
// bytes. Returns 0.
int split_str(const char* text, std::vector<std::string>& out, const char* seps, bool trim,
              bool skip_empty, bool quotes, bool strip_quotes, bool double_byte);
// The same over wide text, without double-byte mode; trimming takes off
// spaces and characters whose low 16 bits are 0x1F or less.
int split_str(const wchar_t* text, std::vector<std::wstring>& out, const wchar_t* seps, bool trim,
              bool skip_empty, bool quotes, bool strip_quotes);

// Width argument of split_full_str, trim_str and char_bytes for UTF-8 text:
// a character's width comes from its lead byte (2 for C0-DF, 3 for E0-EF, 4
// for F0-F7, 1 otherwise) and ends early at a byte that is not a continuation
// byte (80-BF), so a separator is never taken into a broken sequence.
const int kUtf8Width = -1;

// Bytes of the character that begins at `p` (p < end): 1 unless the byte lies
// from 0x80 to 0xFE and the next one is not NUL; then `width` (kUtf8Width:
// the UTF-8 rule above). Never reaches past `end`.
size_t char_bytes(const char* p, const char* end, int width);

// Appends the non-empty pieces of `text` between separator bytes (a NUL byte
// inside the string also separates). A byte from 0x80 to 0xFE followed by a
// byte other than NUL starts a character of `width` bytes (2 for GBK, 3 for
// UTF-8, 1 for plain text, kUtf8Width for UTF-8 by lead byte), never split.
// Returns 0.
int split_full_str(const std::string& text, std::vector<std::string>& out, const char* seps,
                   int width);

// Removes from both ends of `s` the bytes below 0x20 and the byte `extra`;
// with `double_byte`, characters of `width` bytes (kUtf8Width: by lead byte)
// are passed over whole and the full-width space A1 A1 also counts as blank.
// Returns the new length.
int trim_str(std::string& s, char extra, bool double_byte, int width);
// trim_str with width 2.
int trim_str(std::string& s, char extra, bool double_byte);

// True when `p` is not null, its first byte lies from 0x80 to 0xFE and its second is not NUL.
bool is_quanjiao(const char* p);

// `value` printed with the printf format `format` ("%d" when null), at most 1023 bytes.
std::string itostr(int value, const char* format);

// True when `path` opens for reading (also for a directory).
bool is_file_exist(const char* path);

// Replaces `out` with the text of the file at `path`, up to its first 0xFF byte;
// each 999-byte chunk read is kept up to its first NUL byte. Returns 0, or
// errno when the file does not open (then `out` is empty).
int read_text_file(const char* path, std::string& out);

// `text` converted to multibyte text in the current locale; when that fails,
// every character narrowed to its low byte, up to the first NUL byte. `len`,
// when not null, receives the result's length.
std::string wchar2char(const wchar_t* text, size_t* len);

}  // namespace sp
