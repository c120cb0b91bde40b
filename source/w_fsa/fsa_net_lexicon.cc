// Grammar words to lexicon word ids and pronunciations: whole words,
// maximum-match pieces, digit strings, extended words and letter-to-phone.
#include <vector>

#include "fb_spliter/fb_spliter.h"
#include "fsa/fsa_net.h"
#include "fsa/fsa_res_loader.h"
#include "fsa_case_fold.h"
#include "fsa_codes.h"
#include "log/logging.h"
#include "wfst/triphone_syms_base.h"
#include "wfst/word_syms_res.h"

namespace {

// UTF-8 numerals 0 to 9 (the japanese grammars' digit words).
const char* const kUtf8Numerals[10] = {
    "\xE9\x9B\xB6", "\xE4\xB8\x80", "\xE4\xBA\x8C", "\xE4\xB8\x89", "\xE5\x9B\x9B",
    "\xE4\xBA\x94", "\xE5\x85\xAD", "\xE4\xB8\x83", "\xE5\x85\xAB", "\xE4\xB9\x9D"};

// Takes the byte unsigned, so bytes from 0x80 up fall outside both tests and only ASCII digits and
// letters pass, whatever the locale.
bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }
bool is_letter(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// The pieces of a '/'-separated split text; an empty text is one empty piece.
std::vector<std::string> split_pieces(const char* text) {
  // One piece exists before the first byte, so back() is valid from the start. Adjacent or
  // trailing slashes give empty pieces: "ab//c" becomes "ab", "", "c".
  std::vector<std::string> pieces(1);
  for (const char* p = text; *p != 0; ++p) {
    if (*p == '/')
      pieces.emplace_back();
    else
      pieces.back().push_back(*p);
  }
  return pieces;
}

}  // namespace

// Tells fsa_case::lower how to read the bytes when inLexiconAnyCase and splitWord fold a word: as
// UTF-8 for every language but the three named here.
bool FsaNet::utf8Text() const {
  return languageType_ != FSA_LANGUAGE_NONE && languageType_ != FSA_LANGUAGE_MAIN &&
         languageType_ != FSA_LANGUAGE_DIALECT;
}

// Exact lookup of a byte range. *id is written only on success, so callers may pass an
// uninitialised variable but must not read it after a false return.
bool FsaNet::inLexicon(const char* text, uint64_t length, int32_t* id) const {
  // Without loaded pronunciations the answer is no even for a word that has an id; splitPieces
  // calls get directly and is not bound by this.
  if (wordSyms_ == nullptr || wordSyms_->pronunciations.empty()) return false;
  int v = wordSyms_->get(text, length);
  if (v < 0) return false;
  *id = v;
  return true;
}

// The text as written is tried first, so an entry with capitals wins over its lower-case twin. The
// folded lookup runs only when folding changed something.
bool FsaNet::inLexiconAnyCase(const char* text, uint64_t length, int32_t* id) const {
  if (inLexicon(text, length, id)) return true;
  if (text == nullptr) return false;
  const std::string written(text, length);
  const std::string folded = fsa_case::lower(written, utf8Text());
  return folded != written && inLexicon(folded.data(), folded.size(), id);
}

// Renders ids as text joined by spaces: a lexicon id as its word, an extended id as the words it
// splits into or a letter-to-phone note, and an id that fits neither table as "?".
std::string FsaNet::spelling(const std::vector<int32_t>& wordIds) {
  const int64_t words = wordSyms_ != nullptr ? static_cast<int64_t>(wordSyms_->words.size()) : 0;
  std::string out;
  for (int32_t id : wordIds) {
    if (!out.empty()) out += ' ';
    if (id >= 0 && id < words && wordSyms_->words[static_cast<size_t>(id)] != nullptr) {
      out += wordSyms_->words[static_cast<size_t>(id)];
      continue;
    }
    // An extended word: pronounced as get_phone_list pronounces it.
    const int64_t index = static_cast<int64_t>(id) - wordSyms_->wordCount - 1;
    if (wordSyms_ == nullptr || index < 0 ||
        index >= static_cast<int64_t>(fsaRes_->extendWords.size())) {
      out += "?";
      continue;
    }
    const std::string text = fsaRes_->extendWords[static_cast<size_t>(index)];
    std::vector<int32_t> pieces;
    bool missing = false;
    int count = 0;
    splitWord(text, pieces, missing, true, &count);
    // The same test as in get_phone_list by word id: with a letter-to-phone model, a text of two
    // or more pieces is not spelt from lexicon words.
    if (g2p_ != nullptr && count >= 2) {
      out += text + " (by letter-to-phone)";
      continue;
    }
    std::string spelt;
    for (int32_t p : pieces) {
      if (p < 0 || p >= words || wordSyms_->words[static_cast<size_t>(p)] == nullptr) continue;
      if (!spelt.empty()) spelt += ' ';
      spelt += wordSyms_->words[static_cast<size_t>(p)];
    }
    out += spelt;
  }
  return out;
}

// Appends the ids of the pieces found and sets notFound when one is missing. It never resets
// notFound or clears wordIds, so the caller must initialise both. *pieces counts the missing
// pieces too and can exceed the number of ids appended.
int FsaNet::splitWord(const std::string& word, std::vector<int32_t>& wordIds, bool& notFound,
                      bool convertDigits, int* pieces) {
  // The text up to its first NUL, as the splitter reads it.
  const std::string w(word.c_str());
  SplitPieces split = splitPieces(w, convertDigits);
  // The folded split replaces the first only when it is complete. Otherwise the split of the text
  // as written stays, and its pieces are the ones used and reported.
  if (split.missing != 0) {
    // A word written with capitals: its pieces in the lexicon's lower case.
    const std::string folded = fsa_case::lower(w, utf8Text());
    if (folded != w) {
      SplitPieces other = splitPieces(folded, convertDigits);
      if (other.missing == 0) split = std::move(other);
    }
  }
  if (pieces != nullptr) *pieces = static_cast<int>(split.parts.size());
  std::string missing, parts;
  for (size_t i = 0; i < split.parts.size(); ++i) {
    const std::string& p = split.parts[i];
    parts += (parts.empty() ? "" : " ") + p;
    if (split.ids[i] >= 0) {
      wordIds.push_back(split.ids[i]);
    } else {
      notFound = true;
      missing += (missing.empty() ? "" : ", ") + fsa_log::quoted(p);
    }
  }
  // One line a word: the word, its pieces, and those the lexicon lacks;
  // pieces that part the bytes of a UTF-8 character are not shown.
  bool whole = true;
  // Pieces are checked only if the word itself is valid UTF-8. For text in another encoding the
  // check would mean nothing, so whole stays true and the pieces are listed.
  if (fsa_log::valid_utf8(w.data(), w.size()))
    for (const std::string& p : split.parts)
      whole = whole && fsa_log::valid_utf8(p.data(), p.size());
  if (!missing.empty())
    LOG(WARNING) << "splitWordWithWordTrie | the word " << fsa_log::quoted(w)
                 << " is not in the lexicon and cannot be spelt from its words"
                 << (whole ? ": it splits into " + fsa_log::quoted(parts) +
                                 ", and the lexicon has no " + missing
                           : std::string());
  // Missing pieces are reported through notFound, not through the return value, which is 0 in
  // every case.
  return 0;
}

// Cuts a word into pieces and looks each one up. parts and ids run in parallel, an id below 0
// marks a piece the lexicon lacks, and missing counts those. Japanese text is kept as one piece;
// other languages go through the splitter, whose output is separated by '/'.
FsaNet::SplitPieces FsaNet::splitPieces(const std::string& w, bool convertDigits) const {
  // The output buffer starts as zeros, so it reads as an empty string if the splitter writes
  // nothing.
  std::vector<char> work(kSplitBufferSize), out(kSplitBufferSize, 0);
  FBSpliter spliter;
  spliter.dict = wordSyms_ != nullptr ? wordSyms_->splitDictionary.get() : nullptr;
  spliter.workBuffer = work.data();
  spliter.language = (languageType_ == FSA_LANGUAGE_MAIN || languageType_ == FSA_LANGUAGE_DIALECT)
                         ? 0
                         : static_cast<int32_t>(languageType_);
  std::string text;
  // A word of kMaxSplitWordBytes or more leaves text empty in every language, which gives a single
  // empty piece below rather than none.
  if (w.size() >= static_cast<size_t>(kMaxSplitWordBytes)) {
    // Not split: the empty text is looked up in its place.
  } else if (languageType_ == FSA_LANGUAGE_JAPANESE) {
    // Each ASCII digit is swapped for its UTF-8 numeral and other bytes are copied, so "a3"
    // becomes "a" followed by kUtf8Numerals[3].
    for (char c : w) {
      if (convertDigits && is_digit(static_cast<uint8_t>(c)))
        text += kUtf8Numerals[c - '0'];
      else
        text.push_back(c);
    }
  } else {
    std::string t = w;
    if (convertDigits) {
      t.clear();
      WordSymsRes::convertShuZi2HanZi(w, t, true, true);
    }
    spliter.BuildSpliter(t.c_str(), out.data(), kSplitBufferSize);
    text = out.data();
  }
  SplitPieces split;
  split.parts = languageType_ == FSA_LANGUAGE_JAPANESE ? std::vector<std::string>{text}
                                                       : split_pieces(text.c_str());
  for (const std::string& p : split.parts) {
    const int32_t id = wordSyms_ != nullptr ? wordSyms_->get(p.data(), p.size()) : -1;
    split.ids.push_back(id);
    split.missing += id < 0 ? 1 : 0;
  }
  // Moved last, because parts is built from text above.
  split.text = std::move(text);
  return split;
}

int FsaNet::splitWordWithWordTrie(const std::string& word, std::vector<int32_t>& wordIds,
                                  bool& notFound, bool convertDigits) {
  return splitWord(word, wordIds, notFound, convertDigits, nullptr);
}

// Yields word ids, not phones: the whole word's id if the lexicon has it, else the ids of its
// pieces. Japanese goes straight to the split, which looks the text up as one piece and can also
// try its lower case.
int FsaNet::getOneWordPhoneList(const std::string& word, std::vector<int32_t>& wordIds,
                                bool& notFound) {
  int32_t id;
  // Cut at the first NUL, so the whole-word lookup sees the same text as splitWord.
  std::string w(word.c_str());
  if (languageType_ != FSA_LANGUAGE_JAPANESE && inLexicon(w.data(), w.size(), &id)) {
    wordIds.push_back(id);
    return 0;
  }
  return splitWordWithWordTrie(word, wordIds, notFound, false);
}

// Hands out the next extended id. Readers turn an id back into a position in extendWords by
// subtracting wordCount and 1, so the order of additions matters. With store false the id is used
// up but the text is not recorded.
int32_t FsaNet::addExtendWord(const std::string& text, bool store) {
  ++extendWordCounter_;
  if (store) fsaRes_->extendWords.push_back(text);
  return extendWordCounter_;
}

// Tries the whole word first, then walks it in runs of high bytes, digits and other ASCII. A run
// that cannot be resolved returns 0 with notFound set; the error code is kept for too many digit
// words.
int FsaNet::get_wordid_list(const std::string& word, std::vector<int32_t>& wordIds, bool& notFound,
                            int, int, bool extend) {
  int32_t id;
  if (languageType_ != FSA_LANGUAGE_JAPANESE && inLexicon(word.data(), word.size(), &id)) {
    wordIds.push_back(id);
    return 0;
  }
  // Japanese is not cut into runs: the word is resolved as a whole, and its ids reach wordIds only
  // if nothing was missing.
  if (languageType_ == FSA_LANGUAGE_JAPANESE) {
    bool missing = false;
    std::vector<int32_t> ids;
    getOneWordPhoneList(word, ids, missing);
    if (missing) {
      notFound = true;
      return 0;
    }
    wordIds.insert(wordIds.end(), ids.begin(), ids.end());
    return 0;
  }
  // Bytes per character in a high-byte run. Only the first byte of each step is tested, so the
  // following bytes belong to the character whatever their value, and a step past the end is
  // clamped to n.
  const size_t wide =
      (languageType_ == FSA_LANGUAGE_INDIA || languageType_ == FSA_LANGUAGE_THAI) ? 3 : 2;
  const uint8_t* t = reinterpret_cast<const uint8_t*>(word.data());
  const size_t n = word.size();
  // Ids are gathered here and appended at the end, so a failure halfway leaves wordIds as it was.
  // Extended words already added are not taken back.
  std::vector<int32_t> collected;
  size_t pos = 0;
  // Each round takes high bytes, digits, other ASCII and spaces in that order, and a run may be
  // empty. "ab12" needs two rounds: the first finds no digits and takes "ab", the second takes
  // "12".
  while (pos < n) {
    size_t start = pos;
    while (pos < n && t[pos] >= 0x80) pos = pos + wide < n ? pos + wide : n;
    if (pos > start) {
      bool missing = false;
      getOneWordPhoneList(word.substr(start, pos - start), collected, missing);
      if (missing) {
        notFound = true;
        return 0;
      }
    }
    if (pos >= n) break;
    start = pos;
    while (pos < n && is_digit(t[pos])) ++pos;
    if (pos > start) {
      std::string run = word.substr(start, pos - start);
      std::vector<int32_t> ids;
      bool missing = false;
      if (inLexicon(run.data(), run.size(), &id))
        ids.push_back(id);
      else
        splitWordWithWordTrie(run, ids, missing, false);
      if (missing) {
        notFound = true;
        return 0;
      }
      // With extend set, the ids found above serve only to prove that the digits can be spelt. The
      // whole run then becomes one extended word, so "12" adds one id and not one per piece.
      if (!extend) {
        collected.insert(collected.end(), ids.begin(), ids.end());
      } else {
        // Checked before the word is added, so a refused run changes neither extendWords nor the
        // count.
        if (fsaRes_->digitWordCount >= FsaRes::kMaxDigitWords) {
          LOG(ERROR) << "get_wordid_list | too many digit words" << error_ret(fsa_err::kBuildNet);
          return fsa_err::kBuildNet;
        }
        // The text is stored because get_phone_list by word id later reads it from extendWords to
        // build the pronunciation.
        collected.push_back(addExtendWord(run, true));
        ++fsaRes_->digitWordCount;
      }
    }
    if (pos >= n) break;
    start = pos;
    while (pos < n && t[pos] < 0x80 && !is_digit(t[pos]) && t[pos] != ' ') ++pos;
    if (pos > start) {
      std::string run = word.substr(start, pos - start);
      // Only a run made wholly of ASCII letters, and no longer than kMaxExtendLetters, may become
      // an extended word. Punctuation the lexicon lacks, such as a lone hyphen, adds no id and
      // does not set notFound.
      bool letters = run.size() <= static_cast<size_t>(kMaxExtendLetters);
      for (char c : run) letters = letters && is_letter(static_cast<uint8_t>(c));
      if (inLexicon(run.data(), run.size(), &id))
        collected.push_back(id);
      else if (letters)
        collected.push_back(addExtendWord(run, true));
    }
    while (pos < n && t[pos] == ' ') ++pos;
  }
  wordIds.insert(wordIds.end(), collected.begin(), collected.end());
  return 0;
}

// Appends a word's stored pronunciations to list. An id out of range or an entry without phones
// adds nothing, which callers see as an empty list and not as an error.
void FsaNet::dictPronunciations(int32_t wordId, PronunciationList& list) const {
  if (wordSyms_ == nullptr || wordId < 0 ||
      static_cast<size_t>(wordId) >= wordSyms_->pronunciations.size())
    return;
  const PhnPhoneID& e = wordSyms_->pronunciations[wordId];
  if (e.phones == nullptr) return;
  // An entry points at its first phone in the shared phoneBlock, and its pronunciations follow
  // each other, each closed by kPronunciationEnd. With count 2, the block 5 6 end 7 end gives {5,
  // 6} and {7}. The block's end bounds the walk as well as the count.
  const int16_t* p = e.phones;
  const int16_t* end = wordSyms_->phoneBlock.data() + wordSyms_->phoneBlock.size();
  for (uint32_t k = 0; k < e.count && p < end; ++k) {
    Pronunciation pron;
    while (p < end && *p != kPronunciationEnd) pron.push_back(*p++);
    ++p;  // the end mark
    list.push_back(std::move(pron));
  }
}

int FsaNet::get_phonelist_from_dict(const std::vector<int32_t>& wordIds,
                                    std::vector<PronunciationList>& lists) {
  // No ids, or more than kMaxDictPieces, adds no list and still returns 0, so success does not
  // imply one list per id.
  if (wordIds.empty() || wordIds.size() > static_cast<size_t>(kMaxDictPieces)) return 0;
  appendDictLists(wordIds, 0, lists);
  return 0;
}

// Adds one list for each id from position `from` on, even if the word has no pronunciation; this
// keeps lists aligned with wordIds. Callers pass the size wordIds had before their new ids.
void FsaNet::appendDictLists(const std::vector<int32_t>& wordIds, size_t from,
                             std::vector<PronunciationList>& lists) const {
  for (size_t i = from; i < wordIds.size(); ++i) {
    lists.emplace_back();
    dictPronunciations(wordIds[i], lists.back());
  }
}

// Splits the text with digits converted and appends one list for the whole text. With a missing
// piece it returns -1 yet still appends what the found pieces give; with too many pieces it
// returns -1 and appends nothing.
int FsaNet::get_phonelist_from_dict(const std::string& word,
                                    std::vector<PronunciationList>& lists) {
  std::vector<int32_t> ids;
  bool missing = false;
  splitWordWithWordTrie(word, ids, missing, true);
  int rc = missing ? -1 : 0;
  if (ids.size() > static_cast<size_t>(kMaxDictPieces)) return -1;
  // No pieces, no pronunciation; else the pieces' cross product.
  PronunciationList product(ids.empty() ? 0 : 1);
  // The product starts as one empty pronunciation, so the first piece simply fills it. Pieces with
  // 2 and 3 pronunciations then give 2 x 3 = 6, subject to the cap in crossAppend.
  for (const int32_t id : ids) {
    PronunciationList piece;
    dictPronunciations(id, piece);
    crossAppend(product, piece);
  }
  lists.push_back(std::move(product));
  return rc;
}

// Joins every pronunciation so far with every one of the next piece, in order. A piece without
// pronunciations empties the product, and it stays empty for the pieces after it.
void FsaNet::crossAppend(PronunciationList& product, const PronunciationList& piece) {
  PronunciationList next;
  for (const Pronunciation& a : product)
    for (const Pronunciation& b : piece) {
      // Combinations beyond kMaxCrossProduct are dropped, which bounds the growth over many
      // pieces. The earliest ones are kept.
      if (next.size() >= static_cast<size_t>(kMaxCrossProduct)) break;
      Pronunciation c = a;
      c.insert(c.end(), b.begin(), b.end());
      next.push_back(std::move(c));
    }
  product.swap(next);
}

// Adds one list with a single pronunciation, its phone names turned into phone ids. On failure
// lists is left untouched, so a caller that has already added an id must add the matching list
// itself.
int FsaNet::get_phonelist_from_g2p(const std::string& word, std::vector<PronunciationList>& lists,
                                   const std::vector<int32_t>&) {
  std::vector<std::string> names;
  if (g2pConverter_->get_oneword_phonelist(word, names, g2p_) != 0) {
    LOG(ERROR) << "get_phonelist_from_g2p | get_phonelist_from_g2p err" << error_ret(-1);
    return -1;
  }
  Pronunciation pron;
  for (const std::string& n : names)
    pron.push_back(static_cast<int16_t>(
        triphoneSyms_ != nullptr ? triphoneSyms_->get_phone(n.data(), n.size()) : -1));
  lists.push_back(PronunciationList{pron});
  return 0;
}

// Resolves a word to ids and pronunciations together, with lists[i] belonging to wordIds[i]. The
// walk resembles get_wordid_list, but the ids go straight into the output, so an error may leave
// those of earlier runs there, and a space is part of an ASCII run.
int FsaNet::get_phone_list(const std::string& word, std::vector<PronunciationList>& lists,
                           std::vector<int32_t>& wordIds, bool extend) {
  int32_t id;
  if (inLexicon(word.data(), word.size(), &id)) {
    wordIds.push_back(id);
    // Only the id just pushed gets a list; earlier ids in wordIds belong to the caller or to runs
    // already done.
    appendDictLists(wordIds, wordIds.size() - 1, lists);
    return 0;
  }
  int rc = 0;
  const uint8_t* t = reinterpret_cast<const uint8_t*>(word.data());
  const size_t n = word.size();
  size_t pos = 0;
  while (pos < n) {
    size_t start = pos;
    while (pos < n && t[pos] >= 0x80) pos = pos + 2 < n ? pos + 2 : n;
    if (pos > start) {
      bool missing = false;
      // Taken before the new ids go in, so that appendDictLists starts at the first of them.
      size_t first = wordIds.size();
      std::vector<int32_t> ids;
      getOneWordPhoneList(word.substr(start, pos - start), ids, missing);
      if (missing) return fsa_err::kBuildNet;
      wordIds.insert(wordIds.end(), ids.begin(), ids.end());
      appendDictLists(wordIds, first, lists);
    }
    if (pos >= n) break;
    start = pos;
    while (pos < n && is_digit(t[pos])) ++pos;
    if (pos > start) {
      std::string run = word.substr(start, pos - start);
      std::vector<int32_t> ids;
      bool missing = false;
      if (languageType_ != FSA_LANGUAGE_JAPANESE && inLexicon(run.data(), run.size(), &id))
        ids.push_back(id);
      else
        splitWordWithWordTrie(run, ids, missing, false);
      if (missing) return fsa_err::kBuildNet;
      if (!extend) {
        size_t first = wordIds.size();
        wordIds.insert(wordIds.end(), ids.begin(), ids.end());
        appendDictLists(wordIds, first, lists);
      } else {
        if (fsaRes_->digitWordCount >= FsaRes::kMaxDigitWords) return fsa_err::kBuildNet;
        size_t before = lists.size();
        // The digit run counts as one word here: its pieces' pronunciations are combined into a
        // single list, to match the single extended id pushed below.
        rc = get_phonelist_from_dict(run, lists);
        if (lists.size() == before) lists.emplace_back();  // ids and lists stay aligned
        wordIds.push_back(addExtendWord(run, false));
        ++fsaRes_->digitWordCount;
      }
    }
    if (pos >= n) break;
    start = pos;
    while (pos < n && t[pos] < 0x80 && !is_digit(t[pos])) ++pos;
    if (pos > start) {
      std::string run = word.substr(start, pos - start);
      if (inLexicon(run.data(), run.size(), &id)) {
        wordIds.push_back(id);
        appendDictLists(wordIds, wordIds.size() - 1, lists);
        continue;
      }
      // The id is taken before a pronunciation is known, so each branch below that keeps it must
      // add exactly one list.
      wordIds.push_back(addExtendWord(run, false));
      std::string form;
      WordSymsRes::convertShuZi2HanZi(run, form, true, true);
      // The converted form is tried as a whole word, then by letter-to-phone, and split into
      // lexicon pieces only when there is no letter-to-phone model.
      if (inLexicon(form.data(), form.size(), &id)) {
        lists.emplace_back();
        dictPronunciations(id, lists.back());
      } else if (g2p_ != nullptr) {
        if (get_phonelist_from_g2p(form, lists, wordIds) != 0) {
          lists.emplace_back();  // ids and lists stay aligned
          LOG(ERROR) << "get_phone_list | get_phonelist_from_g2p err" << error_ret(-1);
          return -1;
        }
        rc = 0;
      } else {
        size_t before = lists.size();
        if (get_phonelist_from_dict(form, lists) != 0) {
          // This failure discards everything in both outputs, including the results of earlier
          // runs and whatever the caller passed in.
          lists.clear();
          wordIds.clear();
          LOG(ERROR) << "get_phone_list | get_phonelist_from_dict err" << error_ret(-1);
          return -1;
        }
        if (lists.size() == before) lists.emplace_back();
        rc = 0;
      }
    }
  }
  return rc;
}

Pronunciation FsaNet::standInPronunciation() const {
  // The first lexicon pronunciation without silence or unknown phones,
  // repeated to four phones or more: a chain of its own inside the slot.
  Pronunciation one;
  const size_t words = wordSyms_ != nullptr ? wordSyms_->pronunciations.size() : 0;
  for (size_t id = 0; id < words && one.empty(); ++id) {
    PronunciationList list;
    dictPronunciations(static_cast<int32_t>(id), list);
    for (const Pronunciation& p : list) {
      bool usable = !p.empty();
      // A negative phone id is one the phone table did not know; one such phone or a silence rules
      // out the whole pronunciation.
      for (int16_t ph : p) usable = usable && ph >= 0 && ph != silPhoneId_;
      if (usable) {
        one = p;
        break;
      }
    }
  }
  // Whole copies are appended until there are at least four phones: {7, 9} becomes {7, 9, 7, 9},
  // and three phones become six. If no usable pronunciation was found, the result is empty.
  Pronunciation out;
  while (!one.empty() && out.size() < 4) out.insert(out.end(), one.begin(), one.end());
  return out;
}

int FsaNet::get_phone_list(PronunciationList& prons, int& count, int32_t wordId) {
  count = 0;
  if (standInIds_.count(wordId) != 0) {
    prons.push_back(standInPronunciation());
    count = 1;
    return 0;
  }
  const int64_t words = wordSyms_ != nullptr ? wordSyms_->wordCount : 0;
  if (wordId <= words) {
    PronunciationList stored;
    dictPronunciations(wordId, stored);
    // Starts at the number stored and drops by one for each pronunciation skipped below, so it
    // ends as the number added.
    count = static_cast<int>(stored.size());
    for (Pronunciation& p : stored) {
      bool missingPhone = false;
      for (int16_t ph : p) missingPhone = missingPhone || ph == -1;
      if (missingPhone) {
        --count;
        LOG(ERROR) << "get_phone_list | One of the phone can't find in the triphoneSyms at all, "
                      "please check source it ";
        continue;
      }
      prons.push_back(std::move(p));
    }
    return 0;
  }
  // Extended ids begin right after wordCount: with 1000 words, id 1001 is extendWords[0] and id
  // 1003 is extendWords[2].
  const int64_t index = static_cast<int64_t>(wordId) - words - 1;
  if (index < 0 || index >= static_cast<int64_t>(fsaRes_->extendWords.size())) return -1;
  const std::string text = fsaRes_->extendWords[index];
  // An entry written as people write names is pronounced from its lexicon
  // words ("O'Brien" as "o'brien", "Zoë" as "zoe", "66" as "sixty six").
  PronunciationList written;
  if (extendWordPronunciations(text, written)) {
    prons.insert(prons.end(), written.begin(), written.end());
    count = static_cast<int>(written.size());
    return 0;
  }
  std::vector<int32_t> ids;
  bool missing = false;
  int pieces = 0;
  splitWord(text, ids, missing, true, &pieces);
  // Letter-to-phone is used only for a text of two or more pieces; a single piece takes its
  // pronunciation from the dictionary below.
  if (g2p_ != nullptr && pieces >= 2) {
    std::vector<std::string> names;
    if (g2pConverter_->get_oneword_phonelist(text, names, g2p_) != 0) {
      LOG(ERROR) << "get_phone_list | get_phonelist_from_g2p err" << error_ret(-1);
      return -1;
    }
    // An empty answer leaves count at 0, so the dictionary is tried next instead of giving the
    // word an empty pronunciation.
    if (!names.empty()) {
      Pronunciation pron;
      for (const std::string& n : names)
        pron.push_back(static_cast<int16_t>(
            triphoneSyms_ != nullptr ? triphoneSyms_->get_phone(n.data(), n.size()) : -1));
      prons.push_back(std::move(pron));
      count = 1;
    }
  }
  if (count != 0) return 0;
  std::vector<PronunciationList> fresh;
  int rc = get_phonelist_from_dict(text, fresh);
  if (!fresh.empty()) {
    // Replaces the contents of prons, where the branches above append to it. When a piece is
    // missing, the pronunciations of the found pieces are still delivered alongside rc -1.
    prons = fresh[0];
    count = static_cast<int>(prons.size());
  }
  return rc;
}

// Builds one flat phone array for each combination of the pieces' pronunciations. Ids and lists
// are paired by position, and a surplus on either side is ignored.
int FsaNet::get_oneword_phone_array(const std::vector<int32_t>& wordIds,
                                    const std::vector<PronunciationList>& lists,
                                    std::vector<std::vector<PhoneInfo>>& phoneArrays) {
  const size_t pieces = wordIds.size() < lists.size() ? wordIds.size() : lists.size();
  auto entry = [&](size_t i, size_t j) {
    std::vector<PhoneInfo> e;
    if (j >= lists[i].size()) return e;
    const Pronunciation& p = lists[i][j];
    // The word id sits on the last phone and the others carry 0, which marks where the word ends:
    // {3, 4, 5} for word 12 gives (3, 0), (4, 0), (5, 12).
    for (size_t k = 0; k < p.size(); ++k) e.push_back({p[k], k + 1 == p.size() ? wordIds[i] : 0});
    return e;
  };
  typedef std::vector<std::vector<PhoneInfo>> Variant;  // one entry per piece
  std::vector<Variant> variants(1, Variant(pieces));
  // The first variant uses each piece's first pronunciation; a piece with none contributes no
  // phones.
  for (size_t i = 0; i < pieces; ++i) variants[0][i] = entry(i, 0);
  for (size_t i = 0; i < pieces; ++i) {
    const size_t m = lists[i].size();
    if (m <= 1) continue;
    // Fixed before the loops add to variants, so each alternative is applied to the variants that
    // existed before this piece. Pieces with 2 and 3 pronunciations grow the set from 1 to 2 and
    // then to 6.
    const size_t n = variants.size();
    for (size_t j = 1; j < m; ++j) {
      for (size_t v = 0; v < n; ++v) {
        // Further combinations are dropped at kMaxPhoneArrays; the all-first variant is already
        // in, so it is kept.
        if (variants.size() >= static_cast<size_t>(kMaxPhoneArrays)) break;
        Variant copy = variants[v];
        copy[i] = entry(i, j);
        variants.push_back(std::move(copy));
      }
    }
  }
  for (const Variant& v : variants) {
    // The pieces' entries are joined in order, and a short array is then filled up with silence
    // that carries word id 0.
    std::vector<PhoneInfo> flat;
    for (const auto& e : v) flat.insert(flat.end(), e.begin(), e.end());
    while (flat.size() < static_cast<size_t>(kMinPhoneArray)) flat.push_back({silPhoneId_, 0});
    phoneArrays.push_back(std::move(flat));
  }
  return 0;
}

// Replaces each word of the loader's first slot block, in place, with the splitter's output for
// it. Later blocks are not touched.
void FsaNet::fbSplitWord(Fsa_res_loader& loader) {
  if (loader.slotBlocks.empty()) return;
  std::vector<char> work(kSplitBufferSize), out(kSplitBufferSize, 0);
  FBSpliter spliter;
  spliter.dict = wordSyms_ != nullptr ? wordSyms_->splitDictionary.get() : nullptr;
  spliter.workBuffer = work.data();
  spliter.language = static_cast<int32_t>(languageType_);
  std::vector<std::string>& words = loader.slotBlocks[0].words;
  // Counts down with an unsigned index: the test comes before the decrement, so the loop ends
  // after index 0 and does not run for an empty list.
  for (size_t i = words.size(); i-- > 0;) {
    // The buffer is shared by all the words; clearing its first byte keeps the previous word's
    // text from being read again if the splitter writes nothing.
    out[0] = 0;
    spliter.BuildSpliter(words[i].c_str(), out.data(), kSplitBufferSize);
    words[i] = out.data();
  }
}
