/*
 * Sets capitals and blanks in the words of one English sentence, in place on the network's slots.
 * GetProcessResult first capitalises the sentence start, then has EnglishModeChangeIUpper rewrite
 * the "I" forms, and last walks neighbouring slots to put blanks in front of words. Capitals come
 * before blanks because UpperFirst looks at the first byte, which a blank would hide. The carry
 * flag and text bring the state of one call to the next.
 */
#include "c_post_proc_addition_util_english.h"

#include <cstdint>
#include <cstring>

namespace VELM_OXA {

namespace {

inline uint8_t Byte(char c) { return static_cast<uint8_t>(c); }

bool IsLetter(char c) {
  // Clearing bit 0x20 folds lower case onto upper: 'a' (0x61) becomes 0x41. Bytes from 0x80 up
  // keep their high bit, so no part of a multi-byte character passes.
  const uint8_t b = Byte(c) & 0xDF;
  return b >= 'A' && b <= 'Z';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool EndsWithLetter(const std::string& w) { return !w.empty() && IsLetter(w.back()); }
bool EndsWithDigit(const std::string& w) { return !w.empty() && IsDigit(w.back()); }
bool BeginsWithLetter(const std::string& w) { return !w.empty() && IsLetter(w[0]); }

void UpperFirst(std::string& w) {
  if (!w.empty() && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 'a' + 'A');
}

// ℃ in the sentence's own encoding.
bool IsDegreeSign(const std::string& w, LanguageType language) {
  return w == (language == PP_LANG_CHINESE ? "\xA1\xE6" : "\xE2\x84\x83");
}

const char* const kIForms[][2] = {
    {"i", "I"},         {" i", " I"},     {"i'm", "I'm"},     {" i'm", " I'm"}, {"i'll", "I'll"},
    {" i'll", " I'll"}, {"i've", "I've"}, {" i've", " I've"}, {"i'd", "I'd"},   {" i'd", " I'd"},
};

}  // namespace

int CPostProcAdditionUtilEnglish::GetProcessResult(cn::CnNet& oCnNet, ConfigInfo stConfigInfo,
                                                   LanguageType eLanguageType, InterfaceType,
                                                   bool& bCarryFlag, std::string& szCarryText, bool,
                                                   bool isFirstProc) {
  const size_t n = static_cast<size_t>(cn::GetSlotNum(oCnNet));
  const InterfaceType itf = stConfigInfo.interfacetype;

  // Sentence start.
  if (isFirstProc) {
    if (n > 2) {
      if (cn::PPSlotCell* w = FirstCell(oCnNet, 1)) UpperFirst(w->szWord);
    }
    if (itf == 0 && n == 0) bCarryFlag = true;
  } else if (itf == 0 && n > 2) {
    cn::PPSlotCell* w = FirstCell(oCnNet, 1);
    const cn::PPSlotCell* last = FirstCell(oCnNet, n - 2);
    const bool lastIsPunc = last != nullptr && last->nAttribute == 2;
    const bool hasWord = w != nullptr && !w->szWord.empty();
    if (bCarryFlag) {
      // Without a word the flag stays set, and the capital waits for a later sentence.
      if (hasWord) {
        UpperFirst(w->szWord);
        bCarryFlag = false;
        if (lastIsPunc) szCarryText = last->szWord;
      }
    } else {
      // The text still holds the previous sentence's closing punctuation here and is replaced just
      // after: "." gives a capital, "," or an empty text does not.
      if (hasWord && !szCarryText.empty() && szCarryText != ",") UpperFirst(w->szWord);
      szCarryText = lastIsPunc ? last->szWord : std::string();
    }
  }

  EnglishModeChangeIUpper(oCnNet);

  // Blanks between words.
  for (size_t i = 0; n >= 2 && i + 1 < n; ++i) {
    cn::PPSlotCell* a = FirstCell(oCnNet, i);
    cn::PPSlotCell* b = FirstCell(oCnNet, i + 1);
    if (a == nullptr || b == nullptr) continue;
    const std::string& aw = a->szWord;
    std::string& bw = b->szWord;
    const bool bStops = b->nAttribute == 2 || bw == "</s>";
    int step;
    // Step 2 follows punctuation, step 3 adds a blank only between a digit and a letter, step 4
    // follows a word and adds one unless an exception holds.
    if (aw == "<s>" || EndsWithLetter(aw) || a->nAttribute == 8)
      step = bStops ? 3 : 4;
    else
      step = a->nAttribute == 2 ? 2 : 3;
    if (step == 2) {
      if (bStops) {
        step = 3;
      } else {
        if (aw != ",") UpperFirst(bw);
        PrependBlank(*b);
        continue;
      }
    }
    if (step == 3) {
      if (EndsWithDigit(aw) && BeginsWithLetter(bw)) PrependBlank(*b);
      continue;
    }
    // After a word.
    if ((isFirstProc && aw == "<s>") || bw == "." || bw == "/" || bw == "%" ||
        IsDegreeSign(bw, eLanguageType) || aw == "." || aw == "/")
      continue;
    // The word after "<s>" also gets here when isFirstProc is false, which parts a later sentence
    // from the text before it.
    PrependBlank(*b);
  }
  return 0;
}

int CPostProcAdditionUtilEnglish::EnglishModeChangeIUpper(cn::CnNet& oCnNet) {
  for (cn::CnSlot& slot : oCnNet)
    for (cn::PPSlotCell& cell : slot) {
      const std::string& w = cell.szWord;
      // The longest form, " i'll", has five bytes.
      if (w.empty() || w.size() > 5 || (w[0] != 'i' && w[0] != ' ')) continue;
      for (const auto& form : kIForms)
        if (w == form[0]) {
          cell.szWord = form[1];
          break;
        }
    }
  return 0;
}

}  // namespace VELM_OXA
