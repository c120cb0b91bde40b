/*
 * Works on paths, names and option text for the logger, partly as pure string functions and partly
 * through stat() and directory reads. The string helpers change their argument in place or append
 * to a caller's vector without clearing it. File searches filter names through the wildcard
 * matcher, and token lookup splits each table entry before comparing.
 */
#include "vad_log_util.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>

namespace VELM_LOG {

int trim_str(std::string& text, char ch) {
  size_t b = 0, e = text.size();
  // The unsigned cast keeps bytes from 128 up, such as UTF-8 text, from counting as negative and
  // being stripped. A space (32) stays unless `ch` is a space.
  auto strip = [ch](char c) { return (unsigned char)c < 32 || c == ch; };
  while (b < e && strip(text[b])) ++b;
  while (e > b && strip(text[e - 1])) --e;
  text = text.substr(b, e - b);
  return (int)text.size();
}

int normalize_path(std::string& path, char sep) {
  std::string out;
  out.reserve(path.size());
  size_t i = 0;
  // The prefix is copied as it stands, whatever `sep` is: with '/', \\srv\x becomes \\srv/x.
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    out += "\\\\";
    i = 2;
  }
  for (; i < path.size(); ++i) {
    char c = path[i];
    if (c == '/' || c == '\\') {
      if (!out.empty() && out.back() == sep && !(out.size() == 2 && out[0] == '\\')) continue;
      out += sep;
    } else {
      out += c;
    }
  }
  path = out;
  return (int)path.size();
}

bool is_abs_path(const std::string& path) {
  if (!path.empty() && path[0] == '/') return true;
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return true;
  return path.find(':') != std::string::npos;
}

std::string pathname_to_path(const std::string& path) {
  size_t p = path.find_last_of("/\\");
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

void path_to_dir_tree(const std::string& path, std::vector<std::string>& dirs) {
  // Parents come before their children, so directories can be created in list order. The last
  // component is listed only when a separator follows it: "a/b/" gives "a" and "a/b".
  for (size_t i = 1; i < path.size(); ++i) {
    if ((path[i] == '/' || path[i] == '\\') && path[i - 1] != '/' && path[i - 1] != '\\')
      dirs.push_back(path.substr(0, i));
  }
}

bool is_dir_exist(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

time_t file_mtime(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mtime;
}

std::string file_mtime_str(const std::string& path, const char* format) {
  time_t t = file_mtime(path);
  if (t == 0) return std::string();
  struct tm tmv;
  localtime_r(&t, &tmv);
  char buf[128];
  // A result that does not fit in 128 bytes makes strftime() return 0, which gives an empty
  // string.
  size_t n = strftime(buf, sizeof buf, format ? format : "%Y-%m-%d %H:%M:%S", &tmv);
  return std::string(buf, n);
}

bool match_string_i(const char* p, const char* s) {
  // Iterative wildcard match with one back-tracking point for the last '*'.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*s) {
    if (*p == '*') {
      star = p++;
      resume = s;
    } else if (*p == '?' ||
               (*p && std::tolower((unsigned char)*p) == std::tolower((unsigned char)*s))) {
      ++p;
      ++s;
    } else if (star) {
      // The last '*' takes one more byte and matching restarts behind it. With "*ab" on "aab", 'b'
      // fails against the second 'a', the star takes the first 'a', and "ab" then matches.
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == 0;
}

void find_files(const std::string& dir, const char* pattern, std::vector<std::string>& files) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  std::string base = dir;
  if (!base.empty() && base.back() != '/') base += '/';
  while (struct dirent* e = ::readdir(d)) {
    if (!match_string_i(pattern, e->d_name)) continue;
    std::string full = base + e->d_name;
    struct stat st;
    // lstat() looks at a link itself, so symbolic links are left out even when they lead to
    // regular files.
    if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(full);
  }
  ::closedir(d);
}

void split_str(const std::string& text, std::vector<std::string>& pieces, const char* separators,
               bool trim, bool skip_empty) {
  std::string cur;
  auto emit = [&]() {
    // The cut to 400 bytes comes before trimming, so leading blanks use up part of that length.
    std::string p = cur.substr(0, 400);
    if (trim) {
      size_t b = 0, e = p.size();
      while (b < e && (unsigned char)p[b] < 33) ++b;
      while (e > b && (unsigned char)p[e - 1] < 33) --e;
      p = p.substr(b, e - b);
    }
    if (!(skip_empty && p.empty())) pieces.push_back(p);
    cur.clear();
  };
  for (char c : text) {
    // strchr() also finds the terminator, so without the zero test a zero byte in the text would
    // split it.
    if (c != 0 && std::strchr(separators, c) != nullptr) {
      emit();
    } else {
      cur += c;
    }
  }
  // The text after the last separator is a piece too: "a," gives "a" and an empty piece unless
  // `skip_empty` is set.
  emit();
}

int get_maped_token(int& value, const std::string& text, const TokenEntry* table, int count) {
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> names;
    split_str(table[i].names, names, ",;", true, true);
    for (const std::string& n : names) {
      // Comparing the lengths first stops a name from matching a longer text that merely begins
      // with it.
      if (n.size() == text.size() && strncasecmp(n.c_str(), text.c_str(), n.size()) == 0) {
        value = table[i].value;
        return 0;
      }
    }
  }
  return -1;
}

void strlwr(std::string& text) {
  for (char& c : text) c = (char)std::tolower((unsigned char)c);
}

}  // namespace VELM_LOG
