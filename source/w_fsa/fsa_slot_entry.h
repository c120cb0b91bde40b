// Slot entries as people write them (names, titles, places) and the words a
// lexicon of lower-case Latin words holds for them, for the grammar compiler
// (FsaNet) and its slot update. An entry is returned in results as written
// ("O'Brien", "Jean-Luc", "Zoë", "Route 66"); its lexicon form drops the
// punctuation, folds Latin letters with diacritics to their base letters
// and spells digit runs as English number words. Time: O(length of the entry).
#pragma once

#include <string>
#include <vector>

namespace fsa_entry {

// The parts of an entry that are said and returned as words: its text cut at
// blanks and TABs, empty parts dropped.
std::vector<std::string> written_pieces(const std::string& entry);

// Whether `text` is ASCII and UTF-8 Latin letters the lexicon form folds
// (U+00C0..U+024F letters, U+1E00..U+1EFF, combining marks U+0300..U+036F),
// and nothing else: such text is read as UTF-8 whatever the grammar's
// encoding. False for GBK text and other scripts.
bool latin_text(const std::string& text);

// The lexicon words of one written piece (latin_text): letters lower-cased
// with their diacritics folded (ß to ss, æ to ae, œ to oe, ø to o, þ to th),
// an apostrophe kept inside a word, every other punctuation byte a word
// break, and each digit run a word of its own, spelt as English number words
// when `spellDigits` ("66" to "sixty six"; runs of more than six digits, or
// with a leading zero, digit by digit). Empty when the piece holds no letter
// or digit.
std::vector<std::string> lexicon_words(const std::string& piece, bool spellDigits);

// A digit run as English number words, blank-separated ("2048" to "two
// thousand forty eight", "007" to "zero zero seven").
std::string spell_digits(const std::string& digits);

// The key under which an entry is kept once in its slot: the lexicon words
// of its pieces joined by single blanks ("Wayne Martin", "wayne  martin" and
// "WAYNE MARTIN" share it). Empty when the entry is not latin_text.
std::string duplicate_key(const std::string& entry);

}  // namespace fsa_entry
