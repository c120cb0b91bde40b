// g2p_writer: writes a letter-to-phone model section from a rules file.
//   g2p_writer RULES OUT
// Each line of RULES: letters, phones (joined by '|'), weight, separated by
// blanks; lines starting with '#' are skipped.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "fsa_writer/g2p_model_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: g2p_writer RULES OUT\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "g2p_writer: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<G2pRule> rules;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    G2pRule r;
    if (!(ls >> r.letters >> r.phones >> r.weight)) {
      std::fprintf(stderr, "g2p_writer: bad line: %s\n", line.c_str());
      return 1;
    }
    rules.push_back(r);
  }
  std::string bytes = write_g2p_model(g2p_model_from_rules(rules));
  std::ofstream out(argv[2], std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 1;
}
