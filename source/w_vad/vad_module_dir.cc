#include "vad_module_dir.h"

#include <mutex>

namespace Kestrum {

namespace {
std::mutex g_dir_mutex;
std::string& dir_store() {
  static std::string dir;
  return dir;
}
}  // namespace

void vad_set_module_dir(const char* dir) {
  std::lock_guard<std::mutex> g(g_dir_mutex);
  dir_store() = dir ? dir : "";
}

std::string vad_module_dir() {
  std::lock_guard<std::mutex> g(g_dir_mutex);
  return dir_store();
}

std::string vad_module_path(const char* name) {
  std::string n = name ? name : "";
  if (!n.empty() && n[0] == '/') return n;
  std::string dir = vad_module_dir();
  if (dir.empty()) return "./" + n;
  if (dir.back() != '/') dir += '/';
  return dir + n;
}

}  // namespace Kestrum
