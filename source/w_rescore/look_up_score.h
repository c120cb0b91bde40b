// VELM_OXA::LookUpScore: log10 probabilities of n-grams, with back-off, read
// from an n-gram model that stays on disk (the "LM" resource, LMResParser).
// The model file has the trie layout with 16-bit quantised probabilities and
// back-offs: unigram records, bit-packed middle arrays and the array of the
// highest order, each range of a level sorted by word id and running from the
// newest word back. No table is held in memory: every probe is a pread.
//
// Cost per scored word: one unigram read and, per further order, an
// interpolation search (bisection after a few steps, so a damaged model costs
// O(log n) reads, never a hang), one read of the entry found and two table
// reads. Ranges read from the file are clamped to their array.
#pragma once

#include <cstdint>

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

  const LMResParser* lmRes;  // borrowed from the resource manager
  int order;                 // n-gram order of the expansion

 private:
  LookUpScore(const LookUpScore&) = delete;
  LookUpScore& operator=(const LookUpScore&) = delete;

  // The context while one n-gram is scored: model word ids newest first,
  // the back-off of each, and how many count.
  struct State {
    uint32_t words[kMaxOrder - 1];
    float backoff[kMaxOrder - 1];
    uint8_t length;
  };

  void ResumeScore(const uint32_t* histBegin, const uint32_t* histEnd, uint8_t orderMinus2,
                   NodeRange& range, float* backoffOut, uint8_t& nextUse, ScoreReturn& ret);
  // Searches entries [range.begin, range.end) of middle array k (k = order - 2:
  // the highest-order array) for word id `key`; true with the entry index and
  // the entry's bytes as read_entry leaves them.
  bool find(int k, const NodeRange& range, uint64_t key, uint64_t* entry, uint8_t* buf,
            uint64_t* bit);
  // Reads entry `entry` of array k (with the next entry's extension index
  // for a middle array) into `out` (64 bytes, zero-padded); *bitBase is the
  // entry's first bit in `out`.
  bool read_entry(int k, uint64_t entry, uint8_t* out, uint64_t* bitBase);
  bool read_at(int64_t offset, void* buf, int bytes);
  bool read_quant(int64_t tableBase, uint32_t index, float& out);
  // `range` limited to the entries of the array holding n-grams of `ngramOrder` words.
  void clamp(NodeRange& range, int ngramOrder) const;

  int fd_;
  bool noMapLogged_;
  // Geometry, derived from the descriptor at start.
  int wordBits_;                     // W
  int extBits_[kMaxOrder];           // P_k of middle array k
  int entryBits_[kMaxOrder];         // T_k of middle array k; W + 16 for the highest
  int64_t arrayBase_[kMaxOrder];     // byte offset of middle array k / the highest array
  int64_t probTable_[kMaxOrder];     // quantised probabilities of array k
  int64_t backoffTable_[kMaxOrder];  // quantised back-offs of middle array k
  int64_t unigramBase_;
};

}  // namespace VELM_OXA
