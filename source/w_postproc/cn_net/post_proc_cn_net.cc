/*
 * Parses sentence text into a network of slots, each a list of alternative cells, and edits that
 * network. BuildCnNet normalises the text with FormatCnString, then splits it at "`" into parts,
 * "~" into slots, "%" into cells and "^" into fields. TransCnToString joins the inner words and
 * notes the slot of every character in pPos; UpdateCnNet uses the same array to put replacements
 * back and erase the slots they swallow. Positions therefore hold only until slots are inserted or
 * erased, and the outer slots are kept for the sentence marks.
 */
#include "postproc/post_proc_cn_net.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "log/logging.h"
#include "util/c_number.h"
#include "util/string_util.h"

namespace cn {

namespace {

// Integer field: leading digits as strtol reads them, clamped to 32 bits.
int32_t ReadInt(const std::string& s) {
  // Text without a leading number gives 0.
  long long v = std::strtoll(s.c_str(), nullptr, 10);
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

// Float field as strtod reads it in the C locale, whatever the process's
// locale; values beyond the float range saturate.
float ReadFloat(const std::string& s) {
  const double v = sp::c_strtod(s.c_str(), nullptr);
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  // The limits are tested before the cast, since converting a double outside the float range is
  // undefined.
  if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Bytes of the character at p under the position rule of TransCnToString.
size_t PosCharBytes(const char* p, const char* end, LanguageType language) {
  // The width follows from the language, not from the lead byte. Cutting it to the room left keeps
  // a truncated character from stepping past `end`.
  if ((static_cast<uint8_t>(*p) & 0x80) == 0) return 1;
  size_t w = (language == PP_LANG_JAPANESE || language == PP_LANG_THAI) ? 3 : 2;
  size_t room = static_cast<size_t>(end - p);
  return w < room ? w : room;
}

// Byte length of the first `chars` characters of `word` (position rule).
size_t PosPrefixBytes(const std::string& word, int chars, LanguageType language) {
  const char* b = word.data();
  const char* e = b + word.size();
  const char* p = b;
  // Must count characters just as TransCnToString does. A word with fewer than `chars` characters
  // gives its full length, so the result is a valid substr position.
  for (int i = 0; i < chars && p < e; ++i) p += PosCharBytes(p, e, language);
  return static_cast<size_t>(p - b);
}

// Marker words that BuildCnNet joins to the word before them, for English only: "it" followed by
// "yps" becomes "it's".
const struct {
  const char* key;
  const char* text;
} kSymbol2Word[] = {
    {"yps", "'s"},  {"ypt", "'t"},   {"ypm", "'m"},   {"ypd", "'d"},
    {"ypl", "'ll"}, {"ypve", "'ve"}, {"ypre", "'re"},
};

// Work lists of the parser, kept across slots to spare allocations.
struct Scratch {
  std::vector<std::string> cells;
  std::vector<std::string> fields;
};

// The cells of one slot text.
void ParseSlot(const std::string& slotText, int width, bool readFields, CnSlot& slot,
               Scratch& scratch) {
  std::vector<std::string>& cells = scratch.cells;
  std::vector<std::string>& fields = scratch.fields;
  cells.clear();
  sp::split_full_str(slotText, cells, "%", width);
  for (const std::string& cellText : cells) {
    fields.clear();
    sp::split_full_str(cellText, fields, "^", width);
    // FormatCnString writes an empty slot as "^0". When the split yields just "0", an empty word
    // is put in front so that the 0 is not taken for the word.
    if (fields.size() == 1 && fields[0] == "0") fields.insert(fields.begin(), std::string());
    PPSlotCell cell;
    if (!fields.empty()) cell.szWord = fields[0];
    // Start and end are read only as a pair, and the later fields are optional: "w^10^20^3" sets
    // positions 10 and 20 and attribute 3, and leaves fCm and fScore at their defaults.
    if (readFields && fields.size() >= 3) {
      cell.nStartPos = ReadInt(fields[1]);
      cell.nEndPos = ReadInt(fields[2]);
      if (fields.size() >= 4) cell.nAttribute = ReadInt(fields[3]);
      if (fields.size() >= 5) cell.fCm = ReadFloat(fields[4]);
      if (fields.size() >= 6) cell.fScore = ReadFloat(fields[5]);
    }
    slot.push_back(std::move(cell));
  }
}

}  // namespace

// Puts the greater nBegin first, so UpdateCnNet works from right to left. When two items share a
// slot, the right one is replaced first and the character counts of the left part still fit the
// word.
bool Compare_small(const CnUpdateItem& a, const CnUpdateItem& b) { return a.nBegin > b.nBegin; }

// Compares the span only; items with different replacements for the same span are equal.
bool operator==(const CnUpdateItem& a, const CnUpdateItem& b) {
  return a.nBegin == b.nBegin && a.nEnd == b.nEnd;
}

int TextWidth(LanguageType language) { return language == PP_LANG_CHINESE ? 2 : sp::kUtf8Width; }

// Adds missing sentence marks and gives each slot but the last a "^" field: "a~b" becomes
// "<s>^0~a^0~b^0~</s>".
void FormatCnString(const char* text, std::string& out, int width) {
  out.clear();
  std::string s = text != nullptr ? text : "";
  sp::trim_str(s, '~', true, width);
  if (s.find("<s>") == std::string::npos) s = "<s>~" + s;
  if (s.find("~</s>") == std::string::npos) s += "~</s>";
  std::vector<std::string> slots;
  sp::split_full_str(s, slots, "~", width);
  // Empty text needs an inner slot too, because BuildCnNet rejects fewer than three slots; the
  // result is "<s>^0~^0~</s>".
  if (slots.size() == 2 && slots[0] == "<s>" && slots[1] == "</s>")
    slots.insert(slots.begin() + 1, std::string());
  for (size_t i = 0; i + 1 < slots.size(); ++i) {
    out += slots[i];
    if (slots[i].find('^') == std::string::npos) out += "^0";
    out += '~';
  }
  if (!slots.empty()) out += slots.back();
}

int BuildCnNet(const char* text, const LanguageType& language, const bool&, CnNet& net,
               bool read_fields) {
  net.clear();
  const int width = TextWidth(language);
  std::string t;
  FormatCnString(text, t, width);
  std::vector<std::string> parts;
  sp::split_full_str(t, parts, "`", width);
  const bool hypotheses = parts.size() >= 2;
  // With several parts, each part of three or more slots becomes one cell in each of three slots:
  // start, whole sentence, end.
  if (hypotheses) net.resize(3);

  std::string previous;  // remembered word of the language-0 blank rule, across parts
  std::vector<std::string> slotTexts;
  Scratch scratch;
  for (const std::string& part : parts) {
    CnNet local;
    slotTexts.clear();
    sp::split_full_str(part, slotTexts, "~", width);
    for (const std::string& slotText : slotTexts) {
      CnSlot slot;
      ParseSlot(slotText, width, read_fields, slot, scratch);
      if (!local.empty() && !slot.empty()) {
        std::string& word = slot[0].szWord;
        if (language == PP_LANG_ENGLISH && !local.back().empty() && word.size() >= 3 &&
            word[0] == 'y' && word[1] == 'p') {
          bool merged = false;
          for (const auto& row : kSymbol2Word) {
            if (word == row.key) {
              // Only the first cell of the slot before is extended; the marker's own slot is not
              // added to the network.
              local.back()[0].szWord += row.text;
              merged = true;
              break;
            }
          }
          if (merged) continue;
        } else if (language == PP_LANG_CHINESE) {
          // `previous` takes the word before a blank is inserted, so the next test sees its real
          // first letter. "hello" and "world" become "hello" and " world", while the single
          // letters "A" and "B" stay unspaced.
          const std::string p = previous;
          previous = word;
          if (!p.empty() && !word.empty() && IsAsciiLetter(p.back()) && IsAsciiLetter(word[0]) &&
              ((p.size() > 1 && IsAsciiLetter(p[0])) || word.size() > 1 || p.size() > 2))
            word.insert(word.begin(), ' ');
        }
      }
      local.push_back(std::move(slot));
    }
    if (!hypotheses) {
      net = std::move(local);
      continue;
    }
    if (local.size() < 3) {
      LOG(WARNING) << "BuildCnNet | SlotNum = " << local.size() << "is smaller than 3.";
      continue;
    }
    PPSlotCell merged;
    float cm = 0.0f, score = 0.0f;
    for (size_t i = 1; i + 1 < local.size(); ++i) {
      for (const PPSlotCell& c : local[i]) {
        merged.szWord += c.szWord;
        cm += c.fCm;
        score += c.fScore;
      }
    }
    // The size check above makes this at least 1. The sums run over cells but are divided by
    // slots: two one-cell slots with fCm 0.8 and 0.6 give 0.7.
    const float inner = static_cast<float>(local.size() - 2);
    merged.szLabel = merged.szWord;
    merged.fCm = cm / inner;
    merged.fScore = score / inner;
    const PPSlotCell first = local.front().empty() ? PPSlotCell() : local.front()[0];
    const PPSlotCell last = local.back().empty() ? PPSlotCell() : local.back()[0];
    merged.nStartPos = first.nStartPos;
    merged.nEndPos = last.nEndPos;
    // The three slots grow together, so one cell index names the same hypothesis in all of them.
    // An outer slot without cells contributes a default cell for that reason.
    net[0].push_back(first);
    net[1].push_back(std::move(merged));
    net[2].push_back(last);
  }

  // Also catches the case where every hypothesis was skipped as too short, which leaves three
  // slots without cells.
  if (net.size() < 3 || net[1].empty()) {
    LOG(ERROR) << "BuildCnNet | SlotNum = " << net.size() << " is smaller than 3."
               << error_ret(pp_err::kInvParaVal);
    return pp_err::kInvParaVal;
  }
  return 0;
}

int TransCnToString(const CnNet& net, LanguageType language, std::string& out, int* pPos,
                    int nCellIndex, std::vector<int>* pCharStart) {
  if (pCharStart != nullptr) pCharStart->clear();
  // An empty network leaves `out` with its old contents, although pCharStart is already cleared.
  if (net.empty()) return 0;
  out.clear();
  const bool dash = language == PP_LANG_ENGLISH || language == PP_LANG_RUSSIAN ||
                    language == PP_LANG_SPANISH || language == PP_LANG_ARABIC ||
                    language == PP_LANG_THAI;
  if (nCellIndex < 0) return 0;
  const size_t cellIndex = static_cast<size_t>(nCellIndex);
  int k = 0;
  for (size_t i = 1; i + 1 < net.size(); ++i) {
    if (net[i].size() <= cellIndex) continue;
    const size_t start = out.size();
    out += net[i][cellIndex].szWord;
    // The dash is a character with a position of its own: in English "ab" and "c" give "ab-c-"
    // with slots 1 1 1 2 2.
    if (dash) out += '-';
    // Without pPos there is no length limit, and pCharStart stays empty.
    if (pPos == nullptr) continue;
    const char* e = out.data() + out.size();
    for (const char* p = out.data() + start; p < e; p += PosCharBytes(p, e, language)) {
      if (pCharStart != nullptr) pCharStart->push_back(static_cast<int>(p - out.data()));
      pPos[k++] = static_cast<int>(i);
      // pPos needs room for ONEBEST_BUFFSIZE entries. The test follows the store, so a text that
      // exactly fills the array already fails; `out` then holds the words joined so far.
      if (k == ONEBEST_BUFFSIZE) {
        LOG(ERROR) << "TransCnToString | ONEBEST_BUFFSIZE is overflow."
                   << error_ret(pp_err::kTextTooLong);
        return pp_err::kTextTooLong;
      }
    }
  }
  return 0;
}

int UpdateCnNet(CnNet& net, std::vector<CnUpdateItem>& items, LanguageType language, int* pPos,
                int nTextLen, int nCellIndex) {
  if (items.empty()) return 0;
  std::sort(items.begin(), items.end(), Compare_small);
  if (pPos == nullptr || nCellIndex < 0) {
    LOG(WARNING) << "UpdateCnNet | no positions or a negative cell index; " << items.size()
                 << " items skipped.";
    return 0;
  }
  const size_t cellIndex = static_cast<size_t>(nCellIndex);
  const int limit = std::max(0, std::min(nTextLen, ONEBEST_BUFFSIZE));
  const int inner_last = static_cast<int>(net.size()) - 2;  // last inner slot
  // Flags of slots to erase; only inner slots below ONEBEST_BUFFSIZE are flagged.
  std::vector<uint8_t> flags(std::min(net.size(), static_cast<size_t>(ONEBEST_BUFFSIZE)), 0);
  int highest = 0;
  for (const CnUpdateItem& item : items) {
    const int b = item.nBegin, e = item.nEnd;
    // Slot 0 never owns a character, so 0 can stand for an end outside the text; the f < 1 and l <
    // f tests then reject the item.
    const int f = (b >= 0 && b < limit) ? pPos[b] : 0;
    const int l = (e > b && e <= limit && b >= 0) ? pPos[e - 1] : 0;
    if (f < 1 || l < f || l > inner_last || l >= ONEBEST_BUFFSIZE || net[f].size() <= cellIndex ||
        net[l].size() <= cellIndex) {
      LOG(WARNING) << "UpdateCnNet | item [" << b << ", " << e
                   << ") lies outside the filled positions; skipped.";
      continue;
    }
    PPSlotCell& target = net[f][cellIndex];
    target.nEndPos = net[l][cellIndex].nEndPos;

    // An item may begin or end inside a word, and what lies outside it is kept. For the word
    // "abcd" and item [1, 3) replaced by "X", prefix "a" and suffix "d" give "aXd". Both are taken
    // before target.szWord changes, as f and l can be the same slot.
    std::string suffix;
    if (e < ONEBEST_BUFFSIZE && pPos[e] == l) {
      int run = 0;  // characters of slot l up to the item's end
      for (int j = e - 1; j >= 0 && pPos[j] == l; --j) ++run;
      const std::string& word = net[l][cellIndex].szWord;
      suffix = word.substr(PosPrefixBytes(word, run, language));
    }
    std::string prefix;
    if (b > 0 && pPos[b - 1] == f) {
      int run = 0;
      for (int j = b - 1; j >= 0 && pPos[j] == f; --j) ++run;
      prefix = target.szWord.substr(0, PosPrefixBytes(target.szWord, run, language));
    }
    target.szWord = prefix + item.szReplace + suffix;
    target.szLabel = item.szSemantic;
    if (item.szSemantic == "NumStr" || item.szSemantic == "NumStrRus") {
      target.nAttribute = 3;
    } else if (item.szSemantic == "NumSeq") {
      target.nAttribute = 8;
    }
    target.bNumNormalized = 1;
    for (int s = f + 1; s <= l; ++s) {
      // Slots are only flagged here: pPos holds indices of the unchanged network, so erasing now
      // would misplace the items still to come.
      flags[static_cast<size_t>(s)] = 1;
      highest = std::max(highest, s);
      if (net[s].size() > cellIndex) target.fCm = std::max(target.fCm, net[s][cellIndex].fCm);
    }
  }
  // Every flagged slot goes, runs of neighbours at once, from the right so
  // that the indices still to visit stay valid.
  for (int i = std::min(std::max(nTextLen, highest), static_cast<int>(flags.size()) - 1); i >= 1;) {
    if (!flags[static_cast<size_t>(i)]) {
      --i;
      continue;
    }
    // Widens to the whole flagged run: flags on 2, 3 and 5 erase [5, 5] first, then [2, 3].
    int a = i;
    while (a - 1 >= 1 && flags[static_cast<size_t>(a - 1)]) --a;
    EraseSlot(net, a, i);
    i = a - 1;
  }
  return 0;
}

// `last` is inclusive: 2 and 3 remove two slots. A bad range changes nothing.
int EraseSlot(CnNet& net, int first, int last) {
  const int n = static_cast<int>(net.size());
  if (first < 0 || first > last || last >= n) {
    LOG(ERROR) << "EraseSlot err: nBegin = " << first << ", nEnd = " << last
               << error_ret(pp_err::kInvParaVal);
    return pp_err::kInvParaVal;
  }
  net.erase(net.begin() + first, net.begin() + last + 1);
  return 0;
}

int GetSlotNum(const CnNet& net) { return static_cast<int>(net.size()); }

int InsertCnSlot(CnNet& net, const CnSlot& slot, int index) {
  const int n = static_cast<int>(net.size());
  // -1 means append, as does the slot count; any other valid index puts the new slot before the
  // one now there.
  if (index == -1 || index == n) {
    net.push_back(slot);
    return 0;
  }
  if (index < 0 || index > n) {
    LOG(ERROR) << "InsertCnSlot | nIndex = " << index << "is invalid."
               << error_ret(pp_err::kInvParaVal);
    return pp_err::kInvParaVal;
  }
  net.insert(net.begin() + index, slot);
  return 0;
}

// The text is ignored and the new slot has no cells, so code that reads cell 0 must test for
// empty() first.
int InsertCnSlot(CnNet& net, const char*, int index) {
  int ret = InsertCnSlot(net, CnSlot(), index);
  if (ret != 0) LOG(ERROR) << "InsertCnSlot fail: nIndex = " << index << error_ret(ret);
  return ret;
}

// Touches the first cell of inner slots only: a slot starts where the one before ends, and the
// outer slots keep their starts.
int UpdateStartPos(CnNet& net) {
  if (net.size() < 3) return 0;
  for (size_t i = 1; i + 1 < net.size(); ++i)
    if (!net[i].empty() && !net[i - 1].empty()) net[i][0].nStartPos = net[i - 1][0].nEndPos;
  return 0;
}

// Unlike UpdateStartPos this covers the first slot too. The last slot has no successor and gets
// zero length: starts 0, 10, 25 give ends 10, 25, 25.
int UpdateEndPos(CnNet& net) {
  if (net.empty()) return 0;
  for (size_t i = 0; i + 1 < net.size(); ++i)
    if (!net[i].empty() && !net[i + 1].empty()) net[i][0].nEndPos = net[i + 1][0].nStartPos;
  if (!net.back().empty()) net.back()[0].nEndPos = net.back()[0].nStartPos;
  return 0;
}

}  // namespace cn
