/*
 * Turns a text list of personal words into id sequences that can be walked in sorted order.
 * loadPersonalWord checks each line, looks its tokens up in wordSyms and appends the ids to the
 * shared ids array, with an entry in items marking the slice. get_splitword_id may then append a
 * second item for the same line, built from dictionary words instead of single characters.
 * buildSortIndex orders positions in items without moving them, so it has to run after the
 * loading.
 */
#include "personal/personal_res.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "fb_spliter/fb_spliter.h"
#include "log/logging.h"
#include "res/res_errors.h"
#include "wfst/word_syms_res.h"

namespace {

bool is_letter(uint8_t b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

// GBK pairs a personal word may hold.
bool valid_pair(uint8_t a, uint8_t b) {
  if (a >= 0x81 && a <= 0xA0) return b >= 0x40 && b <= 0xFE;
  if (a >= 0xAA && a <= 0xAF) return b >= 0x40 && b <= 0xA0;
  if (a >= 0xB0 && a <= 0xF7) return b >= 0x40 && b <= 0xFE;
  if (a >= 0xF8 && a <= 0xFE) return b >= 0x40 && b <= 0xA0;
  return false;
}

enum class LineCheck { kOk, kLetters, kPair, kTooLong };

// Character check of a line; on success `tokens` holds its letter runs and
// two-byte characters in order.
LineCheck check_line(std::string_view line, std::vector<std::string_view>* tokens) {
  tokens->clear();
  int chars = 0;
  size_t run = std::string_view::npos;  // start of the current letter run
  for (size_t i = 0; i < line.size();) {
    uint8_t b = static_cast<uint8_t>(line[i]);
    if (is_letter(b)) {
      if (run == std::string_view::npos) run = i;
      ++chars;
      ++i;
      continue;
    }
    // A letter run becomes a token only once something else follows it, so "ab cd" gives two
    // tokens. A run that reaches the end of the line is pushed after the loop.
    if (run != std::string_view::npos) {
      tokens->push_back(line.substr(run, i - run));
      run = std::string_view::npos;
    }
    if (b == ' ') {
      ++i;
      continue;
    }
    // Letters and spaces are handled above, so digits, control bytes and most ASCII punctuation
    // are refused here. Bytes 123 to 126 pass this test but open no valid pair, so they come back
    // as kPair.
    if (b <= 64 || (b >= 91 && b <= 96) || b == 127 || b == 255) return LineCheck::kLetters;
    if (i + 1 >= line.size() || !valid_pair(b, static_cast<uint8_t>(line[i + 1])))
      return LineCheck::kPair;
    tokens->push_back(line.substr(i, 2));
    ++chars;
    i += 2;
  }
  if (run != std::string_view::npos) tokens->push_back(line.substr(run));
  // The limit counts a letter or a two-byte character as one and leaves out spaces. It is tested
  // after the scan, so a long line with a bad character reports the character.
  return chars > PersonalRes::kMaxLengthHotword ? LineCheck::kTooLong : LineCheck::kOk;
}

// Words of a '/'-separated split, in text order (the backward split is
// stored last word first).
std::vector<std::string_view> split_words(const char* split, bool reversed) {
  std::vector<std::string_view> words;
  std::string_view s(split);
  size_t start = 0;
  // An empty split has no words. After the last word start becomes s.size() + 1, which ends the
  // loop.
  while (start <= s.size() && !s.empty()) {
    size_t slash = s.find('/', start);
    if (slash == std::string_view::npos) slash = s.size();
    words.push_back(s.substr(start, slash - start));
    start = slash + 1;
  }
  if (reversed) std::reverse(words.begin(), words.end());
  return words;
}

// Score of one word of L bytes, summed in single precision.
float add_score(float sum, size_t len) {
  const float kFloor = -9.21034049987793f;  // ln(0.0001) in single precision
  // Each word costs about 9.21 less half the logarithm of its length plus one, so fewer and longer
  // words score higher. One word of 4 bytes gives about -8.41, while two words of 2 bytes give
  // about -17.32 together.
  double term = 0.5 * static_cast<double>(std::log(static_cast<float>(len + 1))) +
                static_cast<double>(kFloor);
  return static_cast<float>(sum + term);
}

}  // namespace

int PersonalRes::loadPersonalWord(const char* data, uint64_t size) {
  if (data == nullptr || size == 0) return 0;
  int errCnt = 0;
  std::vector<std::string_view> tokens;
  uint64_t start = 0;
  while (start < size) {
    const void* lf = std::memchr(data + start, '\n', size - start);
    uint64_t end = lf != nullptr ? static_cast<const char*>(lf) - data : size;
    std::string_view line(data + start, end - start);
    // For a last line without LF this moves start to size + 1, which ends the loop.
    start = end + 1;
    if (line.size() < 2) continue;
    if (lf != nullptr && line.back() == '\r') line.remove_suffix(1);

    bool bad = true;
    if (line.size() > static_cast<size_t>(kMaxCharacterLengthHotword)) {
      LOG(WARNING)
          << "PersonalRes::loadPersonalWord | the number of valid hotword item has exceeded "
             "the MAX_CHARACTER_LENGTH_HOTWORD, MAX_CHARACTER_LENGTH_HOTWORD = "
          << kMaxCharacterLengthHotword;
    } else {
      switch (check_line(line, &tokens)) {
        case LineCheck::kLetters:
          LOG(WARNING) << "PersonalSortTable::check_hotword_item | invalid line in Perfonal file, "
                          "there have ivalie not chinese character, line ="
                       << line;
          break;
        case LineCheck::kPair:
          LOG(WARNING) << "PersonalSortTable::check_hotword_item | invalid line in Perfonal file, "
                          "there have ivalie chinese character, line ="
                       << line;
          break;
        case LineCheck::kTooLong:
          LOG(WARNING) << "PersonalSortTable::check_hotword_item | the length of word item greater "
                          "than MAX_LENGTH_HOTWORD, line ="
                       << line;
          break;
        case LineCheck::kOk: {
          std::vector<uint32_t> found;
          for (std::string_view t : tokens) {
            int id = wordSyms != nullptr ? wordSyms->get(t.data(), t.size()) : -1;
            // One unknown token is enough to drop the line: the loop stops early, found stays
            // shorter than tokens, and the line counts as an error.
            if (id < 0) break;
            found.push_back(static_cast<uint32_t>(id));
          }
          bad = found.size() != tokens.size();
          if (bad) break;
          // lineCount is a member and is not reset here, so the limit runs across calls. Reaching
          // it is no error: the words stored so far are kept and the rest of the list is ignored.
          if (++lineCount > kMaxHotwordNum) {
            LOG(WARNING) << "PersonalRes::loadPersonalWord | the number of valid hotword item has "
                            "exceeded the MAX_HOTWORD_NUM, MAX_HOTWORD_NUM = "
                         << kMaxHotwordNum;
            return 0;
          }
          // The item takes ids.size() as its start before the ids are appended; the other way
          // round it would point past its own ids.
          items.push_back(
              {1.0f, static_cast<int32_t>(ids.size()), static_cast<int32_t>(found.size())});
          ids.insert(ids.end(), found.begin(), found.end());
          get_splitword_id(line);
          break;
        }
      }
    }
    // Skipped short lines do not count as errors. Exactly kMaxItemErrorThreshold bad lines are
    // still accepted and the next one fails the load, with the items appended before it left in
    // place.
    if (bad && ++errCnt > kMaxItemErrorThreshold) {
      LOG(ERROR) << "PersonalSortTable::loadPersonalWord | word item error is larger than error "
                    "count threshold, errCnt ="
                 << errCnt << ", MAX_ITEM_ERROR_THRESHOLD = " << kMaxItemErrorThreshold
                 << error_ret(res_err::kBadRes);
      return res_err::kBadRes;
    }
  }
  return 0;
}

// Adds a word-level item for a line that check_line has accepted, which is why the two-byte steps
// below stay on character boundaries. Letters and spaces are left out, and m counts the characters
// that remain. The line is split forward and backward, and the better-scoring side is taken
// stretch by stretch.
void PersonalRes::get_splitword_id(std::string_view line) {
  std::string chars;
  int m = 0;
  for (size_t i = 0; i < line.size();) {
    uint8_t b = static_cast<uint8_t>(line[i]);
    if (is_letter(b) || b == ' ') {
      ++i;
      continue;
    }
    chars.append(line.substr(i, 2));
    ++m;
    i += 2;
  }
  // Without a split dictionary no word-level item is made.
  if (wordSyms == nullptr || wordSyms->splitDictionary == nullptr) return;
  char work[1024];
  FBSpliter spliter{wordSyms->splitDictionary.get(), work, 0};
  // The two splits share one buffer: the forward one has the first 512 bytes, the backward one the
  // second 512.
  int fLen = spliter.ForMaxSplit(chars.c_str(), work, 512);
  int bLen = spliter.BacMaxSplit(chars.c_str(), work + 512, 512);

  std::string result;
  if (fLen <= 63 && fLen > 0 && bLen > 0) {
    std::vector<std::string_view> f = split_words(work, false), b = split_words(work + 512, true);
    size_t fi = 0, bi = 0;
    bool full = false;
    while (fi < f.size() && bi < b.size() && !full) {
      // One round: words from the side that has covered fewer bytes until
      // both sides end at the same place.
      size_t fCov = 0, bCov = 0, f0 = fi, b0 = bi;
      float fScore = 0, bScore = 0;
      // With two-byte characters, forward AB/CD against backward A/BCD covers 4 and 2 bytes, then
      // 4 and 8, then 8 and 8, where the round ends. The side that is behind takes the next word,
      // and the break covers the case where neither side can go on.
      do {
        if (fCov <= bCov && fi < f.size()) {
          fCov += f[fi].size();
          fScore = add_score(fScore, f[fi++].size());
        } else if (bi < b.size()) {
          bCov += b[bi].size();
          bScore = add_score(bScore, b[bi++].size());
        } else {
          break;
        }
      } while (fCov != bCov);
      // A tie goes to the backward split.
      bool forward = fScore > bScore;
      size_t from = forward ? f0 : b0, to = forward ? fi : bi;
      const std::vector<std::string_view>& won = forward ? f : b;
      for (size_t k = from; k < to; ++k) {
        // The combined split has 64 bytes: it ends after the last whole word.
        size_t need = won[k].size() + (result.empty() ? 0 : 1);
        if (result.size() + need > 63) {
          full = true;
          break;
        }
        if (!result.empty()) result.push_back('/');
        result.append(won[k]);
      }
    }
  }

  std::vector<uint32_t> found;
  bool missing = false;
  for (std::string_view w : split_words(result.c_str(), false)) {
    int id = wordSyms->get(w.data(), w.size());
    if (id < 0)
      missing = true;
    else
      found.push_back(static_cast<uint32_t>(id));
  }
  if (result.empty()) missing = wordSyms->get("", 0) < 0;
  if (missing)
    LOG(WARNING) << "get_splitword_id funciton | word cannot find in wordsyms, word =" << result;
  // A split into as many known words as there are characters adds nothing. For a line without
  // letters, m single-character words would only repeat the item that loadPersonalWord has just
  // stored.
  if (static_cast<int>(found.size()) == m) return;
  items.push_back({1.0f, static_cast<int32_t>(ids.size()), static_cast<int32_t>(found.size())});
  ids.insert(ids.end(), found.begin(), found.end());
}

// Strict order of two items by their ids, compared as signed values. When one is a prefix of the
// other the shorter comes first: 5 7 goes before 5 7 9, and 5 9 goes after both.
bool PersonalRes::itemBefore(uint16_t a, uint16_t b) const {
  const OneHotWordItem& x = items[a];
  const OneHotWordItem& y = items[b];
  for (int32_t i = 0; i < x.idCount && i < y.idCount; ++i) {
    int32_t p = static_cast<int32_t>(ids[x.firstId + i]),
            q = static_cast<int32_t>(ids[y.firstId + i]);
    if (p != q) return p < q;
  }
  return x.idCount < y.idCount;
}

// Sorts index[left..right], both ends included, by itemBefore. Pending ranges are kept in a vector
// instead of recursive calls, so a lopsided split of many items does not deepen the call stack.
// Items with equal ids may end up in either order.
void PersonalRes::quickSort(uint16_t* index, int left, int right) const {
  std::vector<std::pair<int, int>> ranges;
  if (left < right) ranges.push_back({left, right});
  while (!ranges.empty()) {
    int lo = ranges.back().first, hi = ranges.back().second;
    ranges.pop_back();
    uint16_t pivot = index[hi];
    int store = lo;
    for (int i = lo; i < hi; ++i)
      if (itemBefore(index[i], pivot)) std::swap(index[i], index[store++]);
    // Everything before store sorts before the pivot, so this swap puts the pivot in its final
    // place and the ranges on both sides can leave it out.
    std::swap(index[store], index[hi]);
    if (lo < store - 1) ranges.push_back({lo, store - 1});
    if (store + 1 < hi) ranges.push_back({store + 1, hi});
  }
}

// Positions are stored in 16 bits, so items must not hold more than 65536 entries for each to have
// its own position. Call it again after items changes.
void PersonalRes::buildSortIndex() {
  sortIndex.resize(items.size());
  for (size_t i = 0; i < items.size(); ++i) sortIndex[i] = static_cast<uint16_t>(i);
  if (!items.empty()) quickSort(sortIndex.data(), 0, static_cast<int>(items.size()) - 1);
}
