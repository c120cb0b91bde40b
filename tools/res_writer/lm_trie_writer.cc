/*
 * Turns a parsed ARPA model into the tables of an "LM" resource. Words are renumbered, each order
 * is loaded into a forward-sorted table, and missing prefixes and suffixes are inserted from the
 * longest order down; their probabilities are then filled in from the shortest order up. Only
 * after that are contexts marked, values quantised and the arrays written, because each of these
 * steps needs the final set of n-grams. Lookups use the forward order (oldest word first), while
 * the trie is laid out newest word first through index permutations, so the tables themselves are
 * not reordered for writing.
 */
#include "res_writer/lm_trie_writer.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_map>

namespace res_writer {

namespace {

// Every index has 16 bits, and each table is written in full, 65536 floats or 262144 bytes,
// however few entries are used; lm_tables_size counts on this.
const size_t kQuantEntries = 65536;

// Comparing bit patterns keeps +0.0 and -0.0 apart, which == would treat as equal.
uint32_t bits_of_float(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// The n-grams of one order, word ids oldest first.
struct Table {
  // Words per n-gram; row i takes ids[i * n] to ids[i * n + n - 1] and element i of the other
  // arrays.
  size_t n = 0;
  std::vector<uint32_t> ids;
  std::vector<float> prob;
  std::vector<float> backoff;  // as the model gives it; 0 when absent or inserted
  // Also holds 2 for an inserted n-gram, until arpa_to_lm has computed its probability and resets
  // it to 0.
  std::vector<uint8_t> given;  // the model gives a back-off
  // Filled after the last sort, since sort_forward does not carry it over.
  std::vector<uint8_t> context;

  size_t size() const { return prob.size(); }
  const uint32_t* key(size_t i) const { return ids.data() + i * n; }

  // Sorts by the word ids, oldest first.
  void sort_forward() {
    std::vector<uint32_t> idx(size());
    std::iota(idx.begin(), idx.end(), 0u);
    std::sort(idx.begin(), idx.end(), [&](uint32_t a, uint32_t b) {
      return std::lexicographical_compare(key(a), key(a) + n, key(b), key(b) + n);
    });
    Table t;
    t.n = n;
    t.ids.reserve(ids.size());
    for (uint32_t i : idx) {
      t.ids.insert(t.ids.end(), key(i), key(i) + n);
      t.prob.push_back(prob[i]);
      t.backoff.push_back(backoff[i]);
      t.given.push_back(given[i]);
    }
    *this = std::move(t);
  }

  // Index of the n-gram `k` in a table sorted forward, or -1.
  int64_t find(const uint32_t* k) const {
    size_t lo = 0, hi = size();
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (std::lexicographical_compare(key(mid), key(mid) + n, k, k + n))
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo < size() && std::equal(k, k + n, key(lo)) ? static_cast<int64_t>(lo) : -1;
  }
};

// Maps each value to a 16-bit index of a table of 65536 floats.
class Quantiser {
 public:
  Quantiser(const std::vector<float>& values, bool keepZeros) : table_(kQuantEntries, 0.0f) {
    std::vector<uint32_t> patterns;
    patterns.reserve(values.size());
    for (float v : values) patterns.push_back(bits_of_float(v));
    std::sort(patterns.begin(), patterns.end());
    patterns.erase(std::unique(patterns.begin(), patterns.end()), patterns.end());
    // Few enough distinct patterns: each gets its own entry, and the unused rest of the table
    // stays 0.
    if (patterns.size() <= kQuantEntries) {
      for (size_t i = 0; i < patterns.size(); ++i) {
        std::memcpy(&table_[i], &patterns[i], 4);
        exact_.emplace(patterns[i], static_cast<uint16_t>(i));
      }
      return;
    }
    binned_ = true;
    size_t reserved = 0;
    // The two zeros take entries 0 and 1 and are kept out of the bins, so that averaging cannot
    // change a zero or its sign.
    if (keepZeros) {
      for (float z : {0.0f, -0.0f}) {
        table_[reserved] = z;
        exact_.emplace(bits_of_float(z), static_cast<uint16_t>(reserved));
        ++reserved;
      }
    }
    std::vector<float> sorted;
    sorted.reserve(values.size());
    for (float v : values)
      if (exact_.count(bits_of_float(v)) == 0) sorted.push_back(v);
    std::sort(sorted.begin(), sorted.end());
    const size_t bins = kQuantEntries - reserved, n = sorted.size();
    first_ = reserved;
    // Equal-count bins over the sorted values, duplicates included. No bin is empty, so hi - 1 and
    // the division hold: more than 65536 distinct patterns leave at least 65537 values for 65536
    // bins, or 65535 for 65534 once both zeros are taken out.
    for (size_t b = 0; b < bins; ++b) {
      const size_t lo = b * n / bins, hi = (b + 1) * n / bins;
      double sum = 0.0;
      for (size_t i = lo; i < hi; ++i) sum += sorted[i];
      table_[reserved + b] = static_cast<float>(sum / static_cast<double>(hi - lo));
      bounds_.push_back(sorted[hi - 1]);
    }
  }

  // Expects a value that was given to the constructor. Exact entries win; otherwise the first bin
  // whose largest value is not below v is taken, so a value that fills several bins maps to the
  // first of them.
  uint16_t index(float v) const {
    auto it = exact_.find(bits_of_float(v));
    if (it != exact_.end()) return it->second;
    const size_t b = std::lower_bound(bounds_.begin(), bounds_.end(), v) - bounds_.begin();
    return static_cast<uint16_t>(first_ + std::min(b, bounds_.size() - 1));
  }
  const std::vector<float>& table() const { return table_; }
  bool binned() const { return binned_; }

 private:
  std::vector<float> table_;
  std::unordered_map<uint32_t, uint16_t> exact_;
  std::vector<float> bounds_;  // the largest value of each bin
  size_t first_ = 0;
  bool binned_ = false;
};

// Bits needed to hold x itself: 0 gives 0, 7 gives 3 and 8 gives 4.
int bits_of(uint64_t x) {
  int n = 0;
  for (; x != 0; x >>= 1) ++n;
  return n;
}

// Writes the lowest bit first, at bit offset `bit` from byte `base`. It only sets bits, so the
// target must still be zero: bit 10, width 3, value 5 sets bits 2 and 4 of byte base + 1.
void put_bits(std::string& out, size_t base, uint64_t bit, int width, uint64_t value) {
  for (int i = 0; i < width; ++i, ++bit)
    if ((value >> i) & 1) out[base + bit / 8] |= static_cast<char>(1u << (bit % 8));
}

void append_f32(std::string& s, float f) { append_u32(s, bits_of_float(f)); }

// Forward index permutation of `t` sorted by its words newest first.
std::vector<uint32_t> reversed_order(const Table& t) {
  std::vector<uint32_t> idx(t.size());
  std::iota(idx.begin(), idx.end(), 0u);
  const size_t n = t.n;
  std::sort(idx.begin(), idx.end(), [&](uint32_t a, uint32_t b) {
    const uint32_t* x = t.key(a);
    const uint32_t* y = t.key(b);
    for (size_t i = n; i-- > 0;)
      if (x[i] != y[i]) return x[i] < y[i];
    return false;
  });
  return idx;
}

// The stored back-off: the model's when it is not zero, else +0.0 for a
// context and -0.0 for an n-gram that no longer n-gram extends.
float stored_backoff(const Table& t, size_t i) {
  if (t.given[i] && t.backoff[i] != 0.0f) return t.backoff[i];
  return t.context[i] ? 0.0f : -0.0f;
}

}  // namespace

bool arpa_to_lm(const ArpaModel& arpa, const std::vector<std::string>* decoderWords,
                LmConversion* out, std::string* err) {
  const int order = arpa.order();
  if (order < 2) {
    if (err != nullptr) *err = "the model must be of order 2 or more";
    return false;
  }
  // Model word ids: <unk> is 0.
  const size_t vocab = arpa.vocab.size();
  std::vector<uint32_t> modelId(vocab);
  int64_t unk = -1;
  for (size_t i = 0; i < vocab; ++i)
    if (arpa.vocab[i] == "<unk>") unk = static_cast<int64_t>(i);
  // A model without "<unk>" gets one extra word, so id 0 exists in either case.
  const uint64_t words = vocab + (unk < 0 ? 1 : 0);
  if (words > UINT32_MAX) {
    if (err != nullptr) *err = "too many words";
    return false;
  }
  {
    uint32_t next = 1;
    // With the vocabulary a, <unk>, b the ids are 1, 0, 2; with a, b alone they are 1, 2 and the
    // table has 3 rows.
    for (size_t i = 0; i < vocab; ++i) modelId[i] = static_cast<int64_t>(i) == unk ? 0 : next++;
  }
  std::vector<Table> t(order);
  for (int k = 0; k < order; ++k) {
    const ArpaOrder& o = arpa.orders[k];
    Table& d = t[k];
    d.n = k + 1;
    // Unigrams are placed by id, so row i is word i and the table is sorted from the start. A word
    // without a unigram entry, such as an added <unk>, keeps -99.
    if (k == 0) {
      d.ids.resize(words);
      d.prob.assign(words, -99.0f);
      d.backoff.assign(words, 0.0f);
      d.given.assign(words, 0);
      std::iota(d.ids.begin(), d.ids.end(), 0u);
      for (size_t i = 0; i < o.size(); ++i) {
        const uint32_t id = modelId[o.words[i]];
        d.prob[id] = o.prob[i];
        d.backoff[id] = o.backoff[i];
        d.given[id] = o.hasBackoff[i];
      }
      continue;
    }
    d.ids.reserve(o.words.size());
    for (uint32_t w : o.words) d.ids.push_back(modelId[w]);
    d.prob = o.prob;
    d.backoff = o.backoff;
    d.given = o.hasBackoff;
    // Needed because find relies on this order and the renumbering may have changed it.
    d.sort_forward();
  }
  // Close the set under prefixes and suffixes, longest first.
  out->inserted.assign(order, 0);
  std::vector<std::vector<uint8_t>> isInserted(order);
  // Going down matters: a trigram inserted for a 4-gram has its own bigrams checked in the next
  // round. Bigrams need no round, as every word has a unigram row.
  for (int k = order - 1; k >= 2; --k) {
    Table& lower = t[k - 1];
    const size_t n = t[k].n;
    std::vector<uint32_t> missing;
    for (size_t i = 0; i < t[k].size(); ++i) {
      // The first n - 1 words (prefix) and the last n - 1 (suffix). For 1 2 3 these are 1 2 and 2
      // 3.
      for (const uint32_t* part : {t[k].key(i), t[k].key(i) + 1}) {
        if (lower.find(part) < 0) missing.insert(missing.end(), part, part + n - 1);
      }
    }
    // Sort and deduplicate the missing keys.
    Table add;
    add.n = n - 1;
    add.ids = missing;
    add.prob.assign(missing.size() / (n - 1), 0.0f);
    add.backoff = add.prob;
    add.given.assign(add.prob.size(), 2);  // 2 marks an inserted n-gram until sorted in
    add.sort_forward();
    for (size_t i = 0; i < add.size(); ++i) {
      // Several longer n-grams may lack the same part; after the sort, equal keys are neighbours
      // and only the first is kept.
      if (i > 0 && std::equal(add.key(i), add.key(i) + add.n, add.key(i - 1))) continue;
      lower.ids.insert(lower.ids.end(), add.key(i), add.key(i) + add.n);
      lower.prob.push_back(0.0f);
      lower.backoff.push_back(0.0f);
      lower.given.push_back(2);
      ++out->inserted[k - 1];
    }
    lower.sort_forward();
  }
  // Probabilities of inserted n-grams, shortest first: back-off of the
  // context plus the probability of the suffix.
  for (int k = 1; k < order; ++k) {
    Table& d = t[k];
    for (size_t i = 0; i < d.size(); ++i) {
      // Shortest first, because the suffix may itself be inserted and its probability must be
      // final by now. Both lookups succeed since the set is closed. If 2 3 was inserted, word 3
      // has -2.0 and word 2 a back-off of -0.5, it gets -2.5.
      if (d.given[i] != 2) continue;
      const uint32_t* key = d.key(i);
      const Table& lower = t[k - 1];
      const int64_t h = lower.find(key);
      const int64_t s = lower.find(key + 1);
      d.prob[i] = lower.prob[s] + lower.backoff[h];
      d.given[i] = 0;
    }
  }
  // Contexts: n-grams that are the prefix of a longer one.
  for (int k = 0; k < order; ++k) t[k].context.assign(t[k].size(), 0);
  for (int k = 1; k < order; ++k)
    for (size_t i = 0; i < t[k].size(); ++i) t[k - 1].context[t[k - 1].find(t[k].key(i))] = 1;

  // Counts, quantisers and the trie.
  std::vector<uint64_t> counts(order);
  for (int k = 0; k < order; ++k) counts[k] = t[k].size();
  const int wordBits = bits_of(counts[0]);
  std::vector<std::vector<uint32_t>> rev(order);
  for (int k = 1; k < order; ++k) rev[k] = reversed_order(t[k]);

  std::string tables;
  tables.append((counts[0] + 1) * 8, '\0');  // vocabulary section, not read
  tables.append(8, '\0');
  out->binned = false;
  // Element k - 1 of both serves t[k]. Unigrams are stored as plain floats and the highest order
  // has no back-offs, so neither needs those tables.
  std::vector<Quantiser> probQ, backoffQ;
  for (int k = 1; k < order; ++k) {
    probQ.emplace_back(t[k].prob, false);
    out->binned = out->binned || probQ.back().binned();
    if (k < order - 1) {
      std::vector<float> b(t[k].size());
      for (size_t i = 0; i < b.size(); ++i) b[i] = stored_backoff(t[k], i);
      backoffQ.emplace_back(b, true);
      out->binned = out->binned || backoffQ.back().binned();
    }
  }
  for (int k = 1; k < order; ++k) {
    for (float v : probQ[k - 1].table()) append_f32(tables, v);
    if (k < order - 1)
      for (float v : backoffQ[k - 1].table()) append_f32(tables, v);
  }
  // Unigram records: the range of bigrams ending in each word.
  {
    // A counting pass and running sums: first[w] becomes the number of bigrams whose newest word
    // is below w, so word w owns [first[w], first[w + 1]) in the newest-first order. With 3 words
    // and bigrams ending in 1, 1, 2 the result is 0 0 2 3 3, giving word 1 the range [0, 2).
    std::vector<uint64_t> first(counts[0] + 2, 0);
    for (size_t i = 0; i < t[1].size(); ++i) ++first[t[1].key(i)[1] + 1];
    for (size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
    first[counts[0] + 1] = counts[1];
    // The two records past the last word have no values; the first of them closes the last word's
    // range.
    for (uint64_t i = 0; i < counts[0] + 2; ++i) {
      append_f32(tables, i < counts[0] ? t[0].prob[i] : 0.0f);
      append_f32(tables, i < counts[0] ? stored_backoff(t[0], i) : 0.0f);
      append_u64(tables, first[i]);
    }
  }
  // Middle arrays, then the highest order.
  for (int k = 1; k < order; ++k) {
    const Table& d = t[k];
    const bool highest = k == order - 1;
    // Wide enough for the count itself, which the closing entry stores: 8 longer n-grams need 4
    // bits, not 3.
    const int extBits = highest ? 0 : bits_of(counts[k + 1]);
    const uint64_t width = highest ? wordBits + 16 : wordBits + 32 + extBits;
    const size_t base = tables.size();
    // One entry more than there are n-grams, rounded up to whole bytes, plus 8 bytes;
    // lm_tables_size uses the same formula and must change with it.
    tables.append((width * (counts[k] + 1) + 7) / 8 + 8, '\0');
    // Extension indices: the first (k + 2)-gram whose newest k + 1 words are
    // this n-gram's, by a merge over both orders sorted newest first.
    size_t j = 0;
    for (size_t e = 0; e <= d.size(); ++e) {
      const uint64_t at = e * width;
      if (e < d.size()) {
        const uint32_t i = rev[k][e];
        // Only the oldest word is stored; the newer ones follow from the range in the next shorter
        // order that contains this entry.
        put_bits(tables, base, at, wordBits, d.key(i)[0]);
        if (highest) {
          put_bits(tables, base, at + wordBits, 16, probQ[k - 1].index(d.prob[i]));
          continue;
        }
        // Within an entry the back-off index precedes the probability index, the reverse of the
        // order in which the two tables are written.
        put_bits(tables, base, at + wordBits, 16, backoffQ[k - 1].index(stored_backoff(d, i)));
        put_bits(tables, base, at + wordBits + 16, 16, probQ[k - 1].index(d.prob[i]));
        const Table& up = t[k + 1];
        const uint32_t* mine = d.key(i);
        // Compare the newest k + 1 words of the longer n-gram, newest first.
        auto before = [&](uint32_t u) {
          // Skipping the oldest word leaves the d.n words that are compared with this n-gram.
          const uint32_t* x = up.key(u) + 1;
          for (size_t w = d.n; w-- > 0;)
            if (x[w] != mine[w]) return x[w] < mine[w];
          return false;
        };
        while (j < up.size() && before(rev[k + 1][j])) ++j;
        // The range ends at the next entry's index, so an n-gram without extensions repeats j
        // there and its range is empty. As the set is closed under suffixes, every longer n-gram
        // falls into the range of its own suffix.
        put_bits(tables, base, at + wordBits + 32, extBits, j);
      } else if (!highest) {
        put_bits(tables, base, at + wordBits + 32, extBits, counts[k + 1]);
      }
    }
  }

  LmSpec& spec = out->spec;
  spec = LmSpec();
  spec.order = static_cast<uint8_t>(order);
  spec.counts = counts;
  spec.tables_data = std::move(tables);
  out->absent.clear();
  if (decoderWords != nullptr) {
    spec.type = 2;
    std::unordered_map<std::string, uint32_t> byText;
    for (size_t i = 0; i < vocab; ++i) byText.emplace(arpa.vocab[i], modelId[i]);
    // The last decoder word gets no entry and is never reported as absent.
    const size_t n = decoderWords->empty() ? 0 : decoderWords->size() - 1;
    for (size_t i = 0; i < n; ++i) {
      auto it = byText.find((*decoderWords)[i]);
      // A word the model lacks shares id 0 with <unk>. If the model has no <unk>, a decoder word
      // "<unk>" also maps to 0 but is listed as absent.
      spec.word_map.push_back(it == byText.end() ? 0 : it->second);
      if (it == byText.end()) out->absent.push_back((*decoderWords)[i]);
    }
  } else {
    spec.type = 1;
  }
  return true;
}

// *bytes and *absent are assigned only after both steps succeed, so a failure leaves them as they
// were.
bool arpa_text_to_lm(const std::string& arpaText, const std::vector<std::string>* decoderWords,
                     std::string* bytes, std::vector<std::string>* absent, std::string* err) {
  ArpaModel model;
  LmConversion conv;
  if (!read_arpa(arpaText, &model, err) || !arpa_to_lm(model, decoderWords, &conv, err))
    return false;
  *bytes = lm_bytes(conv.spec);
  if (absent != nullptr) *absent = conv.absent;
  return true;
}

}  // namespace res_writer
