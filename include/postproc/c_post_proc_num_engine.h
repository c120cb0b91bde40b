// VELM_OXA::CPostProcNumEngine: the number-normalisation engine (bit 8) of
// post-processing. For each alternative rank k of a sentence's network it
// makes one pass: the words of cell k as one text with its position table
// (cn::TransCnToString), the number filter, the grammar matcher over the
// class-wide number grammar, the label filter, the parser of the session's
// language, the exclusion list, and the write-back (cn::UpdateCnNet).
//
// The grammar, the label set and the exclusion sets are class-wide, written
// only by the static resource calls, which post-processing makes under its
// exclusive lock; passes read them under its shared lock. A session makes the
// engine only while `num_res_add_success` is set.
//
// Cost per pass: the filter is a substring search over the language's words;
// the matcher is bounded by its length limits (100 units for languages 0 and
// 6, 256 for the others); the exclusion check looks at the positions from
// which a listed expression could cover an item.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "postproc/i_post_proc_engine.h"

class nlp_res;
struct SemanticOut;

namespace VELM_OXA {

class CPostProcNumParse;

class CPostProcNumEngine : public IPostProcEngine {
 public:
  CPostProcNumEngine();
  ~CPostProcNumEngine() override;

  // GetProcessResult; a failure is logged and its code returned.
  int Process(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, LanguageType eLanguageType,
              InterfaceType eInterfaceType, bool& bCarryFlag, std::string& szCarryText,
              bool isLastProc, bool isFirstProc) override;
  int Reset() override;
  // The passes of one sentence, one per cell of the first word slot; each
  // works on the network as the one before left it. Reads only the network
  // and the language. Returns 0, or the code of the first failing pass
  // (17010 a text of 10240 characters, -1 a text too long for the matcher);
  // what earlier passes wrote stays.
  int GetProcessResult(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, LanguageType eLanguageType,
                       InterfaceType eInterfaceType, bool& bCarryFlag, std::string& szCarryText,
                       bool isLastProc, bool isFirstProc) override;

  // Loads the number grammar from the bytes of `path` from `offset` to its
  // end: 0, 17009 when the file does not open, `offset` is at or past its end
  // or the read comes short (path logged), -1 when the bytes are no sound
  // grammar. A failed load leaves nothing loaded and the label set empty.
  static int LoadResource(const char* path, unsigned int offset);
  // Frees the grammar and its bytes and empties the label set. Returns 0.
  static int ReleaseResource();
  // Adds the exclusion list at `path`: one expression per UTF-8 line (for
  // every language), one "\r" before the line end dropped. Returns 0, or
  // 17009 when the file does not open (nothing added). `language` is not
  // read. May throw std::bad_alloc (the caller empties the sets).
  static int LoadExcludeResource(const char* path, LanguageType language);
  // Empties the exclusion sets. Returns 0.
  static int DelNotReplace();

  // The parser of `language` (null for a language without one, or whose
  // parser is not built): from the factory of SetNumParseFactory when one
  // is set.
  static std::unique_ptr<CPostProcNumParse> CreateObject(LanguageType language);

  // One pass over `text` (the network text of one rank, with its leading
  // "-" for languages 1, 5, 8, 10 and 11), whose characters start at the
  // byte offsets `charStart` (of the text without that "-") and belong to
  // the slots `positions`. Fills `items` with the replacements to write
  // back, in position-table coordinates. Returns 0 (no grammar loaded, a
  // language without numbers, or a text without number words: no items),
  // -1 for a text too long for the matcher, or a parser's code.
  int GetResult(const std::string& text, const std::vector<int>& charStart, LanguageType language,
                const int* positions, std::vector<cn::CnUpdateItem>& items);
  // The matcher's labelled spans of the unit form made by GetResult.
  // Returns 0, or -1 when the matcher refuses the text as too long.
  int GetSemanticResult(std::vector<SemanticOut>& spans, LanguageType language);
  // Items of the spans whose label is switched on, that cover no character
  // without a unit of its own and, for languages 1, 5, 8 and 10, that begin
  // at the start of a word and end at its end. Returns 0.
  int ParseSemanticResult(LanguageType language, const int* positions,
                          std::vector<cn::CnUpdateItem>& items,
                          const std::vector<SemanticOut>& spans);
  // Runs the language's parser over the items; keeps those with a
  // replacement (for the word languages one that differs from the span).
  // Returns 0, or the parser's code.
  int ProcessResult(std::vector<cn::CnUpdateItem>& items, LanguageType language);
  // 1 when the wide text holds a number word of the language, else 0.
  int NeedDoNumProcess(const std::wstring& text, LanguageType language);
  // Drops the items that lie inside an excluded expression of the unit form
  // (for the word languages with "-" read as a blank). Returns 0.
  int ExclusionList(std::vector<cn::CnUpdateItem>& items, LanguageType language);
  // The same over `count` units (one per position-table character): an item
  // [nBegin, nEnd) goes when units i to i + L - 1 with i <= nBegin and
  // nEnd <= i + L form a listed expression (L >= 2). Only the starts and
  // lengths that can cover the item and that some listed expression has
  // are hashed. Returns 0.
  static int ExcludeItems(const uint16_t* units, int count, bool wordLanguage,
                          std::vector<cn::CnUpdateItem>& items);

  // The loaded grammar (null when none) and the bytes it is read from.
  static nlp_res* pNumRes;
  static std::vector<uint8_t> s_pNumberGram;
  // Labels whose matches become replacements.
  static std::set<std::string> s_setProcNumSemantic;
  // The exclusion list: hashes of every expression; the hashes of the first
  // two units of every expression of two units or more, each with the
  // lengths of those expressions (bit L, one bit for 63 units and more); the
  // length of the longest expression.
  static std::unordered_set<uint64_t> replace_hash;
  static std::unordered_map<uint64_t, uint64_t> replace_2wordhash;
  static int replace_maxlen;
  static bool num_res_add_success;
  static bool not_rep_res_add_success;

 private:
  // The unit form of the pass's text, one unit per character of the position
  // table (after the leading "-" unit of the word languages); a character that
  // does not decode to exactly one unit is U+FFFD.
  std::vector<uint16_t> m_units;
  int m_lead = 0;  // units before the first position-table character (0 or 1)
  std::vector<int> m_positions;
  std::vector<int> m_charStart;
  std::string m_text;
};

}  // namespace VELM_OXA
