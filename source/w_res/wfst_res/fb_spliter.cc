/*
 * Cuts text into words separated by '/', using longest dictionary matches. ForMaxSplit works from
 * the front and BacMaxSplit from the back; both walk characters with charStep and fall back to a
 * single character when nothing matches. BuildSpliter runs both into the two halves of workBuffer,
 * then picks the better-scoring side for each stretch between common boundaries. Because that
 * buffer is shared, calls of BuildSpliter on one object must not overlap.
 */
#include "fb_spliter/fb_spliter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "log/logging.h"
#include "wfst/word_split_dict.h"

namespace {

const uint64_t kMaxCandidate = 64;

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Appends a word to the split being written, '/' first unless it is the
// first word; writes only what fits before the NUL's place.
void put_word(const char* word, uint64_t len, char* out, int outLen, uint64_t* written) {
  // Counts each byte even when it is not stored, so the total tells the caller how much room the
  // split needs.
  auto put = [&](char c) {
    if (out != nullptr && outLen > 0 && *written < static_cast<uint64_t>(outLen) - 1)
      out[*written] = c;
    ++*written;
  };
  if (*written > 0) put('/');
  for (uint64_t i = 0; i < len; ++i) put(word[i]);
}

// The splits write nothing to standard output (the host's): what they meet
// goes to the log. A dictionary word longer than the candidates a split
// tries is cut there.
void warn_long_words(const char* split, uint64_t maxLen) {
  LOG(WARNING) << split << " | the dictionary's longest word has " << maxLen
               << " bytes; words are tried up to " << kMaxCandidate << " bytes";
}

// A split longer than its output: the caller sees it from the length returned.
void note_short_of_room(const char* split, uint64_t textLen, int outLen) {
  LOG(INFO) << split << " | the split of a text of " << textLen << " bytes does not fit " << outLen
            << " bytes";
}

// With outLen 8, a split of 5 bytes gets its NUL at index 5, and one of 12 bytes is cut with the
// NUL at index 7.
void terminate(char* out, int outLen, uint64_t written) {
  if (out == nullptr || outLen <= 0) return;
  out[written < static_cast<uint64_t>(outLen) ? written : outLen - 1] = 0;
}

}  // namespace

// Gives the byte length of the character at pos, which must be below length. The result is at
// least 1 and at most the bytes left, so loops that add it move forward and stop exactly at the
// end.
int FBSpliter::charStep(const char* text, uint64_t pos, uint64_t length) const {
  const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
  uint64_t left = length - pos;
  uint8_t b = t[pos];
  if (language == 0) {
    if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '-')
      return 1;
    if (b == 0xA3 && left >= 2) {
      uint8_t n = t[pos + 1];
      if ((n >= 0xB0 && n <= 0xB9) || (n >= 0xC1 && n <= 0xDA) || (n >= 0xE1 && n <= 0xFA))
        return 1;
    }
    // A lone last byte counts as one character, so the step does not pass the end.
    return left >= 2 ? 2 : 1;
  }
  if (b < 0xC0) return 1;
  // A lead byte without its continuation byte steps by 1, so broken UTF-8 is walked byte by byte
  // instead of swallowing what follows.
  if (b <= 0xDF) return left >= 2 && is_continuation(t[pos + 1]) ? 2 : 1;
  if (b <= 0xEF) {
    if (left >= 3 && is_continuation(t[pos + 1])) return is_continuation(t[pos + 2]) ? 3 : 1;
    return 1;
  }
  return 1;
}

// Returns the length of the full split without its NUL, even when out is too small; a result of
// outLen or more means it did not fit. Null text counts as empty.
int FBSpliter::ForMaxSplit(const char* text, char* out, int outLen) const {
  uint64_t len = text != nullptr ? std::strlen(text) : 0;
  uint64_t written = 0;
  uint64_t maxLen = dict != nullptr ? dict->maxWordLength : 0;
  if (maxLen > kMaxCandidate) warn_long_words("ForMaxSplit", maxLen);
  bool shortOfRoom = false;
  for (uint64_t pos = 0; pos < len;) {
    std::vector<uint64_t> ends;  // end of each character of the stretch
    uint64_t end = pos;
    do {
      // The last character may carry the stretch past maxLen: with maxLen 4 and 3-byte characters
      // the ends are 3 and 6. With no dictionary maxLen is 0 and the stretch is one character.
      end += charStep(text, end, len);
      ends.push_back(end);
    } while (end - pos < maxLen && end < len);
    // The first character is the fallback and is taken without a lookup, which is why the search
    // below stops at two characters.
    uint64_t word = ends[0] - pos;
    if (end - pos > kMaxCandidate) {
      LOG(ERROR) << "split the word failed, the word is" << (text + pos);
      word = end - pos;
    } else {
      for (size_t n = ends.size(); n >= 2; --n) {
        if (dict != nullptr && dict->contains(text + pos, ends[n - 1] - pos)) {
          word = ends[n - 1] - pos;
          break;
        }
      }
    }
    if (pos + word + 2 >= static_cast<uint64_t>(outLen)) {
      shortOfRoom = true;
      // Nothing is stored, but the word and its separator still count towards the returned length.
      written += (written > 0 ? 1 : 0) + word;
    } else {
      put_word(text + pos, word, out, outLen, &written);
    }
    pos += word;
  }
  if (shortOfRoom) note_short_of_room("ForMaxSplit", len, outLen);
  terminate(out, outLen, written);
  return static_cast<int>(written);
}

// Writes the words in the order found, the last word of the text first; BuildSpliter turns them
// round. The returned length follows the same rule as in ForMaxSplit.
int FBSpliter::BacMaxSplit(const char* text, char* out, int outLen) const {
  uint64_t len = text != nullptr ? std::strlen(text) : 0;
  uint64_t written = 0;
  uint64_t maxLen = dict != nullptr ? dict->maxWordLength : 0;
  std::vector<uint64_t> starts;
  if (maxLen > kMaxCandidate) warn_long_words("BacMaxSplit", maxLen);
  bool shortOfRoom = false;
  for (uint64_t end = len; end > 0;) {
    starts.clear();
    // Character borders can only be found by stepping forward, so the text is walked again from
    // its start for each word.
    for (uint64_t p = 0; p < end; p += charStep(text, p, end)) starts.push_back(p);
    // Longest tail of at most maxLen bytes, at least the last character.
    size_t first = starts.size() - 1;
    while (first > 0 && end - starts[first - 1] <= maxLen) --first;
    // Fallback is the last character alone. With starts 0, 3, 6, end 9 and maxLen 6, the bytes 3
    // to 9 are looked up first, and 6 to 9 is taken if they are no word.
    uint64_t word = end - starts.back();
    if (end - starts[first] > kMaxCandidate) {
      LOG(ERROR) << "split the word failed, the word is" << text;
      word = end - starts[first];
    } else {
      for (size_t i = first; i + 1 < starts.size(); ++i) {
        if (dict != nullptr && dict->contains(text + starts[i], end - starts[i])) {
          word = end - starts[i];
          break;
        }
      }
    }
    if (end + 2 >= static_cast<uint64_t>(outLen)) {
      shortOfRoom = true;
      written += (written > 0 ? 1 : 0) + word;
    } else {
      put_word(text + end - word, word, out, outLen, &written);
    }
    end -= word;
  }
  if (shortOfRoom) note_short_of_room("BacMaxSplit", len, outLen);
  terminate(out, outLen, written);
  return static_cast<int>(written);
}

namespace {

// Score of one word of L bytes added to a single-precision running sum.
float add_split_score(float sum, uint64_t len) {
  const float kFloor = -9.21034049987793f;  // ln(1e-4) in single precision
  // Each word costs about 9.21 less half the log of its length plus one, so fewer words win. One
  // word of 4 bytes scores about -8.41, two of 2 bytes about -17.32.
  double term = 0.5 * static_cast<double>(std::log(static_cast<float>(len + 1))) +
                static_cast<double>(kFloor);
  return static_cast<float>(sum + term);
}

// The words of a split text (separated by '/').
std::vector<std::pair<const char*, uint64_t>> split_words_of(const char* s) {
  std::vector<std::pair<const char*, uint64_t>> words;
  const char* start = s;
  for (const char* p = s;; ++p) {
    if (*p == '/' || *p == 0) {
      // Empty pieces are dropped. The pairs point into s, so the buffer must stay unchanged while
      // they are in use.
      if (p > start) words.emplace_back(start, p - start);
      if (*p == 0) break;
      start = p + 1;
    }
  }
  return words;
}

}  // namespace

// Returns 1 on success, with an empty result for empty text, and 0 if a buffer is missing or a
// split does not fit.
int FBSpliter::BuildSpliter(const char* text, char* out, int outLen) const {
  // Each split gets 512 bytes including its NUL, so workBuffer must hold at least 1024.
  const int kHalf = 512;
  if (out == nullptr || outLen <= 0 || workBuffer == nullptr) return 0;
  out[0] = 0;
  int f = ForMaxSplit(text, workBuffer, kHalf);
  if (f >= outLen || f >= kHalf) return 0;
  int b = BacMaxSplit(text, workBuffer + kHalf, kHalf);
  if (b >= kHalf) return 0;
  if (f == 0 || b == 0) return 1;

  auto fw = split_words_of(workBuffer);
  auto bw = split_words_of(workBuffer + kHalf);
  std::reverse(bw.begin(), bw.end());  // stored last word first
  size_t fi = 0, bi = 0;
  uint64_t written = 0;
  while (fi < fw.size() && bi < bw.size()) {
    // One span: the shortest stretch at whose end both splits have a boundary.
    size_t f0 = fi, b0 = bi;
    uint64_t fCov = 0, bCov = 0;
    float fScore = 0, bScore = 0;
    do {
      // The side that covers fewer bytes moves on, the forward one when level. For ABCD split as
      // AB/CD and A/BCD, coverage first agrees at 4, so both pairs form one span; the forward pair
      // wins with about -17.32 against -17.38.
      if (fCov <= bCov && fi < fw.size()) {
        fCov += fw[fi].second;
        fScore = add_split_score(fScore, fw[fi++].second);
      } else if (bi < bw.size()) {
        bCov += bw[bi].second;
        bScore = add_split_score(bScore, bw[bi++].second);
      } else {
        break;
      }
    } while (fCov != bCov);
    const bool forward = fScore > bScore;  // a tie goes to the backward words
    const auto& won = forward ? fw : bw;
    for (size_t k = forward ? f0 : b0, end = forward ? fi : bi; k < end; ++k) {
      uint64_t need = won[k].second + (written > 0 ? 1 : 0);
      // The extra 1 keeps room for the NUL. On a shortage out holds the words that fitted,
      // properly ended, but the result is 0.
      if (written + need + 1 > static_cast<uint64_t>(outLen)) {
        out[written] = 0;
        return 0;
      }
      if (written > 0) out[written++] = '/';
      std::memcpy(out + written, won[k].first, won[k].second);
      written += won[k].second;
    }
  }
  out[written] = 0;
  return 1;
}
