/*
 * Parses ARPA text in one pass over its lines, driven by a state that moves from before the data
 * marker to the counts, the n-gram sections and the end marker. The counts create one order each,
 * and every later section is checked against them. Unigrams define the vocabulary and its indices,
 * so their section must come first for longer n-grams to be resolved. Repeats in the longer orders
 * are found by sorting after the pass, and the caller's model is assigned only once everything has
 * passed.
 */
#include "res_writer/arpa_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace res_writer {

namespace {

// Counting '\r' as blank makes "\r\n" files work without special handling.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The blank-separated fields of one line.
void split_fields(std::string_view line, std::vector<std::string_view>* out) {
  // The fields are views into the text behind `line`, so they are valid only while that text
  // lives.
  out->clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    size_t j = i;
    while (j < line.size() && !blank(line[j])) ++j;
    if (j > i) out->push_back(line.substr(i, j - i));
    i = j;
  }
}

// from_chars takes no leading '+', so one is skipped here; the second sign test stops "+-1" from
// passing as -1. The whole field must be consumed, and a value outside float's range fails.
bool parse_float(std::string_view s, float* out) {
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') {
    ++b;
    if (b != e && (*b == '-' || *b == '+')) return false;
  }
  std::from_chars_result r = std::from_chars(b, e, *out, std::chars_format::general);
  return r.ec == std::errc() && r.ptr == e && b != e && !std::isnan(*out);
}

// Digits only: from_chars accepts no sign for an unsigned type, and a count beyond 64 bits fails
// instead of wrapping.
bool parse_count(std::string_view s, uint64_t* out) {
  const char* e = s.data() + s.size();
  std::from_chars_result r = std::from_chars(s.data(), e, *out, 10);
  return r.ec == std::errc() && r.ptr == e && !s.empty();
}

// The first repeated n-gram of an order, or -1.
int64_t repeated(const ArpaOrder& o, size_t n) {
  // Sorts indices rather than the n-grams, so the order itself stays untouched. Equal n-grams end
  // up next to each other.
  std::vector<uint32_t> idx(o.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<uint32_t>(i);
  const uint32_t* w = o.words.data();
  auto less = [&](uint32_t a, uint32_t b) {
    return std::lexicographical_compare(w + a * n, w + a * n + n, w + b * n, w + b * n + n);
  };
  std::sort(idx.begin(), idx.end(), less);
  for (size_t i = 1; i < idx.size(); ++i)
    if (!less(idx[i - 1], idx[i])) return idx[i];
  return -1;
}

// Returns false so that callers can report and leave in one statement; a null `err` drops the
// message.
bool fail(std::string* err, size_t line, const std::string& what) {
  if (err != nullptr) *err = "line " + std::to_string(line) + ": " + what;
  return false;
}

}  // namespace

bool read_arpa(const std::string& text, ArpaModel* model, std::string* err) {
  // Filled locally, so a failed read leaves *model as it was.
  ArpaModel m;
  std::vector<uint64_t> declared;
  std::unordered_map<std::string, uint32_t> wordIndex;
  std::vector<std::string_view> f;
  enum { kBefore, kData, kSection, kEnd } where = kBefore;
  int current = 0;  // order of the section being read
  size_t lineNo = 0;
  size_t pos = 0;
  // Reading stops at the end marker; text after it is ignored.
  while (pos < text.size() && where != kEnd) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string_view line(text.data() + pos, eol - pos);
    pos = eol + 1;
    ++lineNo;
    split_fields(line, &f);
    if (f.empty()) continue;
    if (where == kBefore) {
      if (f.size() == 1 && f[0] == "\\data\\") where = kData;
      continue;
    }
    // Tested before the entries, so a header always ends the section in progress.
    if (f[0].size() > 2 && f[0].front() == '\\' && f[0].back() == ':' && f.size() == 1) {
      // "\N-grams:"
      const std::string_view head = f[0].substr(1, f[0].size() - 2);
      // For "\2-grams:" the head is "2-grams": the dash is at 1, and 1 + 6 equals its length 7, so
      // nothing may follow the word.
      const size_t dash = head.find("-grams");
      uint64_t n = 0;
      if (dash == std::string_view::npos || dash + 6 != head.size() ||
          !parse_count(head.substr(0, dash), &n))
        return fail(err, lineNo, "bad section header");
      // Sections must run 1, 2, 3 without gaps and stay within the declared orders. With no count
      // lines even "\1-grams:" fails here.
      if (n != static_cast<uint64_t>(current) + 1 || n > declared.size())
        return fail(err, lineNo, "section out of order");
      // Too many entries are refused as they arrive, so this catches a section that ended short.
      if (current > 0 && m.orders[current - 1].size() != declared[current - 1])
        return fail(err, lineNo, "the previous section does not hold its declared count");
      current = static_cast<int>(n);
      where = kSection;
      continue;
    }
    if (f.size() == 1 && f[0] == "\\end\\") {
      // Earlier sections were checked when the next one opened; only the last remains. The tests
      // for a missing section come first because orders[current - 1] needs current to be at least
      // 1.
      if (current != static_cast<int>(declared.size()) || current == 0 ||
          m.orders[current - 1].size() != declared[current - 1])
        return fail(err, lineNo, "sections do not hold their declared counts");
      where = kEnd;
      continue;
    }
    if (where == kData) {
      // "ngram N=C"
      uint64_t n = 0, c = 0;
      const size_t eq = f.size() == 2 ? f[1].find('=') : std::string_view::npos;
      if (f[0] != "ngram" || eq == std::string_view::npos || !parse_count(f[1].substr(0, eq), &n) ||
          !parse_count(f[1].substr(eq + 1), &c))
        return fail(err, lineNo, "bad count line");
      // Count lines must start at 1 and rise by one, so entry n - 1 of both `declared` and
      // `orders` belongs to order n.
      if (n != declared.size() + 1) return fail(err, lineNo, "counts out of order");
      if (n > static_cast<uint64_t>(kArpaMaxOrder)) return fail(err, lineNo, "order too high");
      declared.push_back(c);
      m.orders.emplace_back();
      continue;
    }
    // One n-gram of the current order.
    const size_t n = static_cast<size_t>(current);
    // A probability, n words and an optional back-off: a bigram line has 3 or 4 fields.
    if (f.size() != n + 1 && f.size() != n + 2) return fail(err, lineNo, "wrong number of fields");
    ArpaOrder& o = m.orders[n - 1];
    if (o.size() >= declared[n - 1]) return fail(err, lineNo, "more n-grams than declared");
    float prob = 0.0f, backoff = 0.0f;
    if (!parse_float(f[0], &prob)) return fail(err, lineNo, "bad probability");
    const bool hasBackoff = f.size() == n + 2;
    if (hasBackoff && !parse_float(f[n + 1], &backoff)) return fail(err, lineNo, "bad back-off");
    for (size_t i = 0; i < n; ++i) {
      uint32_t id;
      if (n == 1) {
        std::string w(f[1]);
        // Refusing repeats here keeps each index tied to one text, which is why the later
        // duplicate check starts at bigrams.
        if (wordIndex.count(w) != 0) return fail(err, lineNo, "repeated unigram");
        id = static_cast<uint32_t>(m.vocab.size());
        wordIndex.emplace(w, id);
        m.vocab.push_back(w);
      } else {
        auto it = wordIndex.find(std::string(f[1 + i]));
        if (it == wordIndex.end()) return fail(err, lineNo, "word is no unigram");
        id = it->second;
      }
      o.words.push_back(id);
    }
    o.prob.push_back(prob);
    o.backoff.push_back(hasBackoff ? backoff : 0.0f);
    // Separates a back-off written as 0 from one that is absent, as both store 0.
    o.hasBackoff.push_back(hasBackoff ? 1 : 0);
  }
  if (where == kBefore) return fail(err, lineNo, "no \\data\\ section");
  if (where != kEnd) return fail(err, lineNo, "no \\end\\");
  for (size_t n = 2; n <= m.orders.size(); ++n) {
    const int64_t r = repeated(m.orders[n - 1], n);
    if (r < 0) continue;
    std::string words;
    // Entry r starts at r * n in the flat word array: for trigrams, entry 2 covers positions 6 to
    // 8.
    for (size_t i = 0; i < n; ++i)
      words += (i ? " " : "") + m.vocab[m.orders[n - 1].words[r * n + i]];
    if (err != nullptr) *err = "repeated " + std::to_string(n) + "-gram \"" + words + "\"";
    return false;
  }
  *model = std::move(m);
  return true;
}

}  // namespace res_writer
