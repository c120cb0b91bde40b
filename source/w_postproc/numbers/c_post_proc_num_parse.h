// VELM_OXA::CPostProcNumParse: the language parser of the number engine. The
// engine makes one parser per pass (CPostProcNumEngine::CreateObject) and
// hands it every labelled span it keeps:
//
//   GetNumProcFunction(label, text, out)
//
// compares `label` byte for byte with the parser's label names and calls the
// handler of the equal name as handler(text, out); the handler writes the
// written form into `out`, which arrives empty. A label the parser does not
// know leaves `out` untouched. It returns 0 (any other value ends the pass).
//
// `text` is the span in the engine's encoding: GBK characters for language 0,
// UTF-8 characters for language 6, and for languages 1, 5, 8, 10 and 11 the
// span's UTF-8 words separated by "-" (a "-" may also stand at its start or
// end). Each language's parser lives in its own files,
// post_proc_num_proc_util_<language>.*, and is reached through the maker
// declared in post_proc_num_parsers.h.
#pragma once

#include <memory>
#include <string>

#include "postproc/post_proc_types.h"

namespace VELM_OXA {

class CPostProcNumParse {
 public:
  virtual ~CPostProcNumParse() = default;
  virtual int GetNumProcFunction(const std::string& label, const std::string& text,
                                 std::string& out) = 0;
  // The decimal text of `value` as "%lld" writes it.
  static std::string itostr(long value);
  // The same in groups of three digits from the right, joined by ","
  // (1,000,005).
  static std::string GroupedStr(long value);

 protected:
  // One row of a parser's label table: the label and its handler (text, out).
  struct LabelHandler {
    const char* label;
    int (*handler)(const std::string& text, std::string& out);
  };
  // Calls the handler of the first of the `count` rows whose label equals
  // `label`; without one, `out` stays as it was.
  static void CallByLabel(const LabelHandler* rows, size_t count, const std::string& label,
                          const std::string& text, std::string& out);

  CPostProcNumParse() = default;
  CPostProcNumParse(const CPostProcNumParse&) = delete;
  CPostProcNumParse& operator=(const CPostProcNumParse&) = delete;
};

// Where the number engine gets its parsers: the built-in makers of
// post_proc_num_parsers.h, or a factory that tests put in their place.
class INumParseFactory {
 public:
  virtual ~INumParseFactory() = default;
  // The parser of `language`, or null for a language without one.
  virtual std::unique_ptr<CPostProcNumParse> Make(LanguageType language) = 0;
};

// Puts `factory` (not owned; null: the built-in makers) in use for every
// later pass. Called while no session is processing.
void SetNumParseFactory(INumParseFactory* factory);

}  // namespace VELM_OXA
