/*
 * Keeps one place for the whole process, a directory and optionally an explicit configuration
 * file, behind a mutex. The setters replace both parts together. The path functions resolve names
 * against the directory at the time of the call, so a later change does not alter paths already
 * returned.
 */
#include "vad_module_dir.h"

#include <sys/stat.h>

#include <mutex>

namespace Kestrum {

namespace {
std::mutex g_dir_mutex;
struct Place {
  std::string dir;
  std::string cfg_file;  // empty: Kestrum.cfg in dir
};
Place& place() {
  static Place p;
  return p;
}
}  // namespace

void vad_set_module_dir(const char* dir) {
  std::lock_guard<std::mutex> g(g_dir_mutex);
  place().dir = dir ? dir : "";
  place().cfg_file.clear();
}

namespace {
bool is_dir_or_none(const std::string& p) {
  struct stat st;
  return p.empty() || (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}
}  // namespace

std::string vad_cfg_file_of(const char* path) {
  std::string p = path ? path : "";
  if (!is_dir_or_none(p)) return p;
  if (p.empty()) return "./Kestrum.cfg";
  return p.back() == '/' ? p + "Kestrum.cfg" : p + "/Kestrum.cfg";
}

void vad_set_module_path(const char* path) {
  std::string p = path ? path : "";
  // Handled before the lock is taken, because vad_set_module_dir locks the same non-recursive
  // mutex.
  if (is_dir_or_none(p)) {
    vad_set_module_dir(p.c_str());
    return;
  }
  const size_t slash = p.rfind('/');
  std::lock_guard<std::mutex> g(g_dir_mutex);
  // "/a.cfg" keeps the directory "/", "conf/a.cfg" gives "conf", and a bare name gives none.
  place().dir = slash == std::string::npos ? "" : p.substr(0, slash == 0 ? 1 : slash);
  place().cfg_file = p;
}

std::string vad_module_dir() {
  std::lock_guard<std::mutex> g(g_dir_mutex);
  return place().dir;
}

std::string vad_module_path(const char* name) {
  std::string n = name ? name : "";
  if (!n.empty() && n[0] == '/') return n;
  std::string dir = vad_module_dir();
  if (dir.empty()) return "./" + n;
  if (dir.back() != '/') dir += '/';
  return dir + n;
}

std::string vad_module_cfg_file() {
  {
    // The inner scope drops this lock before vad_module_path takes it again.
    std::lock_guard<std::mutex> g(g_dir_mutex);
    if (!place().cfg_file.empty()) return place().cfg_file;
  }
  return vad_module_path("Kestrum.cfg");
}

}  // namespace Kestrum
