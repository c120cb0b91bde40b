// GrammarTextWriter: builds command grammar texts and slot update texts for
// tests and examples: header, language statement, net blocks of TAB-separated
// lines closed by ";" on a line of its own, and slot blocks with levels.
#pragma once

#include <string>
#include <vector>

struct GrammarNetLine {
  int from;
  int to;
  std::string label;  // a word, "-", or "<slot>"
};

class GrammarTextWriter {
 public:
  GrammarTextWriter& header() { return raw("#FSA 1.0;\n"); }
  // "%LanguageType:<name>;"
  GrammarTextWriter& language(const std::string& name);
  GrammarTextWriter& net_block(const std::vector<GrammarNetLine>& lines);
  // A chain 0 -> 1 -> ... -> count of net lines labelled w0, w1, ...
  GrammarTextWriter& net_chain(int count);
  // "<name>:w1|w2|...;" where each word may carry its own attribute text.
  GrammarTextWriter& slot(const std::string& name, const std::vector<std::string>& words);
  GrammarTextWriter& raw(const std::string& text) {
    text_ += text;
    return *this;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Update text "w1|w2|...;" (list form) or the bare word (single-word form).
std::string update_list_text(const std::vector<std::string>& words);

// `count` distinct ASCII words "wa", "wb", ... (base-26 letters after 'w').
std::vector<std::string> letter_words(int count);
