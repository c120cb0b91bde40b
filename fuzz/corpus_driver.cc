// Runs a fuzz target's entry point over every file of its seed corpus, so the
// corpus is replayed by CTest in every build (gcc has no libFuzzer).
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static int run_path(const std::string& path, int* count) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "corpus: cannot read %s\n", path.c_str());
    return 1;
  }
  if (S_ISDIR(st.st_mode)) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return 1;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(dir);
    int rc = 0;
    for (const auto& n : names) rc |= run_path(path + "/" + n, count);
    return rc;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.empty() ? nullptr : bytes.data(), bytes.size());
  ++*count;
  return 0;
}

int main(int argc, char** argv) {
  int count = 0;
  int rc = 0;
  for (int i = 1; i < argc; ++i) rc |= run_path(argv[i], &count);
  // The empty input is always part of the corpus.
  LLVMFuzzerTestOneInput(nullptr, 0);
  std::printf("corpus: %d inputs run\n", count + 1);
  return rc;
}
