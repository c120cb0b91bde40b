// The number exclusion list loader, then one sentence normalised with the
// list loaded and without it.
//
// Input: byte 0 the language (mod 15); up to the first "\n" the sentence,
// words separated by blanks; the lines after it are the list, which reaches
// the loader through a memory file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "post_proc_num_fuzz.h"

namespace {

std::string Run(const cn::CnNet& sentence, int language) {
  cn::CnNet net = sentence;
  VELM_OXA::CPostProcNumEngine engine;
  bool carry = false;
  std::string carryText;
  engine.Process(net, ConfigInfo(), static_cast<LanguageType>(language), 1, carry, carryText, true,
                 true);
  num_fuzz::Check(sentence, net, language);
  return num_test::Show(net, static_cast<LanguageType>(language));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using VELM_OXA::CPostProcNumEngine;
  num_fuzz::SetUpOnce();
  static const int fd = memfd_create("num_exclusion", 0);
  if (fd < 0 || size < 1) return 0;
  const int language = data[0] % 15;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t eol = input.find('\n');
  const std::string words = input.substr(0, eol);
  const std::string list = eol == std::string::npos ? std::string() : input.substr(eol + 1);
  if (ftruncate(fd, 0) != 0 || pwrite(fd, list.data(), list.size(), 0) < 0) return 0;

  const cn::CnNet sentence = num_test::MakeNet(words, static_cast<LanguageType>(language));
  const std::string plain = Run(sentence, language);
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (CPostProcNumEngine::LoadExcludeResource(path.c_str(), static_cast<LanguageType>(language)) !=
      0)
    std::abort();
  const std::string excluded = Run(sentence, language);
  // Without a line of two units or more nothing can be excluded.
  if (CPostProcNumEngine::replace_2wordhash.empty() && excluded != plain) std::abort();
  CPostProcNumEngine::DelNotReplace();
  return 0;
}
