// Slot entries as written and their lexicon words (fsa_slot_entry.h).
#include "fsa_slot_entry.h"

#include <cstdint>

namespace fsa_entry {

namespace {

// Base letters of U+00C0..U+00FF; '*' marks the two signs (U+00D7, U+00F7),
// '1' to '5' the letters that fold to two (see two_letters).
const char kLatin1[] =
    "aaaaaa1ceeeeiiiidnooooo*ouuuuy23"
    "aaaaaa1ceeeeiiiidnooooo*ouuuuy2y";
// U+0100..U+017F; '4' the ij ligature, '5' the oe ligature.
const char kLatinA[] =
    "aaaaaaccccccccddddeeeeeeeeeegggg"
    "gggghhhhiiiiiiii"
    "ii44jjkkklllllll"
    "lllnnnnnnnnnoooo"
    "oo55rrrrrrssssss"
    "ssttttttuuuuuuuu"
    "uuuuwwyyyzzzzzzs";
// U+1E00..U+1E9B.
const char kLatinAdditional[] =
    "aabbbbbbccddddddddddeeeeeeeeeeffgghhhhhhhhhhiiiikkkkkkllllllllmmmmmm"
    "nnnnnnnnoooooooopppprrrrrrrrssssssssssttttttttuuuuuuuuuuvvvvwwwwwwwwww"
    "xxxxyyzzzzzzhtwyas";
// Each table needs one character per code point plus the closing NUL, so 64 letters make 65 bytes.
// One letter too many or too few would shift the base of each code point behind it, and these
// asserts stop the build instead.
static_assert(sizeof kLatin1 == 65, "U+00C0..U+00FF");
static_assert(sizeof kLatinA == 129, "U+0100..U+017F");
static_assert(sizeof kLatinAdditional == 0x9C + 1, "U+1E00..U+1E9B");

// Expects just the marks '1' to '5'; fold tests for that range before it calls, and '5' is the one
// that reaches the default.
const char* two_letters(char mark) {
  switch (mark) {
    case '1':
      return "ae";
    case '2':
      return "th";
    case '3':
      return "ss";
    case '4':
      return "ij";
    default:
      return "oe";
  }
}

// The base letters of a Latin letter with diacritics, "" for a combining
// mark, nullptr for anything else.
const char* fold(uint32_t c) {
  char b = 0;
  // The empty string differs from nullptr on purpose: lexicon_words skips a combining mark without
  // ending the word, so "e" followed by U+0301 still folds to "e", while nullptr breaks the word.
  if (c >= 0x300 && c <= 0x36F) return "";
  if (c >= 0xC0 && c <= 0xFF) {
    // For example U+00EB lies 43 places into the table, the twelfth letter of the second row,
    // which is 'e'.
    b = kLatin1[c - 0xC0];
  } else if (c >= 0x100 && c <= 0x17F) {
    b = kLatinA[c - 0x100];
  } else if (c >= 0x1E00 && c <= 0x1E9B) {
    b = kLatinAdditional[c - 0x1E00];
  } else if (c == 0x1E9E) {
    return "ss";
  } else if (c >= 0x1EA0 && c <= 0x1EF9) {
    // Vietnamese vowels with their tone marks.
    b = c < 0x1EB8   ? 'a'
        : c < 0x1EC8 ? 'e'
        : c < 0x1ECC ? 'i'
        : c < 0x1EE4 ? 'o'
        : c < 0x1EF2 ? 'u'
                     : 'y';
  } else {
    // Code points from U+0180 up that lie outside the ranges above fold just when they are listed
    // here. The others give nullptr, which makes latin_text refuse the text unless punctuation
    // accepts the sign.
    switch (c) {
      case 0x1A0:
      case 0x1A1:
      case 0x1D1:
      case 0x1D2:
        b = 'o';
        break;
      case 0x1AF:
      case 0x1B0:
      case 0x1D3:
      case 0x1D4:
      case 0x1D5:
      case 0x1D6:
      case 0x1D7:
      case 0x1D8:
      case 0x1D9:
      case 0x1DA:
      case 0x1DB:
      case 0x1DC:
        b = 'u';
        break;
      case 0x1CD:
      case 0x1CE:
        b = 'a';
        break;
      case 0x1CF:
      case 0x1D0:
        b = 'i';
        break;
      case 0x218:
      case 0x219:
        b = 's';
        break;
      case 0x21A:
      case 0x21B:
        b = 't';
        break;
      default:
        return nullptr;
    }
  }
  // The marks must be sorted out before the kSingle lookup, because '*' and the digits lie below
  // 'a' and would give a negative offset.
  if (b == '*') return nullptr;
  if (b >= '1' && b <= '5') return two_letters(b);
  // Each letter with its NUL.
  static const char kSingle[] =
      "a\0b\0c\0d\0e\0f\0g\0h\0i\0j\0k\0l\0m\0n\0o\0p\0q\0r\0s\0t\0u\0v\0w\0x\0y\0z\0";
  // Each letter takes two bytes, so 'c' starts at offset 4. The result points into static storage
  // and callers have nothing to free.
  return kSingle + 2 * (b - 'a');
}

// The code point of the UTF-8 character at `i` (its width in `width`), or
// false when the bytes there are no well-formed UTF-8 character.
bool decode(const std::string& s, size_t i, uint32_t* c, size_t* width) {
  // The caller must pass `i` below s.size(). `c` and `width` are written on success alone, so a
  // caller that goes on after false has to set its own values.
  const uint8_t b = static_cast<uint8_t>(s[i]);
  size_t n;
  uint32_t v;
  if (b < 0x80) {
    *c = b;
    *width = 1;
    return true;
  } else if (b >= 0xC2 && b <= 0xDF) {
    // Lead bytes 0xC0 and 0xC1 are left out of this range because they could only start overlong
    // forms of ASCII.
    n = 2;
    v = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    v = b & 0x0Fu;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    v = b & 0x07u;
  } else {
    return false;
  }
  // A character cut off by the end of the text is refused before its missing bytes are read.
  if (i + n > s.size()) return false;
  for (size_t k = 1; k < n; ++k) {
    const uint8_t t = static_cast<uint8_t>(s[i + k]);
    if (t < 0x80 || t > 0xBF) return false;
    // Each continuation byte adds six bits: C3 A9 starts with 0x03 and becomes (0x03 << 6) | 0x29
    // = 0xE9.
    v = (v << 6) | (t & 0x3Fu);
  }
  // Overlong forms and surrogates are not characters.
  if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
      (v >= 0xD800 && v <= 0xDFFF))
    return false;
  *c = v;
  *width = n;
  return true;
}

// Indexed directly by 0 to 19. The digit-by-digit spelling and the hundreds use the first ten.
const char* const kOnes[] = {"zero",    "one",     "two",       "three",    "four",
                             "five",    "six",     "seven",     "eight",    "nine",
                             "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                             "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// Indexed by the tens digit; the first two stay empty because below_thousand takes numbers under
// 20 from kOnes.
const char* const kTens[] = {"",      "",      "twenty",  "thirty", "forty",
                             "fifty", "sixty", "seventy", "eighty", "ninety"};

void append_word(std::string& out, const char* w) {
  if (!out.empty()) out += ' ';
  out += w;
}

// 1..999 in words.
void below_thousand(int n, std::string& out) {
  // Zero appends nothing, which spell_digits relies on for round thousands: 2000 ends after
  // "thousand". 345 gives "three hundred", then "forty", then "five". A value of 1900 or more
  // would index past the intended words, so callers split off thousands first.
  if (n >= 100) {
    append_word(out, kOnes[n / 100]);
    append_word(out, "hundred");
    n %= 100;
  }
  if (n >= 20) {
    append_word(out, kTens[n / 10]);
    n %= 10;
    if (n > 0) append_word(out, kOnes[n]);
  } else if (n > 0) {
    append_word(out, kOnes[n]);
  }
}

// Signs of Latin text that are no letters: no-break space and the signs of
// U+00A1..U+00BF, dashes and typographic quotes.
bool punctuation(uint32_t c) {
  // U+00D7 and U+00F7 have no base letter in fold, so latin_text accepts them through this test.
  return (c >= 0xA0 && c <= 0xBF) || c == 0xD7 || c == 0xF7 || (c >= 0x2010 && c <= 0x201F);
}

}  // namespace

std::vector<std::string> written_pieces(const std::string& entry) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : entry) {
    if (c == ' ' || c == '\t') {
      // The test for an empty part makes runs of blanks count as one cut and drops leading blanks.
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

bool latin_text(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    uint32_t c;
    size_t width;
    // One malformed byte refuses the whole text. The GBK pair B0 A1, for instance, fails at once
    // because 0xB0 cannot start a UTF-8 character. An empty text passes.
    if (!decode(text, i, &c, &width)) return false;
    if (c >= 0x80 && fold(c) == nullptr && !punctuation(c)) return false;
    i += width;
  }
  return true;
}

std::string spell_digits(const std::string& digits) {
  std::string out;
  if (digits.empty()) return out;
  // The argument must hold digits only, since each is used as an index unchecked. A lone "0" does
  // not count as having a leading zero and goes on to the number branch.
  if (digits.size() > 6 || (digits.size() > 1 && digits[0] == '0')) {
    for (char d : digits) append_word(out, kOnes[d - '0']);
    return out;
  }
  // At most six digits get here, so the value fits an int.
  const int n = std::stoi(digits);
  if (n == 0) return "zero";
  // 120045 splits into 120 and 45: "one hundred twenty thousand", then "forty five".
  if (n >= 1000) {
    below_thousand(n / 1000, out);
    append_word(out, "thousand");
  }
  below_thousand(n % 1000, out);
  return out;
}

std::vector<std::string> lexicon_words(const std::string& piece, bool spellDigits) {
  std::vector<std::string> out;
  std::string word;
  // 1: letters, 2: digits.
  int kind = 0;
  // Ends the current word and resets `kind`. It runs whenever letters meet digits, at a break and
  // at the end, so "Route66" gives "route" and then the digit run.
  auto flush = [&]() {
    // An apostrophe belongs inside a word, not at its ends.
    while (!word.empty() && word.back() == '\'') word.pop_back();
    size_t start = 0;
    while (start < word.size() && word[start] == '\'') ++start;
    word.erase(0, start);
    if (!word.empty()) {
      if (kind == 2 && spellDigits) {
        // spell_digits returns one blank-separated string; cutting it again makes "sixty" and
        // "six" separate lexicon words.
        for (const std::string& w : written_pieces(spell_digits(word))) out.push_back(w);
      } else {
        out.push_back(word);
      }
    }
    word.clear();
    kind = 0;
  };
  for (size_t i = 0; i < piece.size();) {
    uint32_t c;
    size_t width;
    if (!decode(piece, i, &c, &width)) {
      // A malformed byte becomes U+FFFD, which has no fold and so breaks the word. Moving on by
      // one byte lets decoding pick up again at the next character.
      c = 0xFFFD;
      width = 1;
    }
    i += width;
    const char* letters = nullptr;
    char ascii[2] = {0, 0};
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      ascii[0] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      letters = ascii;
    } else if (c >= 0x80) {
      letters = fold(c);
    }
    if (c >= '0' && c <= '9') {
      if (kind != 2) flush();
      kind = 2;
      word.push_back(static_cast<char>(c));
    } else if (letters != nullptr) {
      if (*letters == 0) continue;  // a combining mark
      if (kind != 1) flush();
      kind = 1;
      word += letters;
    } else if ((c == '\'' || c == 0x2019) && kind == 1) {
      // The typographic apostrophe is stored as the ASCII one, so both spellings of "O'Brien" give
      // "o'brien". Without a letter before it an apostrophe is a break.
      word.push_back('\'');
    } else {
      flush();
    }
  }
  flush();
  return out;
}

// Digits stay digits here, so "Route 66" has the key "route 66". Text made of punctuation alone
// also gives an empty key.
std::string duplicate_key(const std::string& entry) {
  if (!latin_text(entry)) return std::string();
  std::string key;
  for (const std::string& piece : written_pieces(entry))
    for (const std::string& w : lexicon_words(piece, false)) append_word(key, w.c_str());
  return key;
}

}  // namespace fsa_entry
