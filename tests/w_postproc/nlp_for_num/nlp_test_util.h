// Helpers of the number grammar matcher tests: fixture descriptions, writing
// and loading a grammar, running the matcher on a UTF-8 text.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "log/log_destination.h"
#include "num_grammar_writer/num_grammar_writer.h"
#include "postproc/nlp_imp.h"
#include "postproc/nlp_res_imp.h"
#include "util/text_encoding.h"

namespace nlptest {

// Turns logging off for a loop of refusals, back to the tests' level 2 after.
class QuietLog {
 public:
  QuietLog() { LogDestination::SetLogDestination(-1, ""); }
  ~QuietLog() { LogDestination::SetLogDestination(2, ""); }
};

// A fixture description under tools/num_grammar_writer/grammars/.
inline std::string Fixture(const std::string& name) {
  const char* src = std::getenv("OXA_SOURCE_DIR");
  std::string text;
  const std::string path =
      std::string(src != nullptr ? src : ".") + "/tools/num_grammar_writer/grammars/" + name;
  if (!num_grammar::ReadFile(path, &text)) ADD_FAILURE() << "cannot read " << path;
  return text;
}

inline num_grammar::Image Write(const std::string& description) {
  num_grammar::Image image;
  std::string error;
  if (!num_grammar::Write(description, &image, &error)) ADD_FAILURE() << error;
  return image;
}

// A written grammar and the resource loaded from it (the image must stay).
struct Grammar {
  num_grammar::Image image;
  nlp_res res;
};

inline std::unique_ptr<Grammar> Load(const std::string& description) {
  std::unique_ptr<Grammar> g(new Grammar);
  g->image = Write(description);
  if (g->res.res_create(g->image.bytes.data(), g->image.bytes.size()) != 0)
    ADD_FAILURE() << "grammar does not load";
  return g;
}

inline std::vector<uint16_t> Units(const std::string& utf8) {
  std::vector<uint16_t> units(utf8.size() + 1, 0);
  const int n = utf8ucs2s(utf8.c_str(), units.data(), static_cast<int>(utf8.size()));
  units.resize(static_cast<size_t>(n) + 1);
  return units;
}

struct Run {
  int set = 0;    // GPSetText
  int parse = 0;  // GParseText
  std::vector<SemanticOut> spans;
  NlpParseStats stats;
};

inline Run Match(const nlp_res& res, const std::string& utf8, int language) {
  Run r;
  const std::vector<uint16_t> units = Units(utf8);
  nlp_kernal m;
  r.set = m.GPSetText(units.data(), language);
  if (r.set == 0) r.parse = m.GParseText(units.data(), &res, language);
  m.GPGetResult(&r.spans);
  r.stats = m.stats();
  return r;
}

// "begin end label text" of each span, the text in UTF-8 (GBK for language 0
// converted with the core gbk2utf8), joined by " | ".
inline std::string Show(const std::vector<SemanticOut>& spans, int language) {
  std::string out;
  for (const SemanticOut& s : spans) {
    if (!out.empty()) out += " | ";
    out += std::to_string(s.begin) + " " + std::to_string(s.end) + " " + s.label + " " +
           (language == 0 ? gbk2utf8(s.text.c_str()) : s.text);
  }
  return out;
}

}  // namespace nlptest
