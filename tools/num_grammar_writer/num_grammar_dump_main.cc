// num_grammar_dump IN: prints the description of the number grammar resource
// IN, which num_grammar_write turns into the same bytes again.
#include <cstdio>
#include <string>

#include "num_grammar_writer/num_grammar_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: num_grammar_dump IN\n");
    return 2;
  }
  std::string bytes;
  if (!num_grammar::ReadFile(argv[1], &bytes)) {
    std::fprintf(stderr, "%s: cannot read\n", argv[1]);
    return 1;
  }
  std::string text;
  std::string error;
  if (!num_grammar::Dump(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &text,
                         &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
