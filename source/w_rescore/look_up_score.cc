/*
 * Scores word n-grams against a quantised language model whose tables stay on disk and are read in
 * small pieces. start checks the layout and works out bit widths and array positions; open_file
 * must then succeed before LMNgramProb can look words up. For each word, score_words reads a
 * unigram record and ResumeScore follows the earlier words through the sorted arrays, where find
 * locates entries with read_block and field. The State handed from word to word holds the usable
 * context and its back-offs, and a context cache, when set, shares it between n-grams.
 */
#include "look_up_score.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "log/logging.h"
#include "res_loader/lm_res_parser.h"
#include "rescore/w_rescore_api.h"
#include "util/regular_file.h"
#include "util/saturate.h"

namespace VELM_OXA {

namespace {

const int64_t kQuantTable = 262144;   // 65536 floats
const int64_t kQuantMiddle = 524288;  // probabilities and back-offs of one middle order
// A field may begin 7 bits into its first byte, and 7 + 57 fills the 64-bit word that get_bits
// loads.
const int kMaxFieldBits = 57;         // a field read from one 64-bit word
// Interpolation is quick when keys are spread evenly; the limit bounds the reads spent on it when
// they are not.
const int kInterpolationSteps = 16;   // then bisection
const int kEntryBuffer = 64;          // two entries of at most 146 bits, and slack

// 5 gives 3 and 0 gives 0.
int bits_of(uint64_t x) {
  int n = 0;
  for (; x != 0; x >>= 1) ++n;
  return n;
}

// A width of 64 is handled apart because shifting a 64-bit value by 64 is undefined.
uint64_t mask_of(int bits) { return bits >= 64 ? ~0ull : (1ull << bits) - 1; }

// The `width` bits at bit `bit` of a zero-padded little-endian buffer.
uint64_t get_bits(const uint8_t* buf, uint64_t bit, int width) {
  // Eight bytes are read whatever the width, so the buffer needs that many from bit / 8 on. Bit 19
  // starts in byte 2 and is shifted down by 3.
  uint64_t word = 0;
  const uint8_t* p = buf + bit / 8;
  for (int i = 7; i >= 0; --i) word = (word << 8) | p[i];
  return (word >> (bit % 8)) & mask_of(width);
}

// The bits are compared because -0.0f == 0.0f is true. A back-off with this value does not
// lengthen the context kept for the next word.
bool negative_zero(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u == 0x80000000u;
}

float float_le(const uint8_t* p) {
  const uint32_t u = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

uint64_t u64_le(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// On overflow the wrapped sum is still stored in a, so callers have to give up when this returns
// false.
bool add_ok(int64_t& a, int64_t b) { return !__builtin_add_overflow(a, b, &a); }

}  // namespace

LookUpScore::LookUpScore()
    : lmRes(nullptr),
      order(3),
      fd_(-1),
      noMapLogged_(false),
      contextCache_(nullptr),
      reads_(0),
      bytesRead_(0),
      wordBits_(0),
      extBits_(),
      entryBits_(),
      arrayBase_(),
      probTable_(),
      backoffTable_(),
      unigramBase_(0) {}

LookUpScore::~LookUpScore() { stop(); }

void LookUpScore::close_file() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Forgets the model without freeing it.
void LookUpScore::stop() {
  close_file();
  lmRes = nullptr;
}

int LookUpScore::start(const LMResParser* lm, int ngramOrder) {
  // Stopping first means that a failed return below leaves lmRes null. The file is not opened
  // here.
  stop();
  if (lm == nullptr) {
    LOG(ERROR) << " para pLmRes is NULL. OxaErr_Rescore_InvParaVal=" << rescore_err::kInvParaVal;
    return rescore_err::kInvParaVal;
  }
  const int n = lm->order();
  if (n != ngramOrder || n < 2 || n > kMaxOrder) {
    LOG(ERROR) << "LookUpScore::start | the LM's order " << n << " is not the n-gram order "
               << ngramOrder << error_ret(rescore_err::kInvParaVal);
    return rescore_err::kInvParaVal;
  }
  for (int i = 0; i < LMResParser::kPosCount; ++i) {
    if (lm->tablePos[i] < 0) {
      LOG(ERROR) << "LookUpScore::start | LM table positions not computed"
                 << error_ret(rescore_err::kInvParaVal);
      return rescore_err::kInvParaVal;
    }
  }
  const std::vector<uint64_t>& c = lm->counts;
  bool ok = true;
  wordBits_ = bits_of(c[0]);
  ok = wordBits_ <= kMaxFieldBits;
  int64_t at = lm->tablePos[LMResParser::kMiddle];
  for (int k = 0; ok && k < n - 2; ++k) {
    // Array k holds the (k + 2)-grams. An entry is a word id, two 16-bit table indexes and a
    // pointer into the next array. Counts of 1000, 2000 and 5000 give 10 + 32 + 13 = 55 bits for k
    // = 0.
    extBits_[k] = bits_of(c[k + 2]);
    entryBits_[k] = wordBits_ + 32 + extBits_[k];
    arrayBase_[k] = at;
    uint64_t bits;
    // One entry more than the count is included, because a range ends at the pointer of the
    // following entry. With the counts above that is 2001 × 55 = 110055 bits, or 13757 bytes, plus
    // 8 more before the next array.
    ok = extBits_[k] <= kMaxFieldBits && c[k + 1] < UINT64_MAX &&
         !__builtin_mul_overflow(static_cast<uint64_t>(entryBits_[k]), c[k + 1] + 1, &bits) &&
         bits / 8 + 9 <= static_cast<uint64_t>(INT64_MAX) &&
         add_ok(at, static_cast<int64_t>((bits + 7) / 8 + 8));
    probTable_[k] = lm->tablePos[LMResParser::kQuant] + 8 + kQuantMiddle * k;
    backoffTable_[k] = probTable_[k] + kQuantTable;
  }
  // The highest array begins where the middle arrays end.
  ok = ok && at == lm->tablePos[LMResParser::kHighest];
  if (!ok) {
    LOG(ERROR) << "LookUpScore::start | LM layout cannot be read, word bits = " << wordBits_
               << error_ret(rescore_err::kInvParaVal);
    return rescore_err::kInvParaVal;
  }
  // A highest-order entry has only a word id and a probability index: no longer n-gram follows, so
  // it needs neither pointer nor back-off table.
  extBits_[n - 2] = 0;
  entryBits_[n - 2] = wordBits_ + 16;
  arrayBase_[n - 2] = at;
  probTable_[n - 2] = lm->tablePos[LMResParser::kQuant] + 8 + kQuantMiddle * (n - 2);
  backoffTable_[n - 2] = -1;
  unigramBase_ = lm->tablePos[LMResParser::kUnigram];
  lmRes = lm;
  order = ngramOrder;
  noMapLogged_ = false;
  return 0;
}

int LookUpScore::open_file() {
  if (fd_ >= 0) return 0;
  if (lmRes != nullptr) fd_ = sp::open_regular(lmRes->szPath, O_RDONLY);
  if (fd_ < 0) {
    LOG(ERROR) << "LM file open faild!"
               << " Error ret = " << rescore_err::kNotInit;
    return rescore_err::kNotInit;
  }
  return 0;
}

// pread takes the offset itself, so the file position plays no part. Short reads are continued and
// interrupted ones repeated, while the end of the file counts as failure. The counters take the
// requested size even if the read fails.
bool LookUpScore::read_at(int64_t offset, void* buf, int bytes) {
  uint8_t* p = static_cast<uint8_t*>(buf);
  int done = 0;
  ++reads_;
  bytesRead_ += static_cast<uint64_t>(bytes);
  while (done < bytes) {
    const ssize_t r = ::pread(fd_, p + done, static_cast<size_t>(bytes - done),
                              static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      LOG(ERROR) << "LookUpScore::LookupUnigram | fread failed" << error_ret(-1);
      return false;
    }
    done += static_cast<int>(r);
  }
  return true;
}

// out keeps its old value when the read fails.
bool LookUpScore::read_quant(int64_t tableBase, uint32_t index, float& out) {
  uint8_t b[4];
  if (!read_at(tableBase + 4 * static_cast<int64_t>(index), b, 4)) return false;
  out = float_le(b);
  return true;
}

// Pointers beyond the array's count, or a begin past the end, become a shorter or empty range
// here, so find never starts outside the array.
void LookUpScore::clamp(NodeRange& range, int ngramOrder) const {
  const uint64_t n = lmRes->counts[ngramOrder - 1];
  if (range.end > n) range.end = n;
  if (range.begin > range.end) range.begin = range.end;
}

bool LookUpScore::read_block(int k, uint64_t first, uint64_t count, Block* block) {
  const uint64_t t = static_cast<uint64_t>(entryBits_[k]);
  const uint64_t tail = k == order - 2 ? 0 : 1;  // a middle range ends at the next entry
  uint64_t begin, end;
  if (__builtin_mul_overflow(first, t, &begin) ||
      __builtin_add_overflow(first, count + tail, &end) || __builtin_mul_overflow(end, t, &end))
    return false;
  const uint64_t byte0 = begin / 8;
  // With 55-bit entries in a middle array, first 3 and count 2 cover bits 165 to 330 with the tail
  // entry: byte0 is 20, n is 22 and bitBase is 5. An unaligned start can touch one byte more than
  // the bits alone need, hence the + 1 in the limit below.
  const uint64_t n = (end + 7) / 8 - byte0;
  int64_t offset = arrayBase_[k];
  if (byte0 > static_cast<uint64_t>(INT64_MAX) || !add_ok(offset, static_cast<int64_t>(byte0)) ||
      n > static_cast<uint64_t>(kBlockBytes) + 1)
    return false;
  // The 8 zero bytes behind the data let get_bits load a full word even for the last field.
  std::memset(block->bytes, 0, n + 8);
  if (!read_at(offset, block->bytes, static_cast<int>(n))) return false;
  block->first = first;
  block->bitBase = begin - byte0 * 8;
  return true;
}

// The entry must lie in the block. In a middle array the entry after the last requested one does
// too, thanks to the tail.
uint64_t LookUpScore::field(int k, const Block& block, uint64_t entry, int offset,
                            int width) const {
  const uint64_t bit = (entry - block.first) * static_cast<uint64_t>(entryBits_[k]) +
                       block.bitBase + static_cast<uint64_t>(offset);
  return get_bits(block.bytes, bit, width);
}

// Expects the range to be sorted by word id. On success the block holds the entry and, in a middle
// array, its successor, whose pointer ResumeScore needs. A failed read returns false just as an
// absent word does.
bool LookUpScore::find(int k, const NodeRange& range, uint64_t key, uint64_t* entry, Block* block) {
  if (range.begin >= range.end) return false;
  const uint64_t t = static_cast<uint64_t>(entryBits_[k]);
  const uint64_t tail = k == order - 2 ? 0 : 1;
  const uint64_t fits = static_cast<uint64_t>(kBlockBytes) * 8 / t - tail;  // entries per read
  // Both bounds are exclusive. For a range starting at 0, before wraps to 2^64 - 1 and the
  // unsigned differences still come out right: with end 10, after - before is 11 and span is 10.
  uint64_t before = range.begin - 1, after = range.end;
  uint64_t beforeKey = 0, afterKey = lmRes->counts[0];
  for (int step = 0; after - before > 1; ++step) {
    const uint64_t span = after - before - 1;
    if (span <= fits) {
      // The rest of the range in one read, then a bisection in memory.
      if (!read_block(k, before + 1, span, block)) return false;
      uint64_t lo = before + 1, hi = after;
      while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (field(k, *block, mid, 0, wordBits_) < key)
          lo = mid + 1;
        else
          hi = mid;
      }
      if (lo == after || field(k, *block, lo, 0, wordBits_) != key) return false;
      *entry = lo;
      return true;
    }
    uint64_t pivot = before + (after - before) / 2;
    if (step < kInterpolationSteps && key >= beforeKey && key <= afterKey) {
      // Places the pivot in proportion to the key. With bounds 0 and 1000, span 100 and key 250,
      // 25000 / 1001 gives 24, so the pivot is before + 25. If the product overflows, the midpoint
      // is kept.
      const uint64_t divisor = afterKey + 1 - beforeKey;
      uint64_t product;
      if (!__builtin_mul_overflow(key - beforeKey, span, &product)) {
        const uint64_t p = before + 1 + (divisor == 0 ? 0 : product / divisor);
        if (p - before - 1 < span) pivot = p;  // strictly inside
      }
    }
    if (!read_block(k, pivot, 1, block)) return false;
    const uint64_t mid = field(k, *block, pivot, 0, wordBits_);
    if (mid < key) {
      before = pivot;
      beforeKey = mid;
    } else if (mid > key) {
      after = pivot;
      afterKey = mid;
    } else {
      *entry = pivot;
      return true;
    }
  }
  return false;
}

void LookUpScore::ResumeScore(const uint32_t* histBegin, const uint32_t* histEnd,
                              uint8_t orderMinus2, NodeRange& range, float* backoffOut,
                              uint8_t& nextUse, ScoreReturn& ret, bool last, Pending* pending) {
  // The history runs from the newest earlier word to the oldest, so each step lengthens the n-gram
  // by one word on the left. The walk ends at the first missing entry or empty range.
  const int highest = order - 2;
  Block block;
  for (const uint32_t* h = histBegin;; ++h, ++orderMinus2, ++backoffOut) {
    if (h == histEnd || ret.independentLeft) return;
    const int k = orderMinus2;
    uint64_t e;
    if (k == highest) {
      // Only a probability lies here: the context of another word ends.
      ret.independentLeft = true;
      if (last && find(k, range, *h, &e, &block)) {
        *pending = Pending{probTable_[k], static_cast<uint32_t>(field(k, block, e, wordBits_, 16))};
        ret.ngramLength = static_cast<uint8_t>(order);
      }
      return;
    }
    if (!find(k, range, *h, &e, &block)) {
      ret.independentLeft = true;
      return;
    }
    ret.extendLeft = e;
    // The pointers of two neighbouring entries bound the n-grams that extend this one.
    range.begin = field(k, block, e, wordBits_ + 32, extBits_[k]);
    range.end = field(k, block, e + 1, wordBits_ + 32, extBits_[k]);
    clamp(range, k + 3);
    ret.independentLeft = range.begin == range.end;
    ret.ngramLength = static_cast<uint8_t>(k + 2);
    // Each longer match overwrites pending, so score_words needs only one table read, for the
    // longest match.
    if (last) {
      *pending =
          Pending{probTable_[k], static_cast<uint32_t>(field(k, block, e, wordBits_ + 16, 16))};
    } else {
      const uint32_t backoffIndex = static_cast<uint32_t>(field(k, block, e, wordBits_, 16));
      read_quant(backoffTable_[k], backoffIndex, *backoffOut);
      // nextUse becomes the length of the longest context found whose back-off is not negative
      // zero; only that many words are carried on.
      if (!negative_zero(*backoffOut)) nextUse = static_cast<uint8_t>(k + 2);
    }
  }
}

void LookUpScore::apply_score(short s, float lmscale, float wordpenalty, NgramPointToArc* list) {
  float lm = 0.0f;
  // s counts 256ths, as score_words writes it: -512 becomes -2 × 2.302585 = -4.60517 before
  // scaling. Values of 0 or more, or below -10000, leave lm at 0.
  if (s >= -10000 && s <= -1) lm = static_cast<float>(s) * 2.302585f * 0.00390625f;
  lm *= lmscale;
  for (NgramPointToArc* p = list; p != nullptr; p = p->next) {
    LatticeVelmArc<OtherInfo>* arc = p->arc;
    // Arcs with word id 0 get no word penalty.
    arc->fLmScore = arc->nWordId != 0 ? lm + wordpenalty : lm;
    arc->fScore = arc->fAcScore + arc->fLmScore;
  }
}

int LookUpScore::batch_failed(int ret) {
  LOG(ERROR) << "LookUpScore::UpdateNgramScoreToNewArc | lookup score failed" << error_ret(ret);
  return ret;
}

int LookUpScore::LMNgramProb(const int* words, short* score) {
  *score = 0;
  int n = 0;
  // words must have order entries, oldest first, with -1 filling the unused end: for order 3, {7,
  // 9, -1} is a bigram.
  for (int i = order - 1; i >= 0; --i) {
    if (words[i] != -1) {
      n = i + 1;
      break;
    }
  }
  if (n == 0) return 0;
  if (lmRes == nullptr) return rescore_err::kNotInit;
  State state;
  state.length = 0;
  bool complete = false;
  int from = 0;
  if (contextCache_ != nullptr && n >= 2) {
    // The context of the last word, as an earlier n-gram of the batch left it.
    ContextKey key;
    // The length belongs in the key because score_words treats the first word differently once n
    // reaches 3.
    key.n = n;
    for (int i = 0; i + 1 < n; ++i) key.words[i] = words[i];
    auto it = contextCache_->find(key);
    if (it != contextCache_->end()) {
      state = it->second;
    } else {
      const int ret = score_words(words, 0, n - 1, n, &state, score, &complete);
      // complete here means a context word lies outside the word map: the score of 0 is final and
      // no state is cached.
      if (ret != 0 || complete) return ret;
      contextCache_->emplace(key, state);
    }
    from = n - 1;
  }
  return score_words(words, from, n, n, &state, score, &complete);
}

int LookUpScore::score_words(const int* words, int begin, int end, int n, State* statePtr,
                             short* score, bool* complete) {
  // The state passed in must describe the words before begin. If complete stays false on a return
  // of 0, the state has advanced to end and the score is still open.
  const LMResParser& lm = *lmRes;
  State& state = *statePtr;
  for (int i = begin; i < end; ++i) {
    const int w = words[i];
    if (w < 0 || static_cast<uint32_t>(w) >= lm.nWordMapSize) {
      if (lm.nWordMapSize == 0) {
        if (!noMapLogged_)
          LOG(WARNING) << "LookUpScore::LMNgramProb | the LM has no word map, every n-gram "
                          "scores 0";
        noMapLogged_ = true;
      } else {
        LOG(WARNING) << "LookUpScore::LMNgramProb | wordID greater than wordSyms_count err, "
                        "wordID = "
                     << w << ", wordSyms_count = " << lm.nWordMapSize;
      }
      *score = 0;
      *complete = true;
      return 0;
    }
    const uint32_t id = lm.pWordMap[w];
    if (id == 0) {
      LOG(ERROR) << "LookUpScore::LMNgramProb | the word in wordSyms can not find in ngram "
                    "file, wordID = "
                 << w << error_ret(rescore_err::kResInvalid);
      return rescore_err::kResInvalid;
    }
    // Tested after the word map, so an n-gram whose first word is unmapped scores 0 even while no
    // file is open.
    if (fd_ < 0) {
      LOG(ERROR) << "LMNgramProb::LM file open faild!"
                 << " Error ret = " << rescore_err::kNotInit;
      return rescore_err::kNotInit;
    }
    if (id >= lm.counts[0]) {
      LOG(ERROR) << "LookUpScore::FullScore | new_wordID in unigram should be smaller than "
                    "unigram count, new_wordID = "
                 << id << error_ret(rescore_err::kResInvalid);
      return rescore_err::kResInvalid;
    }
    if (i == 0 && n >= 3) {
      // Neither the probability nor the back-off of the oldest word of a
      // longer n-gram reaches the score: it is context only. (A word without
      // a back-off starts no longer n-gram, so searching with it finds none.)
      state.words[0] = id;
      state.backoff[0] = 0.0f;
      state.length = 1;
      continue;
    }
    uint8_t rec[32];
    // Two neighbouring 16-byte records come in one read: this word's probability, back-off and
    // first bigram position, and the next record's position, where its bigrams end.
    if (!read_at(unigramBase_ + 16 * static_cast<int64_t>(id), rec, 32)) {
      LOG(ERROR) << "LookUpScore::LMNgramProb | unigram record of new_wordID = " << id
                 << " cannot be read" << error_ret(rescore_err::kResInvalid);
      return rescore_err::kResInvalid;
    }
    const bool last = i == n - 1;
    ScoreReturn ret;
    ret.prob = ret.rest = float_le(rec);
    ret.ngramLength = 1;
    ret.extendLeft = 0;
    NodeRange range{u64_le(rec + 8), u64_le(rec + 24)};
    clamp(range, 2);
    ret.independentLeft = range.begin == range.end;
    State out;
    out.words[0] = id;
    for (float& b : out.backoff) b = 0.0f;
    out.backoff[0] = float_le(rec + 4);
    uint8_t nextUse = negative_zero(out.backoff[0]) ? 0 : 1;
    Pending pending{-1, 0};
    if (state.length > 0)
      ResumeScore(state.words, state.words + state.length, 0, range, out.backoff + 1, nextUse, ret,
                  last, &pending);
    if (last) {
      if (pending.table >= 0 && read_quant(pending.table, pending.index, ret.prob))
        ret.rest = ret.prob;
      // backoff[j] belongs to the context of j + 1 words, so those longer than the matched one are
      // added. With two context words and only the unigram found, -1.5 - 0.25 - 0.5 = -2.25, which
      // is stored as -576.
      for (int j = ret.ngramLength - 1; j < state.length; ++j) ret.prob += state.backoff[j];
      *score = sp::trunc_sat<int16_t>(static_cast<double>(ret.prob) * 256.0);
      *complete = true;
      return 0;
    }
    // The context is kept newest word first, so earlier words move up by one. out is separate
    // because ResumeScore still reads the old state while filling in the new back-offs.
    for (int j = 1; j < nextUse; ++j) out.words[j] = state.words[j - 1];
    out.length = nextUse;
    state = out;
  }
  return 0;
}

}  // namespace VELM_OXA
