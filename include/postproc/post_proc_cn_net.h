// The confusion network of one sentence and its operations (namespace cn):
// the parser of the confusion-network text the result assembler hands to
// post-processing, the character view with positions and the write-back of
// number replacements used by the number engines, and the slot editing used
// by the punctuation engine. Every operation is reentrant; a network belongs
// to one session. Costs are linear in the text or the network.
//
// Confusion-network text: hypotheses separated by back-quotes (0x60), slots
// by "~", alternative cells by "%", fields by "^" (word, start, end,
// attribute, confidence, score). Empty pieces are dropped at every level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "postproc/post_proc_types.h"

namespace cn {

// Entries of the position array of TransCnToString, and slot flags of UpdateCnNet.
const int ONEBEST_BUFFSIZE = 10240;

// One alternative word of a slot.
struct PPSlotCell {
  std::string szWord;  // GBK for language 0, UTF-8 otherwise
  uint32_t nSpare = 0;
  float fCm = 0.0f;     // fifth field of the text
  float fScore = 0.0f;  // sixth field; the JSON output's "sc"
  float fSpare1 = 0.0f;
  float fSpare2 = 0.0f;
  float fSpare3 = 0.0f;
  int32_t nStartPos = 0;  // second field
  int32_t nEndPos = 0;    // third field
  std::string szLabel;    // semantic label written by number normalisation
  uint8_t bSpare = 0;
  uint8_t bNumNormalized = 0;  // written by number normalisation
  int32_t nAttribute = 0;      // fourth field; 2 punctuation, 3 NumStr, 8 NumSeq
};

// One replacement found by number normalisation, in the character positions
// of TransCnToString: [nBegin, nEnd).
struct CnUpdateItem {
  int32_t nBegin = 0;
  int32_t nEnd = 0;
  std::string szOriText;
  std::string szSemantic;
  std::string szReplace;
};

// Slots in sentence order, each holding its alternative cells. After a
// successful BuildCnNet: slot 0 the sentence start, the last slot the end,
// at least three slots, slot 1 with at least one cell.
typedef std::vector<PPSlotCell> CnSlot;
typedef std::vector<CnSlot> CnNet;

// Sort order of UpdateCnNet: true when a.nBegin > b.nBegin.
bool Compare_small(const CnUpdateItem& a, const CnUpdateItem& b);
// Same nBegin and nEnd.
bool operator==(const CnUpdateItem& a, const CnUpdateItem& b);

// Character width used to parse and walk a language's text: 2 for GBK
// (language 0), otherwise sp::kUtf8Width (by the UTF-8 lead byte).
int TextWidth(LanguageType language);

// Normalises a sentence text: trims control bytes, "~" and full-width spaces
// from both ends, adds the "<s>" and "</s>" slots when missing, gives a
// word-less sentence one empty slot and every slot but the last a field
// ("^0") when it has none. `width` as in sp::split_full_str.
void FormatCnString(const char* text, std::string& out, int width);

// Builds `net` from a sentence text (not NULL). `unused` is not read.
// `read_fields`: read the fields after each word. Returns 0, or 17014 when
// fewer than three slots or an empty slot 1 result (the network keeps what
// was built).
int BuildCnNet(const char* text, const LanguageType& language, const bool& unused, CnNet& net,
               bool read_fields);

// The words of cell `nCellIndex` of the inner slots, each followed by "-"
// for languages 1, 5, 8, 10, 11. With `pPos` (10240 entries), entry k gets
// the slot of the output's character k (a byte with its high bit set begins
// a character of 3 bytes for languages 6 and 11, of 2 otherwise). Slots
// without that cell add nothing. With `pCharStart`, it gets the byte offset
// in `out` of every character counted in `pPos` (a character never spans two
// slots). Returns 0, or 17010 when the output reaches 10240 characters.
int TransCnToString(const CnNet& net, LanguageType language, std::string& out, int* pPos,
                    int nCellIndex, std::vector<int>* pCharStart = nullptr);

// Writes number replacements back into `net` (items sorted in place, right
// to left): the first slot of an item takes the replacement with the word's
// characters before and after the item, its label, attribute 3 (NumStr,
// NumStrRus) or 8 (NumSeq) and the normalised flag; the item's other slots
// are erased. `pPos` and the language as given to TransCnToString;
// `nTextLen` bounds the positions read. An item outside the filled
// positions or the network is skipped with a log line. Returns 0.
int UpdateCnNet(CnNet& net, std::vector<CnUpdateItem>& items, LanguageType language, int* pPos,
                int nTextLen, int nCellIndex);

// Removes slots first..last (both included). Returns 0, or 17014 (network
// unchanged) unless 0 <= first <= last < slot count.
int EraseSlot(CnNet& net, int first, int last);

int GetSlotNum(const CnNet& net);

// Inserts a copy of `slot` before slot `index`; -1 or the slot count appends.
// Returns 0, or 17014 for any other index (network unchanged).
int InsertCnSlot(CnNet& net, const CnSlot& slot, int index);
// The same with an empty slot; `unused` is not read.
int InsertCnSlot(CnNet& net, const char* unused, int index);

// Each inner slot's first cell starts where the previous slot's first cell
// ends. Returns 0.
int UpdateStartPos(CnNet& net);
// Each slot's first cell ends where the next one's starts; the last ends at
// its own start. Returns 0.
int UpdateEndPos(CnNet& net);

}  // namespace cn
