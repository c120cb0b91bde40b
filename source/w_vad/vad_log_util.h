// Path, wildcard and token helpers of the voice activity module's logger
// (namespace VELM_LOG): reading its configuration file, naming and pruning
// its rotated files. Plain functions on strings; no state, no logging.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace VELM_LOG {

// Strips bytes below 32 and `ch` from both ends; returns the new length.
int trim_str(std::string& text, char ch);
// Every '/' and '\' becomes `sep`, runs of separators collapse to one (a
// leading double backslash is kept); returns the new length.
int normalize_path(std::string& path, char sep);
// A leading '/', a leading double backslash or any ':'.
bool is_abs_path(const std::string& path);
// The directory part up to and including the last '/' or '\' ("" if none).
std::string pathname_to_path(const std::string& path);
// Every prefix of `path` that ends just before a separator ("a/b/c" gives
// "a" and "a/b"; a leading "/" gives no empty entry).
void path_to_dir_tree(const std::string& path, std::vector<std::string>& dirs);
bool is_dir_exist(const std::string& path);
// Modification time, 0 when the file cannot be examined.
time_t file_mtime(const std::string& path);
// The modification time formatted with `format` (default "%Y-%m-%d
// %H:%M:%S"); empty when there is none.
std::string file_mtime_str(const std::string& path, const char* format = nullptr);
// '*' matches any run, '?' any one byte; letters compared ignoring case.
bool match_string_i(const char* pattern, const char* name);
// Appends to `files` the regular files of `dir` whose names match `pattern`
// (ignoring case), as dir-joined paths. Subdirectories are not entered.
void find_files(const std::string& dir, const char* pattern, std::vector<std::string>& files);
// Splits at any byte of `separators`; pieces keep at most 400 bytes; with
// `trim` they lose bytes below 33 at both ends; with `skip_empty` empty
// pieces are dropped.
void split_str(const std::string& text, std::vector<std::string>& pieces, const char* separators,
               bool trim, bool skip_empty);
// One entry of a token table: value and its names separated by ',' or ';'.
struct TokenEntry {
  int value;
  const char* names;
};
// Sets `value` from the first entry one of whose names equals `text`
// ignoring case and returns 0; -1 (value unchanged) when none does.
int get_maped_token(int& value, const std::string& text, const TokenEntry* table, int count);
// ASCII lower case in place.
void strlwr(std::string& text);

}  // namespace VELM_LOG
