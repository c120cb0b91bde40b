// Body of the post-processing list fuzz targets: one list of a resource type
// is added, a session made, one text post-processed, the list deleted.
//
// Input: the first line is the language (its first byte, mod 15) and the
// confusion-network text (the rest of that line); the lines after it are the
// list. The list reaches the loader through a memory file.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "log/log_destination.h"
#include "postproc/w_postproc_api.h"

namespace pp_fuzz {

inline int FuzzList(const char* type, const uint8_t* data, size_t size) {
  static int fd = [] {
    LogDestination::SetLogDestination(-1, nullptr);
    return memfd_create("pp_list", 0);
  }();
  if (fd < 0 || size < 1) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t eol = input.find('\n');
  const std::string first = input.substr(0, eol);
  const std::string list = eol == std::string::npos ? std::string() : input.substr(eol + 1);
  const int language = first.empty() ? 0 : static_cast<uint8_t>(first[0]) % 15;
  const std::string text = first.empty() ? std::string() : first.substr(1);

  if (ftruncate(fd, 0) != 0 || pwrite(fd, list.data(), list.size(), 0) < 0) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  ppSetParameter(nullptr, "wpostproc_param_languagetype", std::to_string(language).c_str());
  if (ppResourceAdd(type, path.c_str(), language, 0) == 0) {
    void* h = nullptr;
    if (ppCreate(&h) == 0) {
      const char* out = nullptr;
      ppProcess(h, text.c_str(), true, &out, true);
      ppDestroy(h);
    }
  }
  ppResourceDel(type);
  return 0;
}

}  // namespace pp_fuzz
