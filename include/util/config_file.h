// Configuration files read whole, once. A start-up reads a settings file
// (oxa.cfg, Kestrum.cfg) into memory and holds it with a config_file_scope
// while its modules read their sections: every reader of that path
// (ini_section::open, config_file_present) then takes the bytes held, so one
// read gives every section, and a file that changes or fails meanwhile cannot
// lose one section alone.
//
//   std::string text;
//   int err = 0;
//   if (sp::read_config_file(path, &text, &err) == sp::config_read::kFailed) ...
//   sp::config_file_scope hold(path, &text);  // or nullptr: read as missing
//   module_a_init(path);  // ini_section::open(path, "a") reads `text`
//
// Cost: one open and one read of the file; a lookup of the held file is one
// comparison of paths under a lock.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace sp {

// Longest configuration file read: a longer one is a failure (EFBIG).
const size_t kMaxConfigFileBytes = size_t(16) << 20;

enum class config_read {
  kRead,     // the file's bytes are in the text
  kMissing,  // no file there (ENOENT), or one of another kind than a regular
             // file (a FIFO, a directory: the WARNING of fopen_regular)
  kFailed,   // the file is there and cannot be read: the errno is given
};

// Reads the regular file at `path` into `*text` (cleared first). On kFailed
// `*err` is the errno of the step that failed (EACCES, EMFILE, ENOMEM, EIO;
// EFBIG for a file longer than kMaxConfigFileBytes). Throws std::bad_alloc
// when the text cannot be held.
config_read read_config_file(const char* path, std::string* text, int* err);

// While it lives, the file at `path` reads as `*text` (as missing when
// `text` is null) to ini_section::open and config_file_present of that same
// path text, in every thread. Scopes of other paths may live beside it; of
// two of one path the newer is read. The text is copied.
class config_file_scope {
 public:
  config_file_scope(const char* path, const std::string* text);
  ~config_file_scope();
  config_file_scope(const config_file_scope&) = delete;
  config_file_scope& operator=(const config_file_scope&) = delete;

  struct held_file;

 private:
  std::shared_ptr<const held_file> mine_;
};

// The text held for `path` by a living config_file_scope: set `*held` to it
// (null when the scope holds it as missing) and return true; false when no
// scope holds that path.
bool held_config_file(const char* path, std::shared_ptr<const std::string>* held);

// Whether the configuration file at `path` is there to be read: the held
// answer while a scope holds the path, else whether it opens as a regular file.
bool config_file_present(const char* path);

}  // namespace sp
