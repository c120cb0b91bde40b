// Grammar text parser: statements, header, language statement, net blocks,
// slot blocks and slot update texts.
#include "fsa/fsa_res_loader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fsa_codes.h"
#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "util/murmur_hash.h"

namespace {

bool is_blank_after_statement(char c) { return c == ' ' || c == '\r' || c == '\t' || c == '\n'; }

// Cuts `text` into statements: each runs up to and including the next ';',
// the last may end at the end of the text. Blanks and line ends after a ';'
// are skipped; nothing is skipped before the first statement. Stops at the
// first non-zero result of `handle`.
template <class Handler>
int for_each_statement(const char* text, uint64_t size, Handler handle) {
  uint64_t pos = 0;
  while (pos < size) {
    const void* semi = std::memchr(text + pos, ';', size - pos);
    uint64_t end = semi != nullptr ? static_cast<const char*>(semi) - text + 1 : size;
    int rc = handle(text + pos, end - pos, end == size);
    if (rc != 0) return rc;
    pos = end;
    while (pos < size && is_blank_after_statement(text[pos])) ++pos;
  }
  return 0;
}

// Splits `length` bytes at bytes equal to `sep` (and at NUL bytes), dropping
// empty pieces. A byte from 0x80 to 0xFE followed by a non-zero byte is
// taken together with it and never splits.
std::vector<std::string> split_pieces(const char* s, uint64_t length, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (uint64_t i = 0; i < length; ++i) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    if (b >= 0x80 && b <= 0xFE && i + 1 < length && s[i + 1] != 0) {
      cur.push_back(s[i]);
      cur.push_back(s[i + 1]);
      ++i;
      continue;
    }
    if (s[i] == sep || b == 0) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      continue;
    }
    cur.push_back(s[i]);
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// The number of line ends in `length` bytes.
int32_t line_ends(const char* s, uint64_t length) {
  int32_t n = 0;
  for (uint64_t i = 0; i < length; ++i) n += s[i] == '\n';
  return n;
}

// The line of the last byte of `length` bytes that is not a blank or a line
// end, counted from 0 at the first byte.
int32_t last_line(const char* s, uint64_t length) {
  while (length > 0 && static_cast<uint8_t>(s[length - 1]) <= 0x20) --length;
  return line_ends(s, length);
}

// The bytes of `s` up to its first line end (a CR before it dropped).
std::string first_line(const char* s, uint64_t length) {
  const void* lf = std::memchr(s, '\n', length);
  uint64_t n = lf != nullptr ? static_cast<const char*>(lf) - s : length;
  if (n > 0 && s[n - 1] == '\r') --n;
  return std::string(s, n);
}

uint64_t hash_text(const std::string& s) {
  return MurmurHash::MurmurHash64A(s.data(), s.size(), 0);
}

// Reads a net line's node field as strtol with automatic base does; a field
// that is not a number reads as 0. False when the number is outside the
// grammar's node range.
bool read_node(const std::string& field, int32_t* node) {
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(field.c_str(), &end, 0);
  if (errno == ERANGE || v < 0 || v > Fsa_res_loader::kMaxNodeNumber) return false;
  *node = static_cast<int32_t>(v);
  return true;
}

// True when a node field is written in plain decimal digits, without a
// sign, blank, base prefix or leading zero: the form whose reading is plain.
bool plain_node(const std::string& field) {
  if (field.empty() || (field[0] == '0' && field.size() > 1)) return false;
  for (char c : field)
    if (c < '0' || c > '9') return false;
  return true;
}

const char* const kLanguageNames[] = {"japanese;", "russian;", "india;",
                                      "thai;",     "dialect;", "main;"};
const FSA_LANGUAGE_TYPE kLanguageTypes[] = {FSA_LANGUAGE_JAPANESE, FSA_LANGUAGE_RUSSIAN,
                                            FSA_LANGUAGE_INDIA,    FSA_LANGUAGE_THAI,
                                            FSA_LANGUAGE_DIALECT,  FSA_LANGUAGE_MAIN};

}  // namespace

Fsa_res_loader::Fsa_res_loader() : languageType_(FSA_LANGUAGE_NONE) {
  netLines.reserve(2048);
  slotBlocks.reserve(128);
}

void Fsa_res_loader::updateType(FSA_LANGUAGE_TYPE type) {
  languageType_ = type;
  // The Russian lower-casing table is filled whenever the language is Russian,
  // so the load filter of a single-word update lower-cases as the grammar did.
  setLanguageRes();
}

int Fsa_res_loader::setLanguageRes() {
  cyrillic_.clear();
  if (languageType_ == FSA_LANGUAGE_RUSSIAN) {
    cyrillic_.rehash(33);
    cyrillic_[0xD081] = 0xD191;
    for (uint16_t k = 0xD090; k <= 0xD09F; ++k) cyrillic_[k] = static_cast<uint16_t>(k + 0x20);
    for (uint16_t k = 0xD0A0; k <= 0xD0AF; ++k) cyrillic_[k] = static_cast<uint16_t>(k + 0xE0);
  }
  return 0;
}

int Fsa_res_loader::parseFsaFile(const char* text, uint64_t size, FSA_LANGUAGE_TYPE& language) {
  if (text == nullptr) size = 0;
  bool header = false;
  bool netRead = false;  // a net block closed by its ';' was read
  uint64_t counted = 0;  // the line ends before this byte are counted in `line`
  int32_t line = 1;
  int rc = for_each_statement(text, size, [&](const char* st, uint64_t len, bool last) -> int {
    const uint64_t at = static_cast<uint64_t>(st - text);
    line += line_ends(text + counted, at - counted);
    counted = at;
    statementLine_ = line;
    // Net lines after the net block's closing ';' at the end of the text are
    // no part of the grammar (a last block without its ';' is read all the
    // same only when it is the grammar's own net block).
    if (last && netRead && st[len - 1] != ';' && st[0] >= '0' && st[0] <= '9') {
      LOG(ERROR) << "parseFsaFile | " << fsa_log::at_line(line)
                 << "net lines after the net block's closing \";\": "
                 << fsa_log::quoted(first_line(st, len)) << error_ret(fsa_err::kBadGrammar);
      return fsa_err::kBadGrammar;
    }
    switch (st[0]) {
      case '%':
        return parseLanguage(st, len, language);
      case '<':
        return parseSlotBlock(st, len);
      case '#':
        header = true;
        return parseHeader(st, len);
      default:
        break;
    }
    if (st[0] >= '0' && st[0] <= '9') {
      const int r = parseNetBlock(st, len);
      netRead = true;
      if (r == 0 && st[len - 1] != ';')
        LOG(WARNING) << "parseFsaFile | " << fsa_log::at_line(line + last_line(st, len))
                     << "the last net block has no closing \";\" (read all the same)";
      return r;
    }
    const std::string first = first_line(st, size - at);
    LOG(ERROR) << "parseFsaFile | " << fsa_log::at_line(line)
               << (at == 0 &&
                           (is_blank_after_statement(st[0]) || static_cast<uint8_t>(st[0]) == 0xEF)
                       ? "the grammar must begin with its first statement, not with a blank, an "
                         "empty line or a byte-order mark: "
                       : "not a header, language statement, slot block or net line: ")
               << fsa_log::quoted(first) << error_ret(fsa_err::kBadGrammar);
    return fsa_err::kBadGrammar;
  });
  if (rc == 0 && size > 0 && !header)
    LOG(WARNING) << "parseFsaFile | grammar: no header \"#FSA 1.0;\" (read all the same)";
  statementLine_ = 1;
  return rc;
}

int Fsa_res_loader::parseHeader(const char* st, uint64_t len) {
  static const char kHeader[] = "#FSA 1.0;";
  if (len > static_cast<uint64_t>(kMaxStatementBytes) || len != sizeof kHeader - 1 ||
      std::memcmp(st, kHeader, len) != 0) {
    LOG(ERROR) << "parseFsaFile | " << fsa_log::at_line(statementLine_)
               << "the header must read \"#FSA 1.0;\": " << fsa_log::quoted(first_line(st, len))
               << error_ret(fsa_err::kBadGrammar);
    return fsa_err::kBadGrammar;
  }
  return 0;
}

int Fsa_res_loader::parseLanguage(const char* st, uint64_t len, FSA_LANGUAGE_TYPE& language) {
  // The statement is read in a work area of 63 bytes and its NUL; a longer
  // one is refused like an overlong header.
  std::vector<std::string> tokens;
  if (len <= static_cast<uint64_t>(kMaxStatementBytes)) tokens = split_pieces(st, len, ':');
  if (tokens.size() != 2 || tokens[0] != "%LanguageType") {
    LOG(ERROR) << "parseFsaFile | " << fsa_log::at_line(statementLine_)
               << "a language statement reads %LanguageType:NAME; with NAME one of japanese, "
                  "russian, india, thai, dialect, main: "
               << fsa_log::quoted(first_line(st, len)) << error_ret(fsa_err::kBadGrammar);
    return fsa_err::kBadGrammar;
  }
  for (size_t i = 0; i < sizeof kLanguageNames / sizeof kLanguageNames[0]; ++i) {
    if (tokens[1] == kLanguageNames[i]) {
      languageType_ = kLanguageTypes[i];
      language = kLanguageTypes[i];
      break;
    }
  }
  setLanguageRes();
  return 0;
}

int Fsa_res_loader::parseNetBlock(const char* block, uint64_t length) {
  int accepted = 0;
  uint64_t pos = 0;
  int32_t lineNo = statementLine_;
  for (;; ++lineNo) {
    if (accepted > kMaxNetLines) {
      LOG(ERROR) << "parseNetBlock | " << fsa_log::at_line(lineNo) << "a net block holds at most "
                 << kMaxNetLines << " lines" << error_ret(-1);
      return -1;
    }
    if (pos >= length) return 0;
    const void* lf = std::memchr(block + pos, '\n', length - pos);
    uint64_t end = lf != nullptr ? static_cast<const char*>(lf) - block : length;
    const char* line = block + pos;
    uint64_t lineLen = end - pos;
    pos = lf != nullptr ? end + 1 : length;
    if (lineLen > 0 && line[0] == ';') return 0;

    uint64_t a = 0, b = lineLen;
    while (a < b && static_cast<uint8_t>(line[a]) <= 0x20) ++a;
    while (b > a && static_cast<uint8_t>(line[b - 1]) <= 0x20) --b;
    const std::string text(line + a, b - a);
    std::vector<std::string> fields = split_pieces(line + a, b - a, '\t');
    std::string why;
    NetBlockLine net;
    if (text.empty()) {
      why = "an empty line inside a net block (a net block ends with \";\" at the start of a line)";
    } else if (fields.size() != 3) {
      if (fields.size() == 1 && text[0] == ';')
        why = "the \";\" that closes a net block stands at the start of its line: ";
      else if (text.find('\t') == std::string::npos && text.find(' ') != std::string::npos)
        why =
            "a net line has 3 fields separated by TABs (FROM, TO, WORD); this one has blanks "
            "where TABs belong: ";
      else
        why = "a net line has 3 fields separated by TABs (FROM, TO, WORD), this one has " +
              std::to_string(fields.size()) + ": ";
      why += fsa_log::quoted(text);
    } else if (!read_node(fields[0], &net.from) || !read_node(fields[1], &net.to)) {
      const std::string& bad = read_node(fields[0], &net.from) ? fields[1] : fields[0];
      why = "node number " + fsa_log::quoted(bad) + " is out of range 0.." +
            std::to_string(kMaxNodeNumber) + ": " + fsa_log::quoted(text);
    }
    if (!why.empty()) {
      LOG(ERROR) << "parseNetBlock | " << fsa_log::at_line(lineNo) << why
                 << error_ret(fsa_err::kBadGrammar);
      return fsa_err::kBadGrammar;
    }
    for (int f = 0; f < 2; ++f) {
      if (plain_node(fields[f])) continue;
      LOG(WARNING) << "parseNetBlock | " << fsa_log::at_line(lineNo) << "node number "
                   << fsa_log::quoted(fields[f]) << " is not written in decimal digits; read as "
                   << (f == 0 ? net.from : net.to) << ": " << fsa_log::quoted(text);
    }
    const std::string& label = fields[2];
    net.isSlot = label.find('<') != std::string::npos;
    for (char c : label)
      if (c != '<' && c != '>') net.label.push_back(c);
    net.line = lineNo;
    net.text = text;
    netLines.push_back(std::move(net));
    ++accepted;
  }
}

namespace {

// Reading state of one slot block or update statement.
struct SlotItemReader {
  char item[Fsa_res_loader::kMaxWordBytes + 1];
  int k = 0;
  bool attrMode = false;
  bool levelExpected = false;
  int32_t level = 0;
  std::string attrKey;
  const char* fn;  // function name for log lines

  // The item as written: its bytes without the blanks and TABs around them.
  std::string written() const {
    int a = 0, b = k;
    while (a < b && (item[a] == ' ' || item[a] == '\t')) ++a;
    while (b > a && (item[b - 1] == ' ' || item[b - 1] == '\t')) --b;
    return std::string(item + a, static_cast<size_t>(b - a));
  }

  // An attribute byte: blanks dropped, a level after "fsalevel=", else the key.
  void attribute(char c) {
    if (c == ' ' || c == '\t') return;
    if (levelExpected) {
      if (c >= '1' && c <= '3') {
        level = c - '0';
      } else if (c == 'x') {
        level = 4;
      } else {
        LOG(INFO) << fn << " | LOG: fsalevel is wrong : " << fsa_log::excerpt(&c, 1);
        level = 0;
      }
      levelExpected = false;
      return;
    }
    if (c == '=') {
      if (attrKey == "fsalevel")
        levelExpected = true;
      else
        LOG(INFO) << fn << " | LOG: The wrong command word : " << fsa_log::excerpt(attrKey);
      return;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    attrKey.push_back(c);
  }
};

// After an item grew too long: the position after the next '|' or the end.
uint64_t skip_past_bar(const char* block, uint64_t i, uint64_t length) {
  const void* bar = std::memchr(block + i, '|', length - i);
  return bar != nullptr ? static_cast<const char*>(bar) - block + 1 : length;
}

// The whole item that grew too long, from `start` to the next '|', ';' or
// the end, for the message and the list of entries left out.
std::string long_item(const char* block, uint64_t start, uint64_t length) {
  uint64_t end = start;
  while (end < length && block[end] != '|' && block[end] != ';') ++end;
  return std::string(block + start, end - start);
}

const char kDroppedEmpty[] = "holds no letter or digit";
std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

std::string too_long_reason() {
  return "longer than " + std::to_string(Fsa_res_loader::kMaxWordBytes) + " bytes";
}

}  // namespace

int Fsa_res_loader::parseSlotBlock(const char* block, uint64_t length) {
  if (length <= 4) {
    LOG(ERROR) << "parseSlotBlock | " << fsa_log::at_line(statementLine_)
               << "a slot block reads <NAME>:WORD|WORD...; and this one is too short: "
               << fsa_log::quoted(first_line(block, length)) << error_ret(fsa_err::kBadGrammar);
    return fsa_err::kBadGrammar;
  }
  SlotItemReader r;
  r.fn = "parseSlotBlock";
  bool nameMode = true;
  SlotBlockLine rec;
  rec.nameHash = hash_text(rec.name);
  std::string word;
  uint64_t i = 1;
  while (i < length) {
    char c = block[i];
    if (c == '>') {
      if (nameMode) {
        rec.name.assign(r.item, r.k);
        rec.nameHash = hash_text(rec.name);
      }
    } else if (c == ']') {
      r.attrKey.clear();
      r.attrMode = false;
    } else if (c == '|' || c == ';') {
      word.clear();
      if (r.k == 0) {
        LOG(INFO) << "parseSlotBlock | LOG: fsa_res_loader | parseSlotBlock: the word len is " << 0;
      } else {
        r.item[r.k] = 0;
        filterWordItem(word, r.item, r.k + 1);
        if (!word.empty()) {
          rec.levels.push_back(r.level);
          rec.words.push_back(word);
          rec.written.push_back(r.written());
        } else if (!r.written().empty()) {
          this->dropped.push_back({rec.name, r.written(), kDroppedEmpty});
        }
      }
      if (r.attrMode) {
        LOG(INFO) << "parseSlotBlock | LOG: fsalevel lack ] | slotname is: "
                  << fsa_log::excerpt(rec.name) << "  the word is: " << fsa_log::excerpt(word);
        r.attrKey.clear();
      }
      r.level = 0;
      r.k = 0;
      r.attrMode = false;
    } else if (c == '[') {
      r.attrMode = true;
    } else if (c == '*') {
      rec.star = 1;
    } else if (c == '\n' || c == '\r') {
      // dropped
    } else if (c == ':') {
      nameMode = false;
      r.k = 0;
    } else if (r.attrMode) {
      r.attribute(c);
    } else if (r.k >= (nameMode ? kMaxItemBytes : kMaxWordBytes)) {
      const std::string whole = std::string(r.item, r.k) + long_item(block, i, length);
      const int32_t at = statementLine_ + line_ends(block, i);
      if (nameMode) {
        LOG(ERROR) << "parseSlotBlock | " << fsa_log::at_line(at) << "the slot name "
                   << fsa_log::quoted(whole) << " is longer than " << kMaxItemBytes
                   << " bytes: the text up to the next \"|\" is left out";
      } else {
        LOG(ERROR) << "parseSlotBlock | " << fsa_log::at_line(at) << "slot <"
                   << fsa_log::excerpt(rec.name) << ">: the entry " << fsa_log::quoted(whole)
                   << " is " << whole.size() << " bytes long, past the limit of " << kMaxWordBytes
                   << ": it is left out";
        this->dropped.push_back({rec.name, whole, too_long_reason()});
      }
      i = skip_past_bar(block, i, length);
      r.k = 0;
      r.attrMode = false;
      continue;
    } else {
      r.item[r.k++] = c;
    }
    ++i;
  }
  // Only a ';' takes an item: the last word of a block without one is lost.
  if (r.k > 0 && i >= length)
    LOG(WARNING) << "parseSlotBlock | "
                 << fsa_log::at_line(statementLine_ + last_line(block, length))
                 << "the slot block <" << fsa_log::excerpt(rec.name)
                 << "> has no closing \";\": its last word "
                 << fsa_log::quoted(std::string(r.item, r.k)) << " is not read";
  // Without a ':' the name's bytes stay the start of the first word.
  if (nameMode)
    LOG(WARNING) << "parseSlotBlock | " << fsa_log::at_line(statementLine_) << "the slot block <"
                 << fsa_log::excerpt(rec.name) << "> has no \":\" after its name"
                 << (rec.words.empty() ? std::string()
                                       : ": its first word reads " + fsa_log::quoted(rec.words[0]));
  if (slotBlocks.size() >= static_cast<size_t>(kMaxSlotBlocks)) {
    LOG(ERROR) << "parseSlotBlock | " << fsa_log::at_line(statementLine_)
               << "a grammar holds at most " << kMaxSlotBlocks << " slot blocks"
               << error_ret(fsa_err::kBadGrammar);
    return fsa_err::kBadGrammar;
  }
  slotBlocks.push_back(std::move(rec));
  return 0;
}

int Fsa_res_loader::parseFsaForUpdate(const char* text, uint64_t size, const char* slotName) {
  PerfLogRpt perf("parseFsaForUpdate");
  if (text == nullptr) size = 0;
  return for_each_statement(text, size, [&](const char* st, uint64_t len, bool) -> int {
    // "<NAME>:" before any word: the statement names its slot.
    const void* colon = std::memchr(st, ':', len);
    const uint64_t head = colon != nullptr ? static_cast<const char*>(colon) - st : len;
    if (st[0] == '<' && head < len && head >= 2 && st[head - 1] == '>' &&
        std::memchr(st, '|', head) == nullptr) {
      // Its last word is taken with or without the closing ';'.
      std::string block(st, len);
      if (block.back() != ';') block.push_back(';');
      const int rc = parseSlotBlock(block.data(), block.size());
      if (rc == 0) slotBlocks.back().named = true;
      return rc;
    }
    int rc = parseSlotBlockForUpdate(st, len, slotName);
    if (rc != 0)
      LOG(ERROR) << "parseFsaForUpdate | fsa_res_loader | paserFsaFile: parseSlotLine error"
                 << error_ret(rc);
    return rc;
  });
}

int Fsa_res_loader::parseSlotBlockForUpdate(const char* block, uint64_t length,
                                            const char* slotName) {
  SlotBlockLine rec;
  rec.name = slotName != nullptr ? slotName : "";
  rec.nameHash = hash_text(rec.name);
  std::string word;
  if (length == 0) return 0;

  if (block[length - 1] != ';') {
    // Single-word form: the whole statement is one word.
    if (std::memchr(block, '|', length) != nullptr) {
      LOG(ERROR) << "parseSlotBlockForUpdate | fsa_res_loader | parseSlotBlockForUpdate: word to "
                    "update illegal, check ';' in the end"
                 << error_ret(fsa_err::kUpdateWord);
      return fsa_err::kUpdateWord;
    }
    std::string item(block, length);
    std::string written;
    for (char c : item)
      if (c != '\n' && c != '\r') written.push_back(c);
    written = trimmed(written);
    if (length > static_cast<uint64_t>(kMaxWordBytes)) {
      LOG(ERROR) << "parseSlotBlockForUpdate | update of slot <" << fsa_log::excerpt(rec.name)
                 << ">: the entry " << fsa_log::quoted(written) << " is " << written.size()
                 << " bytes long, past the limit of " << kMaxWordBytes << ": it is left out";
      dropped.push_back({rec.name, written, too_long_reason()});
    } else {
      filterWordItem(word, item.c_str(), static_cast<int>(length) + 1);
      if (!word.empty()) {
        rec.words.push_back(word);
        rec.levels.push_back(0);
        rec.written.push_back(written);
      } else if (!written.empty()) {
        dropped.push_back({rec.name, written, kDroppedEmpty});
      }
    }
    slotBlocks.push_back(std::move(rec));
    return 0;
  }

  SlotItemReader r;
  r.fn = "parseSlotBlockForUpdate";
  uint64_t i = 0;
  while (i < length) {
    char c = block[i];
    if (c == ']') {
      r.attrKey.clear();
      r.attrMode = false;
    } else if (c == '|' || c == ';') {
      word.clear();
      if (r.k == 0) {
        LOG(INFO) << "parseSlotBlockForUpdate | LOG: fsa_res_loader | parseSlotBlockForUpdate: the "
                     "word len is "
                  << 0;
      } else {
        r.item[r.k] = 0;
        filterWordItemForUpdate(word, r.item, r.k + 1);
        if (!word.empty()) {
          rec.levels.push_back(r.level);
          rec.words.push_back(word);
          rec.written.push_back(r.written());
        } else if (!r.written().empty()) {
          dropped.push_back({rec.name, r.written(), kDroppedEmpty});
        }
      }
      if (r.attrMode) {
        LOG(INFO) << "parseSlotBlockForUpdate | LOG: fsalevel lack ] | slotname is: "
                  << fsa_log::excerpt(rec.name) << "  the word is: " << fsa_log::excerpt(word);
        r.attrKey.clear();
      }
      r.level = 0;
      r.k = 0;
      r.attrMode = false;
    } else if (c == '[') {
      r.attrMode = true;
    } else if (c == '\n' || c == '\r') {
      // dropped
    } else if (r.attrMode) {
      r.attribute(c);
    } else if (r.k >= kMaxWordBytes) {
      const std::string whole = std::string(r.item, r.k) + long_item(block, i, length);
      LOG(ERROR) << "parseSlotBlockForUpdate | update of slot <" << fsa_log::excerpt(rec.name)
                 << ">: the entry " << fsa_log::quoted(whole) << " is " << whole.size()
                 << " bytes long, past the limit of " << kMaxWordBytes << ": it is left out";
      dropped.push_back({rec.name, whole, too_long_reason()});
      i = skip_past_bar(block, i, length);
      r.k = 0;
      r.attrMode = false;
      continue;
    } else {
      r.item[r.k++] = c;
    }
    ++i;
  }
  slotBlocks.push_back(std::move(rec));
  return 0;
}
