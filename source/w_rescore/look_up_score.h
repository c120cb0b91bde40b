// VELM_OXA::LookUpScore: log10 probabilities of n-grams, with back-off, read
// from an n-gram model that stays on disk (the "LM" resource, LMResParser).
// The model file has the trie layout with 16-bit quantised probabilities and
// back-offs: unigram records, bit-packed middle arrays and the array of the
// highest order, each range of a level sorted by word id and running from the
// newest word back. No table is held in memory: every probe is a pread.
//
// Only what the score needs is read: the last word's probability, and of the
// other words the back-offs that form its context (the oldest word of an
// n-gram of three or more is a context only). Cost per word: a unigram read,
// then per further order a search of the range (one read when the range fits
// in 1 KiB, else interpolation probes that turn to bisection after a few
// steps, so a damaged model costs O(log n) reads, never a hang) and one table
// read. A trigram found whole takes seven reads. Ranges read from the file are
// clamped to their array.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ngram_struct.h"
#include "rescore/w_rescore_api.h"

namespace VELM_OXA {

class LMResParser;

// A half-open range of entries in the next array.
struct NodeRange {
  uint64_t begin;
  uint64_t end;
};

// The result of scoring one word.
struct ScoreReturn {
  float prob;            // log10 probability given the context, back-off not yet added
  uint8_t ngramLength;   // length of the longest n-gram found (1 for the unigram)
  bool independentLeft;  // no longer n-gram can match
  uint64_t extendLeft;   // index of the last middle entry found
  float rest;            // equal to prob
};

class LookUpScore {
 public:
  static const int kMaxOrder = 6;

  LookUpScore();
  ~LookUpScore();

  // Binds the model for n-grams of `order` words (the expansion order).
  // 0; 16014 when `lm` is null, the model's order is not `order`, or its
  // layout cannot be read (packed fields wider than 57 bits, table positions
  // that do not add up). Closes a file left open by an earlier binding.
  int start(const LMResParser* lm, int order);
  // Closes the model file and forgets the model.
  void stop();
  // Closes the model file; the binding stays (the next open_file reopens it).
  void close_file();

  // Opens the model file when it is not open yet: 0, or 16002.
  int open_file();
  bool file_open() const { return fd_ >= 0; }

  // Scores one n-gram: `words` holds `order` word-symbol ids, oldest first;
  // trailing entries of -1 are empty. *score = trunc(256 x log10 P),
  // saturated to the int16 range (0 for all-empty words). Returns 0, 16009 (a
  // word maps to model word 0 or to no unigram of the model, or its unigram
  // cannot be read) or 16002 (the file is not open). A word id beyond the
  // word map scores the n-gram 0 and returns 0.
  int LMNgramProb(const int* words, short* score);

  // Scores every n-gram of the expansion's map, an ordered range of
  // (NgramStruct, NgramPointToArc* list) pairs iterated twice in the same
  // order, and writes each score onto the arcs of its list: the language-model
  // value s x 2.302585 x 0.00390625 (0 unless -10000 <= s <= -1) times
  // `lmscale`, plus `wordpenalty` on arcs with a word; fScore becomes
  // fAcScore + fLmScore. Opens the model file first (16002 when it cannot be
  // opened, also for an empty map). At the first lookup that fails its code
  // is returned and no arc has changed.
  template <class NgramMap>
  int UpdateNgramScoreToNewArc(const NgramMap& map, float lmscale, float wordpenalty);

  // Reads of the model file and their bytes since construction.
  uint64_t reads() const { return reads_; }
  uint64_t bytes_read() const { return bytesRead_; }

  const LMResParser* lmRes;  // borrowed from the resource manager
  int order;                 // n-gram order of the expansion

 private:
  LookUpScore(const LookUpScore&) = delete;
  LookUpScore& operator=(const LookUpScore&) = delete;

  static const int kBlockBytes = 1024;

  // The context while one n-gram is scored: model word ids newest first,
  // the back-off of each, and how many count.
  struct State {
    uint32_t words[kMaxOrder - 1];
    float backoff[kMaxOrder - 1];
    uint8_t length;
  };
  // Consecutive entries of one array, as one read left them.
  struct Block {
    uint64_t first;    // index of the first entry read
    uint64_t bitBase;  // its first bit in `bytes`
    uint8_t bytes[kBlockBytes + 16];
  };
  // A probability table entry whose reading waits for the longest match.
  struct Pending {
    int64_t table;
    uint32_t index;
  };

  // The words before the last of an n-gram of `n` words: a batch scores each
  // such context once.
  struct ContextKey {
    int32_t n = 0;
    int32_t words[kMaxOrder - 1] = {};
    bool operator==(const ContextKey& o) const {
      if (n != o.n) return false;
      for (int i = 0; i + 1 < n; ++i)
        if (words[i] != o.words[i]) return false;
      return true;
    }
  };
  struct ContextHash {
    size_t operator()(const ContextKey& k) const {
      uint64_t h = static_cast<uint32_t>(k.n);
      for (int i = 0; i + 1 < k.n; ++i)
        h = (h ^ static_cast<uint32_t>(k.words[i])) * 0x9E3779B97F4A7C15ull;
      return static_cast<size_t>(h ^ (h >> 29));
    }
  };
  typedef std::unordered_map<ContextKey, State, ContextHash> ContextCache;

  // Words [begin, end) of an n-gram of `n` words from `*state`: a context
  // word updates the state; the last word sets *score. *complete when the
  // n-gram's score is known (the last word scored, or a word beyond the map).
  int score_words(const int* words, int begin, int end, int n, State* state, short* score,
                  bool* complete);
  // The language-model value of score `s` onto the arcs of `list`.
  static void apply_score(short s, float lmscale, float wordpenalty, NgramPointToArc* list);
  // Logs a failed lookup of the batch; returns `ret`.
  static int batch_failed(int ret);

  // Extends a unigram match along the context `hist` (newest first) into the
  // middle arrays and the highest order. For the last word it finds the
  // longest match (its probability left in `pending`); for another word it
  // collects the back-offs of the n-grams it ends and the state length.
  void ResumeScore(const uint32_t* histBegin, const uint32_t* histEnd, uint8_t orderMinus2,
                   NodeRange& range, float* backoffOut, uint8_t& nextUse, ScoreReturn& ret,
                   bool last, Pending* pending);
  // Searches entries [range.begin, range.end) of array k (k = order - 2: the
  // highest-order array) for word id `key`: true with the entry index, and
  // `block` holding the entry (and the next entry's extension index).
  bool find(int k, const NodeRange& range, uint64_t key, uint64_t* entry, Block* block);
  // Reads `count` entries of array k from `first` (and the extension index
  // after them for a middle array).
  bool read_block(int k, uint64_t first, uint64_t count, Block* block);
  // The `width` bits at `offset` of entry `entry` of array k in `block`.
  uint64_t field(int k, const Block& block, uint64_t entry, int offset, int width) const;
  bool read_at(int64_t offset, void* buf, int bytes);
  bool read_quant(int64_t tableBase, uint32_t index, float& out);
  // `range` limited to the entries of the array holding n-grams of `ngramOrder` words.
  void clamp(NodeRange& range, int ngramOrder) const;

  int fd_;
  bool noMapLogged_;
  ContextCache* contextCache_;  // set during a batch
  uint64_t reads_;
  uint64_t bytesRead_;
  // Geometry, derived from the descriptor at start.
  int wordBits_;                     // W
  int extBits_[kMaxOrder];           // P_k of middle array k
  int entryBits_[kMaxOrder];         // T_k of middle array k; W + 16 for the highest
  int64_t arrayBase_[kMaxOrder];     // byte offset of middle array k / the highest array
  int64_t probTable_[kMaxOrder];     // quantised probabilities of array k
  int64_t backoffTable_[kMaxOrder];  // quantised back-offs of middle array k
  int64_t unigramBase_;
};

template <class NgramMap>
int LookUpScore::UpdateNgramScoreToNewArc(const NgramMap& map, float lmscale, float wordpenalty) {
  if (order > NgramStruct::kMaxWords) return batch_failed(rescore_err::kInvParaVal);
  std::vector<short> scores;
  scores.reserve(map.size());
  const int opened = open_file();
  if (opened != 0) return opened;
  // The same words at other nodes score the same: each word sequence, and
  // each context of a last word, is looked up once per batch.
  ContextCache contexts;
  ContextKey key;
  key.n = order + 1;  // all `order` words, as a key of the same shape
  std::unordered_map<ContextKey, short, ContextHash> done;
  struct Scope {
    ContextCache*& slot;
    ~Scope() { slot = nullptr; }
  } scope{contextCache_};
  contextCache_ = &contexts;
  for (const auto& entry : map) {
    for (int i = 0; i < order; ++i) key.words[i] = entry.first.words[i];
    auto it = done.find(key);
    short s = 0;
    if (it != done.end()) {
      s = it->second;
    } else {
      const int ret = LMNgramProb(entry.first.words, &s);
      if (ret != 0) return batch_failed(ret);
      done.emplace(key, s);
    }
    scores.push_back(s);
  }
  size_t i = 0;
  for (const auto& entry : map) apply_score(scores[i++], lmscale, wordpenalty, entry.second);
  return 0;
}

}  // namespace VELM_OXA
