// num_grammar_fuzz_seeds SOURCE_DIR: writes the seed corpora of the number
// grammar fuzz targets from the fixture grammars and a few small
// descriptions, so the committed seeds can be made again:
//   num_grammar_fuzz_seeds .
// writes fuzz/corpus/nlp_res_fuzz/*.bin and fuzz/corpus/num_grammar_writer_fuzz/*.txt.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "num_grammar_writer/num_grammar_writer.h"

namespace {

// Small descriptions beside the fixtures: every item and option (the binary
// seed with list maps for the direct one), and nested spans.
const char kEverything[] = R"(dict direct mode=0
ab X
dict hashed mode=1 hash=unsigned extra
\u0073tate Y
\u00e9t\u00e9 X Z
dict listed mode=2
中文 Z Y
state s
state mid
state e
final e
arc s s any w=-3
arc s mid label Y open
arc s mid except - w=2 open Out
arc mid e char - close Out
arc mid e label X close
arc mid e label Z w=40 close Out
arc s e eps w=-2
names4 Alpha Beta
raw6 00ff10
option chunk2-twice
)";

const char kNested[] = R"(dict d mode=2
ab W
b V
state s
state a
state b
state c
final s
arc s s any
arc s a eps open
arc a b eps open
arc b c label W close Inner
arc c s eps close Outer
arc b c label V close
)";

bool Put(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: num_grammar_fuzz_seeds SOURCE_DIR\n");
    return 2;
  }
  const std::string root = argv[1];
  std::vector<std::pair<std::string, std::string>> descriptions;
  for (const char* name : {"english", "chinese"}) {
    std::string text;
    if (!num_grammar::ReadFile(root + "/tools/num_grammar_writer/grammars/" + name + ".txt",
                               &text)) {
      std::fprintf(stderr, "cannot read the %s fixture\n", name);
      return 1;
    }
    descriptions.emplace_back(name, text);
  }
  descriptions.emplace_back("everything", kEverything);
  descriptions.emplace_back("nested", kNested);
  const std::string bin = root + "/fuzz/corpus/nlp_res_fuzz";
  const std::string txt = root + "/fuzz/corpus/num_grammar_writer_fuzz";
  mkdir((root + "/fuzz/corpus").c_str(), 0755);
  mkdir(bin.c_str(), 0755);
  mkdir(txt.c_str(), 0755);
  for (const auto& d : descriptions) {
    // Binary seeds keep to small maps: a direct map alone takes 256 KB.
    std::string small = d.second;
    for (size_t p = small.find("mode=0"); p != std::string::npos; p = small.find("mode=0"))
      small[p + 5] = '2';
    num_grammar::Image image;
    std::string error;
    if (!num_grammar::Write(small, &image, &error)) {
      std::fprintf(stderr, "%s: %s\n", d.first.c_str(), error.c_str());
      return 1;
    }
    if (!Put(bin + "/" + d.first + ".bin", std::string(image.bytes.begin(), image.bytes.end())) ||
        !Put(txt + "/" + d.first + ".txt", d.second))
      return 1;
  }
  return 0;
}
