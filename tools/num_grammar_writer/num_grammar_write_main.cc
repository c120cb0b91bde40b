// num_grammar_write DESC OUT: writes the number grammar resource that the
// description file DESC holds (see num_grammar_writer.h) to OUT.
#include <cstdio>
#include <fstream>
#include <string>

#include "num_grammar_writer/num_grammar_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: num_grammar_write DESC OUT\n");
    return 2;
  }
  std::string text;
  if (!num_grammar::ReadFile(argv[1], &text)) {
    std::fprintf(stderr, "%s: cannot read\n", argv[1]);
    return 1;
  }
  num_grammar::Image image;
  std::string error;
  if (!num_grammar::Write(text, &image, &error)) {
    std::fprintf(stderr, "%s:%s\n", argv[1], error.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.bytes.data()),
            static_cast<std::streamsize>(image.bytes.size()));
  if (!out) {
    std::fprintf(stderr, "%s: cannot write\n", argv[2]);
    return 1;
  }
  return 0;
}
