// Slot entries as written: word ids whose result text is the entry's own
// ("O'Brien", "Zoë", "Route 66"), pronounced from its lexicon words, and the
// key under which an entry is kept once in its slot.
#include <string>
#include <vector>

#include "fsa/fsa_net.h"
#include "fsa_codes.h"
#include "fsa_slot_entry.h"
#include "log/logging.h"
#include "util/murmur_hash.h"
#include "wfst/word_syms_res.h"

namespace {

bool has_ascii_alnum(const std::string& s) {
  for (char c : s)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return false;
}

}  // namespace

bool FsaNet::writtenEntry(const std::string& written) const {
  return !utf8Text() && languageType_ != FSA_LANGUAGE_JAPANESE && has_ascii_alnum(written) &&
         fsa_entry::latin_text(written);
}

bool FsaNet::spellsDigits() const {
  int32_t id;
  return inLexicon("six", 3, &id) && inLexicon("hundred", 7, &id) && inLexicon("thousand", 8, &id);
}

bool FsaNet::lexiconWordPronunciations(const std::string& word, PronunciationList& out,
                                       std::string* spelt) {
  int32_t id;
  if (inLexicon(word.data(), word.size(), &id)) {
    dictPronunciations(id, out);
    return !out.empty();
  }
  std::string bare;
  for (char c : word)
    if (c != '\'') bare.push_back(c);
  if (bare.empty()) return false;
  if (inLexicon(bare.data(), bare.size(), &id)) {
    dictPronunciations(id, out);
    return !out.empty();
  }
  // As extended words are pronounced: by letter-to-phone when the word is
  // several lexicon pieces and a model is bound, else from its pieces.
  SplitPieces split = splitPieces(bare, true);
  if (g2p_ != nullptr && (split.parts.size() >= 2 || split.missing != 0)) {
    std::vector<PronunciationList> lists;
    if (get_phonelist_from_g2p(bare, lists, std::vector<int32_t>()) == 0 && !lists.empty() &&
        !lists[0].empty() && !lists[0][0].empty()) {
      out = lists[0];
      if (spelt != nullptr) *spelt = bare + " (by letter-to-phone)";
      return true;
    }
  }
  if (split.missing != 0) return false;
  if (spelt != nullptr) {
    spelt->clear();
    for (const std::string& p : split.parts) *spelt += (spelt->empty() ? "" : " ") + p;
  }
  std::vector<PronunciationList> lists;
  if (get_phonelist_from_dict(bare, lists) != 0 || lists.empty()) return false;
  out = lists[0];
  return !out.empty();
}

bool FsaNet::writtenPiecePronunciations(const std::string& piece, PronunciationList& out,
                                        std::string* missing, std::string* spelt) {
  // A piece the lexicon holds whole in lower case ("Jean-Luc" as "jean-luc").
  std::string lower;
  for (char c : piece) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  int32_t id;
  if (inLexicon(lower.data(), lower.size(), &id)) {
    out.clear();
    dictPronunciations(id, out);
    if (!out.empty()) {
      if (spelt != nullptr) *spelt += (spelt->empty() ? "" : " ") + lower;
      return true;
    }
  }
  out.assign(1, Pronunciation());
  const std::vector<std::string> words = fsa_entry::lexicon_words(piece, spellsDigits());
  if (words.empty()) return false;
  for (const std::string& w : words) {
    PronunciationList prons;
    std::string how;
    if (!lexiconWordPronunciations(w, prons, &how)) {
      if (missing != nullptr) *missing = w;
      out.clear();
      return false;
    }
    if (spelt != nullptr) {
      if (!spelt->empty()) *spelt += ' ';
      *spelt += how.empty() ? w : how;
    }
    if (!how.empty()) spelledOut_ = true;
    crossAppend(out, prons);
  }
  return !out.empty();
}

int FsaNet::writtenEntryIds(const std::string& written, std::vector<int32_t>& wordIds,
                            std::string* why, bool store, std::string* spelt) {
  spelledOut_ = false;
  std::string spelling;
  // Every piece is resolved before any extended word is taken, so an entry
  // left out takes no word id.
  struct Piece {
    std::string text;
    int32_t id;  // a lexicon word spelt as written, else -1
  };
  std::vector<Piece> pieces;
  for (const std::string& p : fsa_entry::written_pieces(written)) {
    int32_t id = -1;
    if (inLexicon(p.data(), p.size(), &id)) {
      spelling += (spelling.empty() ? "" : " ") + p;
    } else {
      id = -1;
      if (fsa_entry::lexicon_words(p, false).empty()) continue;  // punctuation only
      PronunciationList prons;
      std::string missing;
      if (!writtenPiecePronunciations(p, prons, &missing, &spelling)) {
        if (why != nullptr)
          *why = "the word \"" + (missing.empty() ? p : missing) +
                 "\" is not in the lexicon and cannot be spelt from its words";
        return fsa_err::kBuildNet;
      }
    }
    pieces.push_back({p, id});
  }
  if (pieces.empty()) {
    if (why != nullptr) *why = "holds no letter or digit";
    return fsa_err::kBuildNet;
  }
  if (pieces.size() >= static_cast<size_t>(kMaxSlotEntryWords)) {
    if (why != nullptr)
      *why = "holds " + std::to_string(pieces.size()) + " words, more than " +
             std::to_string(kMaxSlotEntryWords - 1);
    return fsa_err::kBuildNet;
  }
  for (const Piece& p : pieces) wordIds.push_back(p.id >= 0 ? p.id : addExtendWord(p.text, store));
  // Only an entry with a word the lexicon lacks is worth a word on how it
  // is said.
  if (spelt != nullptr) *spelt = spelledOut_ ? spelling : std::string();
  return 0;
}

bool FsaNet::extendWordPronunciations(const std::string& text, PronunciationList& out) {
  if (!writtenEntry(text)) return false;
  out.clear();
  return writtenPiecePronunciations(text, out, nullptr, nullptr);
}

uint64_t FsaNet::entryKey(const std::string& written, const std::string& filtered) const {
  const std::string key = writtenEntry(written) ? fsa_entry::duplicate_key(written) : filtered;
  return MurmurHash::MurmurHash64A(key.data(), key.size(), 0);
}

bool FsaNet::entryKnown(const std::unordered_set<uint64_t>& hashes, const std::string& written,
                        const std::string& filtered) const {
  // A saved grammar of an older compile holds the hashes of filtered words.
  return hashes.count(entryKey(written, filtered)) != 0 ||
         hashes.count(MurmurHash::MurmurHash64A(filtered.data(), filtered.size(), 0)) != 0;
}
