// tone_words OUTDIR: writes the tone-word resource set (tone_words.h) into
// OUTDIR, which is made when missing.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tone_words/tone_words.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tone_words OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "tone_words: cannot make %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  std::string err;
  if (!tone_words::write_set(dir, &err)) {
    std::fprintf(stderr, "tone_words: %s\n", err.c_str());
    return 1;
  }
  std::printf("tone_words: resource set written to %s\n", dir.c_str());
  return 0;
}
