// Command grammar and slot update texts made by code.
#include "fsa_writer/grammar_text_writer.h"

// Appends statements to one text buffer, so they appear in the order of the calls, which can be
// chained. Names, labels and words go in unescaped and unchecked. The free functions make update
// texts and word lists for the same uses.
GrammarTextWriter& GrammarTextWriter::language(const std::string& name) {
  return raw("%LanguageType:" + name + ";\n");
}

GrammarTextWriter& GrammarTextWriter::net_block(const std::vector<GrammarNetLine>& lines) {
  for (const GrammarNetLine& l : lines)
    text_ += std::to_string(l.from) + "\t" + std::to_string(l.to) + "\t" + l.label + "\n";
  text_ += ";\n";
  return *this;
}

GrammarTextWriter& GrammarTextWriter::net_chain(int count) {
  std::vector<GrammarNetLine> lines;
  for (int i = 0; i < count; ++i) lines.push_back({i, i + 1, "w" + std::to_string(i)});
  return net_block(lines);
}

GrammarTextWriter& GrammarTextWriter::slot(const std::string& name,
                                           const std::vector<std::string>& words) {
  text_ += "<" + name + ">:";
  // The bar goes before each word but the first; an empty list leaves "<name>:;".
  for (size_t i = 0; i < words.size(); ++i) text_ += (i ? "|" : "") + words[i];
  text_ += ";\n";
  return *this;
}

std::string update_list_text(const std::vector<std::string>& words) {
  std::string t;
  for (size_t i = 0; i < words.size(); ++i) t += (i ? "|" : "") + words[i];
  return t + ";";
}

std::vector<std::string> letter_words(int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::string w = "w";
    int v = i;
    // Runs at least once, so 0 gives "wa". The lowest digit comes first: 25 gives "wz" and 26
    // gives "wab".
    do {
      w.push_back(static_cast<char>('a' + v % 26));
      v /= 26;
    } while (v != 0);
    out.push_back(w);
  }
  return out;
}
