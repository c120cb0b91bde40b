// fsabin_fuzz_seeds DIR: writes the seed corpus of the saved grammar network
// fuzz target (DIR/fsabin_fuzz/...) from the hand-built sample network and a
// small compiled grammar, so the committed seeds can be made again:
// fsabin_fuzz_seeds fuzz/corpus
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "fsa/fsa_net.h"
#include "fsa/fsa_res_loader.h"
#include "fsa_writer/fsabin_sample.h"
#include "fsa_writer/grammar_text_writer.h"
#include "fsa_writer/lexicon_fixture.h"

namespace {

// False when the network cannot be saved or the file cannot be opened or written.
bool put(const std::string& dir, const std::string& name, FsaNet& net) {
  std::string image(static_cast<size_t>(net.get_fsa_res_size()), '\0');
  int written = 0;
  if (net.saveRes(&image[0], static_cast<int>(image.size()), written) != 0) return false;
  std::ofstream out(dir + "/" + name, std::ios::binary);
  // Only the `written` bytes that saveRes reports go out, not the whole buffer. A stream that
  // failed to open stays failed, so the return below covers that too.
  out.write(image.data(), written);
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fsabin_fuzz_seeds DIR\n");
    return 2;
  }
  std::string err;
  std::unique_ptr<LexiconFixture> lex =
      make_lexicon(fsabin_sample::kTriphones, fsabin_sample::kWords, &err);
  if (lex == nullptr) {
    std::fprintf(stderr, "lexicon: %s\n", err.c_str());
    return 1;
  }
  const std::string dir = std::string(argv[1]) + "/fsabin_fuzz";
  // Makes the last level only, so DIR itself must exist. The result is not checked: an existing
  // directory is fine, and a missing one shows when put() opens its file.
  mkdir(dir.c_str(), 0755);
  // `lex` keeps ownership of both tables; it is declared before the networks and so outlives them.
  auto make = [&] {
    std::unique_ptr<FsaNet> n(new FsaNet);
    n->setRes(lex->words.get(), lex->triphones.get(), nullptr);
    n->setDependencyDigest(fsabin_sample::kDigest);
    return n;
  };
  std::unique_ptr<FsaNet> sample = make();
  fsabin_sample::fill(sample.get());
  std::unique_ptr<FsaNet> spareOnly = make();
  // A single default-constructed node, with neither fill() nor a grammar build.
  spareOnly->fsaRes()->nodes.emplace_back();
  std::unique_ptr<FsaNet> compiled = make();
  // Three sentences run from node 0 to node 3: "ab c ab" and "c c ab" through the slots, and "c
  // ab" over the direct arc.
  const std::string text =
      GrammarTextWriter()
          .header()
          .net_block({{0, 1, "<s1>"}, {1, 2, "<s2>"}, {0, 2, "c"}, {2, 3, "ab"}})
          .slot("s1", {"ab", "c"})
          .slot("s2", {"c"})
          .text();
  Fsa_res_loader parser;
  FSA_LANGUAGE_TYPE language = FSA_LANGUAGE_NONE;
  // The order matters: the build takes the parser and `language` only after the parse has returned
  // 0.
  if (parser.parseFsaFile(text.data(), text.size(), language) != 0 ||
      compiled->buildFsaNet(parser, language) != 0) {
    std::fprintf(stderr, "grammar does not compile\n");
    return 1;
  }
  if (!put(dir, "sample", *sample) || !put(dir, "spare_only", *spareOnly) ||
      !put(dir, "compiled", *compiled)) {
    std::fprintf(stderr, "writing seeds failed\n");
    return 1;
  }
  return 0;
}
