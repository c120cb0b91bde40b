#include "c_post_proc_addition_util_russian.h"

#include <algorithm>

namespace VELM_OXA {

namespace {

constexpr int16_t Code(uint8_t first, uint8_t second) {
  return static_cast<int16_t>(static_cast<uint16_t>((first << 8) | second));
}

}  // namespace

const CPostProcAdditionUtilRussian::Letter
    CPostProcAdditionUtilRussian::RssianAlph[CPostProcAdditionUtilRussian::kLetters] = {
        {Code(0xD0, 0x90), Code(0xD0, 0xB0)},  // А а
        {Code(0xD0, 0x91), Code(0xD0, 0xB1)},  // Б б
        {Code(0xD0, 0x92), Code(0xD0, 0xB2)},  // В в
        {Code(0xD0, 0x93), Code(0xD0, 0xB3)},  // Г г
        {Code(0xD0, 0x94), Code(0xD0, 0xB4)},  // Д д
        {Code(0xD0, 0x95), Code(0xD0, 0xB5)},  // Е е
        {Code(0xD0, 0x96), Code(0xD0, 0xB6)},  // Ж ж
        {Code(0xD0, 0x97), Code(0xD0, 0xB7)},  // З з
        {Code(0xD0, 0x98), Code(0xD0, 0xB8)},  // И и
        {Code(0xD0, 0x99), Code(0xD0, 0xB9)},  // Й й
        {Code(0xD0, 0x9A), Code(0xD0, 0xBA)},  // К к
        {Code(0xD0, 0x9B), Code(0xD0, 0xBB)},  // Л л
        {Code(0xD0, 0x9C), Code(0xD0, 0xBC)},  // М м
        {Code(0xD0, 0x9D), Code(0xD0, 0xBD)},  // Н н
        {Code(0xD0, 0x9E), Code(0xD0, 0xBE)},  // О о
        {Code(0xD0, 0x9F), Code(0xD0, 0xBF)},  // П п
        {Code(0xD0, 0xA0), Code(0xD1, 0x80)},  // Р р
        {Code(0xD0, 0xA1), Code(0xD1, 0x81)},  // С с
        {Code(0xD0, 0xA2), Code(0xD1, 0x82)},  // Т т
        {Code(0xD0, 0xA3), Code(0xD1, 0x83)},  // У у
        {Code(0xD0, 0xA4), Code(0xD1, 0x84)},  // Ф ф
        {Code(0xD0, 0xA5), Code(0xD1, 0x85)},  // Х х
        {Code(0xD0, 0xA6), Code(0xD1, 0x86)},  // Ц ц
        {Code(0xD0, 0xA7), Code(0xD1, 0x87)},  // Ч ч
        {Code(0xD0, 0xA8), Code(0xD1, 0x88)},  // Ш ш
        {Code(0xD0, 0xA9), Code(0xD1, 0x89)},  // Щ щ
        {Code(0xD0, 0xAA), Code(0xD1, 0x8A)},  // Ъ ъ
        {Code(0xD0, 0xAB), Code(0xD1, 0x8B)},  // Ы ы
        {Code(0xD0, 0xAC), Code(0xD1, 0x8C)},  // Ь ь
        {Code(0xD0, 0xAD), Code(0xD1, 0x8D)},  // Э э
        {Code(0xD0, 0xAE), Code(0xD1, 0x8E)},  // Ю ю
        {Code(0xD0, 0xAF), Code(0xD1, 0x8F)},  // Я я
        {Code(0xD0, 0x81), Code(0xD1, 0x91)},  // Ё ё
};

int CPostProcAdditionUtilRussian::GetProcessResult(cn::CnNet& oCnNet, ConfigInfo, LanguageType,
                                                   InterfaceType, bool&, std::string&, bool, bool) {
  const size_t n = oCnNet.size();
  for (size_t k = 2; k + 2 <= n; ++k) {
    cn::PPSlotCell* cell = FirstCell(oCnNet, k);
    if (cell != nullptr && cell->nAttribute != 2) PrependBlank(*cell);
  }
  return 0;
}

int CPostProcAdditionUtilRussian::Post_All_Proc(cn::CnNet& oCnNet, ConfigInfo, bool&, std::string&,
                                                bool, bool isFirstProc) {
  if (isFirstProc && oCnNet.size() > 1 && !oCnNet[1].empty())
    dealRussionFirstLetter(oCnNet[1][0].szWord);
  return 0;
}

int CPostProcAdditionUtilRussian::dealRussionFirstLetter(std::string& word) {
  if (word.size() < 2) return 0;
  const int16_t code = Code(static_cast<uint8_t>(word[0]), static_cast<uint8_t>(word[1]));
  const Letter* end = RssianAlph + kLetters;
  const Letter* it = std::lower_bound(RssianAlph, end, code,
                                      [](const Letter& l, int16_t c) { return l.lower < c; });
  if (it == end || it->lower != code) return 0;
  const uint16_t capital = static_cast<uint16_t>(it->capital);
  word[0] = static_cast<char>(capital >> 8);
  word[1] = static_cast<char>(capital & 0xFF);
  return 0;
}

}  // namespace VELM_OXA
