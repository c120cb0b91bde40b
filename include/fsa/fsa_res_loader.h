// Fsa_res_loader: the command grammar parser. Reads the text of an "FSA"
// resource (header, language statement, net blocks of TAB-separated lines,
// slot blocks of word lists with levels) into net lines and slot blocks,
// and the text of a slot update into slot blocks of one named slot. Words
// pass through the word filter of the grammar's language as they are read.
// The text is read as bytes and need not end in a NUL. Time: O(text length).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "fsa/fsa_language_type.h"

// One net line: grammar node `from` to node `to`, labelled.
struct NetBlockLine {
  int32_t from = 0;
  int32_t to = 0;
  std::string label;    // the label text without any '<' or '>'
  bool isSlot = false;  // the label text held a '<': it names a slot
  int32_t line = 0;     // its line number in the grammar text (from 1); 0 unknown
  std::string text;     // the line as written, for messages
};

// One slot block: a named list of filtered words with their levels.
struct SlotBlockLine {
  std::string name;
  std::vector<std::string> words;
  // Per word: the entry as written in the list (its item without level
  // attributes, line ends and the blanks around it), what results return.
  std::vector<std::string> written;
  std::vector<int32_t> levels;  // per word: 0 none, 1 to 3, 4 for "x"
  uint64_t nameHash = 0;        // MurmurHash64A of the name, seed 0
  uint8_t star = 0;             // 1 when the block held a '*'
  // In an update text: the statement named its slot ("<NAME>:WORDS;").
  bool named = false;
};

// A slot entry that a grammar or an update leaves out, and why.
struct DroppedSlotEntry {
  std::string slot;
  std::string entry;   // as written
  std::string reason;  // a short phrase for the caller
};

class Fsa_res_loader {
 public:
  static const int kMaxSlotBlocks = 128;
  static const int kMaxNetLines = 2047;  // per net block
  static const int kMaxItemBytes = 63;   // slot name
  static const int kMaxWordBytes = 511;  // slot entry (word item)
  static const int kMaxSlotWords =
      10000;  // entries a slot holds (the compile and update refuse more)
  static const int kMaxStatementBytes = 63;  // header and language statements
  static const int kMaxNodeNumber = 2047;

  Fsa_res_loader();

  // A whole grammar text. `language` receives the language statement's type
  // (left alone when there is none). 0, 15108 for a syntax fault, -1 for a
  // net block of more than 2047 lines. Each fault is logged once, with the
  // number and text of its line. A text without the header "#FSA 1.0;" and a
  // last block without its closing ';' are read with a WARNING.
  int parseFsaFile(const char* text, uint64_t size, FSA_LANGUAGE_TYPE& language);
  // One net block / slot block statement (its ';' counted in `length`). Line
  // numbers in messages count from the statement's first line, which
  // parseFsaFile sets; a block parsed alone starts at line 1.
  int parseNetBlock(const char* block, uint64_t length);
  int parseSlotBlock(const char* block, uint64_t length);

  // Refills the Cyrillic lower-casing table for the current language type.
  int setLanguageRes();
  // Sets the language type (the slot update passes the grammar's type).
  void updateType(FSA_LANGUAGE_TYPE type);
  FSA_LANGUAGE_TYPE languageType() const { return languageType_; }

  // A slot update text: every statement is one block of words for
  // `slotName`, or, written as a slot block ("<NAME>:WORD|WORD;"), for the
  // slot it names (its record `named`). 0, 15308 for a single-word update
  // holding a '|', or the slot block's code.
  int parseFsaForUpdate(const char* text, uint64_t size, const char* slotName);
  int parseSlotBlockForUpdate(const char* block, uint64_t length, const char* slotName);

  // Word filters. `item` holds n bytes, the last a NUL. `out` is cleared,
  // then receives the kept characters; on a fault it keeps what came before.
  // Load filter: 0 or 15114. Update filter: 0 or 15314.
  int filterWordItem(std::string& out, const char* item, int n);
  int filterWordItemForUpdate(std::string& out, const char* item, int n);
  int filterWordItemForThai(std::string& out, const char* item, int n);
  int filterWordItemForRuss(std::string& out, const char* item, int n);
  int parseJapaneseForUpdateWord(std::string& out, const char* item, int n);

  std::vector<NetBlockLine> netLines;
  std::vector<SlotBlockLine> slotBlocks;
  // Entries the parse left out (too long, nothing left after the filter).
  std::vector<DroppedSlotEntry> dropped;

 private:
  Fsa_res_loader(const Fsa_res_loader&) = delete;
  Fsa_res_loader& operator=(const Fsa_res_loader&) = delete;

  int parseHeader(const char* statement, uint64_t length);
  int parseLanguage(const char* statement, uint64_t length, FSA_LANGUAGE_TYPE& language);

  FSA_LANGUAGE_TYPE languageType_;
  int32_t statementLine_ = 1;  // line number of the statement being parsed
  // Two-byte UTF-8 code (b1 * 256 + b2) of a capital Russian letter to its
  // small letter; filled only for language type 2.
  std::unordered_map<uint16_t, uint16_t> cyrillic_;
};
