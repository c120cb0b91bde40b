// Grammar texts through the parser and the whole compile over a small
// writer-made lexicon: any text gives 0 or a code, never a crash.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fsa/fsa_net.h"
#include "fsa/fsa_res_loader.h"
#include "fsa_writer/lexicon_fixture.h"

namespace {

const LexiconFixture* lexicon() {
  static std::unique_ptr<LexiconFixture> lex = [] {
    std::string err;
    return make_lexicon("-\nsil\naa\nbb\nss\niy\nblank\n",
                        "-\n<s>\n</s>\na aa\nb bb\nc ss iy\nd aa | bb ss\n\xB1\xB1 bb iy\n", &err);
  }();
  return lex.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const LexiconFixture* lex = lexicon();
  if (lex == nullptr) return 0;
  Fsa_res_loader parser;
  FSA_LANGUAGE_TYPE language = FSA_LANGUAGE_NONE;
  if (parser.parseFsaFile(reinterpret_cast<const char*>(data), size, language) != 0) return 0;
  FsaNet net;
  net.setRes(lex->words.get(), lex->triphones.get(), nullptr);
  net.buildFsaNet(parser, language);
  return 0;
}
