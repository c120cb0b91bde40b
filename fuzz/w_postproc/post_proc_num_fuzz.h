// Shared by the number engine fuzz targets: one grammar for every language
// (number words of several scripts anywhere in the text, also inside words
// and joined by "-"), its label on, a parser whose answers follow from the
// span text, and a check of what a pass may do to a network.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "log/log_destination.h"
#include "postproc/c_post_proc_num_engine.h"
#include "w_postproc/scripted_num_parser.h"

namespace num_fuzz {

const char kGrammar[] =
    "dict words mode=1\n"
    "zero NumWord\none NumWord\ntwo NumWord\nthree NumWord\nseven NumWord\n"
    "eleven NumWord\nhundred NumWord\na NumWord\n"
    "dos NumWord\ncien NumWord\n"
    "\xE9\x9B\xB6 NumWord\n\xE4\xB8\x80 NumWord\n\xE4\xB8\x89 NumWord\n"
    "\xE7\x99\xBE NumWord\n\xE4\xB8\x87 NumWord\n"
    "\xE0\xB8\xAA\xE0\xB8\xAD\xE0\xB8\x87 NumWord\n"
    "\xD0\xB4\xD0\xB2\xD0\xB0 NumWord\n"
    "\\uFFFD NumWord\n"
    "state outside\nstate num_start\nstate num\nfinal outside\n"
    "arc outside outside any\n"
    "arc outside num_start eps open\n"
    "arc num_start num label NumWord\n"
    "arc num num label NumWord\n"
    "arc num num char -\n"
    "arc num outside eps close NumStr\n";

// Answers from the span text: "x..." nothing, "!!..." code 3, odd length
// the text itself, else its length in digits.
class Parser : public VELM_OXA::CPostProcNumParse {
 public:
  int GetNumProcFunction(const std::string&, const std::string& text, std::string& out) override {
    if (text.compare(0, 1, "x") == 0) return 0;
    if (text.compare(0, 2, "!!") == 0) return 3;
    out = text.size() % 2 == 1 ? text : std::to_string(text.size());
    return 0;
  }
};

class Factory : public VELM_OXA::INumParseFactory {
 public:
  std::unique_ptr<VELM_OXA::CPostProcNumParse> Make(LanguageType) override {
    return std::make_unique<Parser>();
  }
};

// Logging off, the grammar loaded from a memory file, the parser in use.
inline void SetUpOnce() {
  static const bool done = [] {
    LogDestination::SetLogDestination(-1, nullptr);
    static Factory factory;
    VELM_OXA::SetNumParseFactory(&factory);
    const std::vector<uint8_t> bytes = num_test::GrammarBytes(kGrammar);
    const int fd = memfd_create("num_grammar", 0);
    if (bytes.empty() || fd < 0 ||
        write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (VELM_OXA::CPostProcNumEngine::LoadResource(path.c_str(), 0) != 0) std::abort();
    VELM_OXA::CPostProcNumEngine::s_setProcNumSemantic = {"NumStr"};
    return true;
  }();
  (void)done;
}

// A pass may rewrite words and merge slots, nothing else: the sentence
// slots stay, no slot is added, and a language without numbers is left as
// it was.
inline void Check(const cn::CnNet& before, const cn::CnNet& after, int language) {
  if (after.size() > before.size() || after.size() < 3 || after.front().size() != 1 ||
      after.front()[0].szWord != "<s>" || after.back().size() != 1 ||
      after.back()[0].szWord != "</s>")
    std::abort();
  const bool numbers = language == 0 || language == 1 || language == 5 || language == 6 ||
                       language == 8 || language == 10 || language == 11;
  if (!numbers && num_test::Show(before, static_cast<LanguageType>(language)) !=
                      num_test::Show(after, static_cast<LanguageType>(language)))
    std::abort();
}

}  // namespace num_fuzz
