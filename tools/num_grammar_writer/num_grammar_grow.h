// Grows a small number grammar description (such as the fixtures under
// grammars/) to the size of a real one, for benchmarks: a second dictionary
// of generated words spread over many labels, and for each label a small
// sub-network of three states entered from one shared state after an
// opening epsilon arc and left by closing arcs. The base grammar's own
// readings are unchanged apart from the new labels' spans.
#pragma once

#include <cstdint>
#include <string>

namespace num_grammar {

struct GrowOptions {
  std::string entry;    // base state after which a new span may open
  std::string exit;     // base state a closed new span goes to
  bool dashes = false;  // two words of a label are joined by "-" (else adjacent)
  bool cjk = false;     // generated words of CJK characters (else of a to z)
  int words = 10000;    // dictionary words in all, the base's included
  int base_words = 0;   // words the base already has
  int labels = 1000;    // new labels, three states each
  uint32_t seed = 1;
};

std::string GrowGrammar(const std::string& base, const GrowOptions& options);

}  // namespace num_grammar
