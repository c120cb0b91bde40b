// Test doubles and helpers of the number engine: a scripted parser that
// answers from a table of span texts, the factory that hands it to the
// engine for chosen languages, number grammars written from descriptions
// (the writer's fixtures or texts made in the test), and networks written
// as "word word%cell ..." strings. Used by the number engine tests, the
// threads test, the benchmark and the fuzz targets.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "num_grammar_writer/num_grammar_writer.h"
#include "numbers/c_post_proc_num_parse.h"
#include "postproc/post_proc_cn_net.h"
#include "util/text_encoding.h"

namespace num_test {

using VELM_OXA::CPostProcNumParse;

// How the scripted parser answers a span.
struct ParserScript {
  enum Mode { kTable, kEcho, kNothing, kFail };
  Mode mode = kTable;
  // kTable: span text -> written form, both UTF-8; a span not listed is left
  // without a written form.
  std::map<std::string, std::string> replies;
  int failCode = 5;
};

// Every call: "label:text", the text in UTF-8.
class CallLog {
 public:
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  std::string Joined() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (const std::string& c : calls_) out += (out.empty() ? "" : "|") + c;
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class ScriptedParser : public CPostProcNumParse {
 public:
  ScriptedParser(LanguageType language, const ParserScript* script, CallLog* log)
      : language_(language), script_(script), log_(log) {}
  int GetNumProcFunction(const std::string& label, const std::string& text,
                         std::string& out) override {
    const std::string utf8 = language_ == PP_LANG_CHINESE ? gbk2utf8(text.c_str()) : text;
    if (log_ != nullptr) log_->Add(label + ":" + utf8);
    switch (script_->mode) {
      case ParserScript::kTable: {
        auto it = script_->replies.find(utf8);
        if (it != script_->replies.end())
          out = language_ == PP_LANG_CHINESE ? utf8gbk(it->second.c_str()) : it->second;
        return 0;
      }
      case ParserScript::kEcho:
        out = text;
        return 0;
      case ParserScript::kNothing:
        return 0;
      case ParserScript::kFail:
        return script_->failCode;
    }
    return 0;
  }

 private:
  LanguageType language_;
  const ParserScript* script_;
  CallLog* log_;
};

// Scripted parsers for the languages in `languages` (every language when
// empty), none for the others.
class ScriptedFactory : public VELM_OXA::INumParseFactory {
 public:
  ParserScript script;
  std::set<int> languages;
  CallLog calls;
  bool record = true;

  std::unique_ptr<CPostProcNumParse> Make(LanguageType language) override {
    if (!languages.empty() && languages.count(language) == 0) return nullptr;
    return std::make_unique<ScriptedParser>(language, &script, record ? &calls : nullptr);
  }
};

// Puts a factory in use for the life of this object.
class UseFactory {
 public:
  explicit UseFactory(VELM_OXA::INumParseFactory* factory) {
    VELM_OXA::SetNumParseFactory(factory);
  }
  ~UseFactory() { VELM_OXA::SetNumParseFactory(nullptr); }
};

// The words of "twenty  five": {"twenty", "five"}.
inline std::vector<std::string> SplitBlanks(const std::string& spaced) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : spaced + " ") {
    if (c == ' ') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}

// The span text the engine hands a parser of a word language: "-twenty-five-".
inline std::string DashSpan(const std::string& spaced) {
  std::string out = "-";
  for (const std::string& w : SplitBlanks(spaced)) out += w + "-";
  return out;
}

// A description under tools/num_grammar_writer/grammars/ (empty when it
// cannot be read). `source` is the source tree; null: $OXA_SOURCE_DIR.
inline std::string Fixture(const std::string& name, const char* source = nullptr) {
  if (source == nullptr) source = std::getenv("OXA_SOURCE_DIR");
  std::string text;
  num_grammar::ReadFile(
      std::string(source != nullptr ? source : ".") + "/tools/num_grammar_writer/grammars/" + name,
      &text);
  return text;
}

// `description` with `lines` added after the line that opens dictionary
// `dict` (words for it, or anything else that may stand there).
inline std::string AddAfter(std::string description, const std::string& dict,
                            const std::string& lines) {
  const std::string head = "dict " + dict;
  size_t at = description.rfind(head, 0) == 0 ? 0 : description.find("\n" + head);
  if (at == std::string::npos) return description;
  const size_t eol = description.find('\n', at + 1);
  if (eol == std::string::npos) return description;
  description.insert(eol + 1, lines);
  return description;
}

// The grammar image of a description; empty bytes (and `error`) when it does
// not write.
inline std::vector<uint8_t> GrammarBytes(const std::string& description,
                                         std::string* error = nullptr) {
  num_grammar::Image image;
  std::string why;
  if (!num_grammar::Write(description, &image, &why)) {
    if (error != nullptr) *error = why;
    return {};
  }
  return image.bytes;
}

// The path of a memory file (made at the first call, kept in *fd) that holds
// `bytes`: grammars and lists for tests that load hundreds of them. "" when
// it cannot be written (loading "" fails).
template <class Bytes>
std::string MemoryFile(int* fd, const Bytes& bytes) {
  if (*fd < 0) *fd = memfd_create("num_test", 0);
  if (*fd < 0 || ftruncate(*fd, 0) != 0 ||
      pwrite(*fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    return "";
  return "/proc/self/fd/" + std::to_string(*fd);
}

// Writes `bytes` after `prefix` junk bytes into `path`. False on failure.
inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes,
                      size_t prefix = 0) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const std::string junk(prefix, 'J');
  const bool ok = std::fwrite(junk.data(), 1, junk.size(), f) == junk.size() &&
                  std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A network from "<w> <w>%<w> ..." (slots by blanks, cells by "%"; "_"
// stands for an empty slot), with the sentence slots around it. Words are
// UTF-8; language 0 gets them in GBK.
inline cn::CnNet MakeNet(const std::string& text, LanguageType language) {
  cn::CnNet net(1, cn::CnSlot{cn::PPSlotCell()});
  net[0][0].szWord = "<s>";
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string slotText = text.substr(start, end - start);
    cn::CnSlot slot;
    if (slotText != "_") {
      size_t c = 0;
      while (c <= slotText.size()) {
        size_t e = slotText.find('%', c);
        if (e == std::string::npos) e = slotText.size();
        cn::PPSlotCell cell;
        const std::string word = slotText.substr(c, e - c);
        cell.szWord = language == PP_LANG_CHINESE ? utf8gbk(word.c_str()) : word;
        slot.push_back(cell);
        c = e + 1;
      }
    }
    net.push_back(slot);
    start = end + 1;
  }
  cn::PPSlotCell last;
  last.szWord = "</s>";
  net.push_back(cn::CnSlot{last});
  return net;
}

// The inner slots as MakeNet reads them, each cell's label in brackets.
inline std::string Show(const cn::CnNet& net, LanguageType language) {
  std::string out;
  for (size_t i = 1; i + 1 < net.size(); ++i) {
    if (i > 1) out += ' ';
    if (net[i].empty()) out += '_';
    for (size_t j = 0; j < net[i].size(); ++j) {
      const cn::PPSlotCell& c = net[i][j];
      if (j > 0) out += '%';
      out += language == PP_LANG_CHINESE ? gbk2utf8(c.szWord.c_str()) : c.szWord;
      if (!c.szLabel.empty()) out += "[" + c.szLabel + "]";
    }
  }
  return out;
}

}  // namespace num_test
