// Helpers of the engine tests: temporary work directories with an oxa.cfg.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace oxa_test {

// A fresh directory under /tmp, removed with its files at destruction.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/oxa_test_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  // Removed in process: a shell forked from a test with threads can hang
  // under qemu-user before it runs.
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(file(name), std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::string path_;
};

}  // namespace oxa_test
