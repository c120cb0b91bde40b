// VELM_OXA::OxaFlushImp: a session's result assembler. It feeds audio to the
// session's feature instance, decodes the frames read back, runs the
// end-of-segment flush and keeps the result texts of the six formats in
// buffers that the session hands out (OxaResultBuffer below). It also turns
// texts into what leaves the engine: the output encoding, the cipher framing,
// the post-processing input and the fixed punctuation and version texts.
//
// Threads: start, stop and the text helpers run on the caller's thread; the
// decoding operations (feed, flush, partial and intent results) on the
// session's worker, or the caller's thread without voice activity detection.
// Every buffer change happens under result_mutex().
#pragma once

#include <atomic>
#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cfg_oxa.h"
#include "dec/dec_result.h"
#include "dec/lat_def.h"
#include "dec/w_dec_api.h"
#include "fa/w_fa_api.h"
#include "rescore/w_rescore_api.h"
#include "thr/simple_mutex.h"
#include "util/aes_endec.h"
#include "util/fix_element_mem_pool.h"
#include "w_oxa/oxa_types.h"
#include "warp_lanes.h"

class WordSymsRes;
struct PhnPhoneID;
class TriphoneSymsBase;
class Vowel2PinyinTable;

namespace VELM_OXA {

class OxaResParser;
class AcSpeechNoiseBuilderCldnn;
class CInvwPostproc;

// One word of a grammar N-best hypothesis: a sentence mark or a slot word
// (the consecutive words that fill one grammar slot, merged).
struct DecWordInfo {
  static const int kTextSize = 256;
  int32_t type = 0;                // 1 sentence start, 2 sentence end, -1 slot word
  char text[kTextSize] = {};       // NUL-terminated, at most 255 bytes
  const char* slotName = nullptr;  // the grammar's slot name (not owned); null for the marks
  DecWordInfo* pNext = nullptr;    // next alternative text of the same slot word
  std::vector<int> wordIds;        // decoder word ids merged into the slot word
};

// One grammar N-best hypothesis; `words` points at `wordCount` records.
struct DecRltInfo {
  uint8_t flag = 1;  // grammar flag; the final pass copies the decoder result's
  int32_t wordCount = 0;
  int32_t score = 0;  // integer score
  float acScore = 0.0f;
  DecWordInfo* words = nullptr;
};

// One slot word of a sentence being assembled.
struct OneWordInfo {
  std::string text;
  const char* slotName = nullptr;
  int32_t acScore = 0;  // 1/256 units; summed over merged words
  int32_t wordId = 0;   // -1 once merged
  std::vector<int> wordIds;
};

// One partial path of the sentence N-best search.
struct NodeInfoForNBest {
  float fScore;
  float fPriority;
  uint32_t nSerial;
  const LatticeVelmArc<int>* pArc;
  const NodeInfoForNBest* pPrev;
};

// Texts of one result format. Guarded by the assembler's result mutex.
// Texts are malloc'ed; the buffer frees what it holds. A text taken by the
// session (it empties both vectors) is the session's from then on.
struct OxaResultBuffer {
  std::vector<char*> texts;
  std::vector<int32_t> indexes;  // serial of each text
  int32_t seq = -1;              // serial of the newest final text, -1 before the first
  bool handed_out = false;       // set by the session; the next store drops old texts

  // Appends a text (ownership passes to the buffer); first drops the texts
  // kept since the buffer was marked handed out. When memory runs out the
  // text is freed and the exception passes on.
  void store(char* text, int32_t index) {
    if (handed_out) {
      free_texts();
      handed_out = false;
    }
    try {
      // Room grows by doubling, so a stream of partial texts does not copy
      // the lists at every store.
      if (texts.size() == texts.capacity()) texts.reserve(2 * texts.size() + 8);
      if (indexes.size() == indexes.capacity()) indexes.reserve(2 * indexes.size() + 8);
    } catch (...) {
      std::free(text);
      throw;
    }
    texts.push_back(text);
    indexes.push_back(index);
  }
  void free_texts() {
    for (char* t : texts) std::free(t);
    texts.clear();
    indexes.clear();
  }
  OxaResultBuffer() = default;
  ~OxaResultBuffer() { free_texts(); }
  OxaResultBuffer(const OxaResultBuffer&) = delete;
  OxaResultBuffer& operator=(const OxaResultBuffer&) = delete;
};

class OxaFlushImp {
 public:
  static const int kKeySize = 260;
  static const int kFormatCount = 6;
  // Format ids: the index of each buffer.
  enum Format { kHtk = 0, kReadable = 1, kPgs = 2, kPlain = 3, kVad = 4, kIntent = 5 };
  // Sentence position of a punctuation element: kSentenceEnd ends a
  // sentence, every other value lies inside one.
  enum SentPos { kSentenceInside = 1, kSentenceEnd = 2 };
  static const int kBlankOutput = 15003;  // blank output of the acoustic model
  static const int kEvidenceIds = 128;    // best outputs kept per evidence frame
  static const int kMaxScoreDim = 15128;  // scores of one frame the evidence can take

  // Any instance may be null. Begin frame -1, counters 0.
  OxaFlushImp(void* vad, void* fea, DecInst* dec, void* rescore, void* fa, void* pp,
              CFG_OXA* config, OxaResParser* resolver);
  ~OxaFlushImp();

  // Binds the configuration and language for an utterance cycle and resets
  // the buffers. 0; 10008 when the wake/intent classifier is on and no
  // "MLP_WAKEUP" resource is held; the classifier's code when it refuses its
  // model or width; 10014 when the acoustic model's output cannot feed the
  // classifier or the decoder, or for a negative evidence step with pinyin.
  int start(CFG_OXA* config, OXA_LANGUAGE_TYPE language);
  // Frees every result text, clears the language and the per-utterance
  // state. Returns 0.
  int stop();
  void setLanguageType(OXA_LANGUAGE_TYPE language) { language_ = language; }
  // Feeds audio to the features and decodes what comes back; adds `bytes`
  // to the byte counter. 0 or the first failing module's code.
  int wOxaWriteNoVad(const char* pcm, int bytes);
  // Ends a segment: drains the features into the decoder and the
  // classifier; unless `noFinal` also runs the final pass. 0 or the first
  // failing step's code.
  int flush(bool noFinal);
  // The final pass: the decoder's result and lattice, rescoring or the
  // grammar N-best, the result texts, then the decoder and rescoring reset.
  // With warp lanes, each started lane's decoder runs its final pass too, and
  // the texts come from the lane whose result wins (WarpLanes::choose); every
  // lane's decoder is reset with the session's. 0 or the first failing
  // step's code (10008 without a word table); a lane's failure is logged and
  // leaves the lane out, and is never the call's code.
  int dec_flush();
  // Whether the final result is refused: it has words, a measured "cf", and
  // that cf is below woxa_param_reject_threshold, or its sc + cf / 2 below
  // the threshold woxa_param_reject_score and woxa_param_reject_noise_drop
  // give at the utterance's level spread (rejection::noisy_threshold; either
  // 0: that test off). Logs the refusal at INFO with the scores, never the
  // text.
  bool rejected(const DecResult& result) const;
  // The session's warp lanes (null or empty: none). Read by the decoding
  // operations; the session changes the list only while it is stopped.
  void set_lanes(WarpLanes* lanes) { lanes_ = lanes; }
  // Resets the session's feature instance and every started lane's, between
  // utterances.
  void reset_features();
  // The lane whose result the last final pass took, -1 for the session's
  // own decoder.
  int chosen_lane() const { return chosenLane_; }
  // Keeps the `k` best of the first `n` scores of `frame` in `out`: k
  // indices, best first (ties: lower index first), then their k scores.
  // With n of kMaxScoreDim or more nothing is written. Returns 1 when
  // written, 0 otherwise.
  int get_Fa_fea(const void* frame, int n, short* out, int k);

  // Builds the htk, readable, plain and vad texts of `count` hypotheses
  // (best first) and stores them. The texts, and the word counts that
  // decide whether there is one, leave out pause words
  // (result_roles::is_pause) and see an end mark after a last word that
  // lacks one. The code of the first text that could not be made, or 10008
  // when pinyin output lacks its resources. R: DecResult, DecRltInfo or
  // wRecResult.
  template <class R>
  int packRecResultInSadBuffer(R* results, int count);
  // Text builders; *out (preset null by the caller) receives the final
  // buffer, or stays null when no text is made.
  template <class R>
  int wGetRecResultFormat_vad(char** out, const R* results) const;
  template <class R>
  int wGetRecResultFormat_htk(char** out, const R* results, int count) const;
  template <class R>
  int wGetRecResultFormat_plain(char** out, const R* results, int count) const;
  template <class R>
  int wGetRecResultFormat_readable(char** out, const R* results, int count) const;

  // Grammar hypotheses from the decoder's grammar lattice (a
  // LatticeVelm<int>*): on 0, `rslts` points at `count` hypotheses, valid
  // until the next call. 10001, 10014 or 10015 otherwise.
  int get_fsa_nbest_rlt(void* lattice, int score, int& count, DecRltInfo*& rslts);
  int get_fsa_sentence_onebest(void* lattice, std::vector<std::vector<OneWordInfo>>& sentences);
  int get_fsa_sentence_nbest(void* lattice, int score, int& count,
                             std::vector<std::vector<OneWordInfo>>& sentences);
  // Slot texts are keyed on the pair (acoustic score, slot index).
  typedef boost::unordered_map<std::pair<int32_t, int32_t>, int> SlotMap;
  typedef boost::unordered_set<std::string> TextSet;
  int result_merge_slot(std::vector<std::vector<OneWordInfo>>& sentences,
                        std::vector<SlotMap>& slotMaps, void* lattice,
                        std::vector<std::vector<TextSet>>& slotTexts);
  // Adds to each slot word the texts of other paths through its slot with
  // the same acoustic score: the walks of collect_slot_texts keyed through
  // the sentence's slot map. Returns 0.
  int get_fsa_word_nbest(void* lattice, SlotMap& slotMap, std::vector<TextSet>& slotTexts);
  // Walks from one slot entry arc through its slot and notes the text and
  // score where each path leaves it. 0, or 10015 for a slot index outside
  // 0 to 1023 (nothing noted).
  int search_nbest_word(const LatticeVelm<int>* lattice, const LatticeVelmArc<int>* entry);
  // The walks from every slot entry arc reachable from node 0.
  void collect_slot_texts(const LatticeVelm<int>* lattice);
  void apply_slot_texts(SlotMap& slotMap, std::vector<TextSet>& slotTexts) const;
  // Appends `b` to `a` by the slot joining rule (a blank only between two
  // texts that both start with an ASCII byte other than a digit), cut to
  // 255 bytes at a character boundary.
  void join_slot_text(std::string& a, const std::string& b) const;
  // Cuts `text` to at most 255 bytes at a character boundary of the
  // engine's encoding (GBK for language 0, else UTF-8).
  void cut_text(std::string& text) const;
  // Pinyin and word ends of a word-id list (sentence marks at both ends):
  // from the lexicon, or from forced alignment over the evidence when a
  // word has two distinct pronunciations or alignment is forced. 0, or
  // 19001 when alignment fails.
  int wGetFAResult_readable(const int* ids, int count, std::string& pinyin,
                            std::vector<int>& bounds) const;
  // Distinct pronunciations of a word (two that differ only by silence
  // phones count as one); `which` is the pronunciation to write, 1 or 2.
  int splitePhnWithSil(const PhnPhoneID* pron, int& which) const;
  // Per word 1 .. n-2 of a hypothesis: its pinyin and its end value (either
  // list may be empty).
  template <class R>
  void pinyin_of(const R& hyp, std::vector<std::string>& pinyin, std::vector<int>& bounds) const;
  // A word's end as the readable text prints it: in 10 ms frames of the
  // session's audio (the feature instance's lead-in left out, 0 at the
  // least), from the segment start.
  int boundary_frame(int end) const;
  // The word table of the last final pass (null before).
  const WordSymsRes* word_syms() const { return wordSyms; }
  // Records of the alternative texts held by the N-best pool.
  uint64_t word_info_blocks() const { return wordInfoPool.block_count(); }
  // Clears the per-utterance counters and flags (the session's start).
  void reset_utterance();

  // Result buffers by format id (Format). The reader locks result_mutex().
  OxaResultBuffer* buffer(int format) { return &buffers_[format]; }
  fast_mutex* result_mutex() { return &rsltMutex; }
  // Encrypts under the output key (AES-128-ECB, PKCS#7, length-prefixed):
  // 0 with the framed buffer (the caller frees it), or the cipher's code.
  // Calls from several threads are serialised.
  int encrypt(const char* data, int length, char** out, int* outLength) const;
  // Appends a text (malloc'ed; the buffer owns it) under the result mutex.
  // A final text (htk, readable, plain, vad) gets the buffer's next serial;
  // partial and intent texts the buffer's current one, which stays -1.
  void store_result(int format, char* text);

  // True when the first maximum of the first `n` scores of `frame` (int16)
  // lies at `blankId` (index 0 when n < 1).
  static bool isBlankFea(const void* frame, int n, int blankId);

  // Partial result from the decoder's current best path.
  void wGetRecResultFormat_pgs();
  // Partial result from a given (final) result: processPGSRslt's code.
  int wFlushPGSRslt(const DecResult& result);
  // Builds the partial text and stores it when it is longer than the last
  // one; 0, or the cipher's code (nothing stored then), 18007 when memory
  // runs out for the text.
  int processPGSRslt(const DecResult& result);
  // Stores "intent_result: <class>" for the last recognised class, in the
  // clear whatever the encryption switch says.
  void wGetRecResultFormat_intent();
  // The class the wake/intent classifier recognised last (0: none).
  int32_t rec_class() const { return recClass; }
  void set_rec_class(int32_t recognised) { recClass = recognised; }

  // A text as it leaves the engine: converted, then a malloc'ed copy or the
  // cipher's framed buffer (length-prefixed AES-128-ECB). 0, or the cipher's
  // code with *out null. The caller frees *out.
  int getFinalRsltBuffer(const char* text, char** out) const;
  // getFinalRsltBuffer for a non-empty text (its code); an empty one leaves
  // *out alone (0).
  int postprocessResult(std::string& text, char** out) const;
  // The text in the output encoding: GBK to UTF-8 for language 0 and
  // exactly "utf-8", UTF-8 to GBK for the others and exactly "gbk". 0.
  int trans_code_type(const char* text, std::string& out) const;
  // Hands the sentence to post-processing as a confusion-network text and
  // returns its output, trimmed. The code of ppProcess, or 10014 (output
  // empty) for a language it cannot walk or a text ending inside a
  // character.
  int processPlainResult(std::string& text, std::string& out, bool doPostproc) const;
  // The readable punctuation element: a comma inside a sentence, a full
  // stop at its end; empty for a language type above 12.
  std::string getPuncJsonStr(int position) const;
  // Replaces `output` with the engine version in `format` when the
  // recognised text is the version phrase.
  void trans2EngineVersion(std::string& recognised, std::string& output, const char* format) const;

  // State set by start, for the decoding operations.
  int evidence_capacity() const { return faFrameCap; }
  int evidence_step() const { return faStep; }
  const FAFea* evidence() const { return faFea.get(); }
  const AcSpeechNoiseBuilderCldnn* wake_builder() const { return wakeBuilder; }
  int dialect_count() const { return nDialects; }
  bool mandarin() const { return bMandarin; }
  // What the readable text reports as "ismandarin": the dialect decision of
  // a Chinese (language type 0) session; false for every other language.
  bool mandarin_text() const { return language_ == 0 && bMandarin; }
  OXA_LANGUAGE_TYPE language() const { return language_; }

  // Output key of the result cipher (at most 259 characters, terminated).
  char szOutputKey[kKeySize];

  // Per-utterance state. With voice activity detection only the worker
  // thread touches it between the start and the stop's wait.
  int32_t nLastPgsLen;  // converted length of the last stored partial
  // processPGSRslt's texts, kept so that partial results allocate nothing
  // once grown (only a text that is stored is copied).
  std::string pgsText_;
  std::string pgsConverted_;
  int64_t nBytes;  // audio bytes fed since the last final flush
  bool bLastBlock;
  // Raised by the stop on the caller's thread while the worker may be in a
  // flush that reads it.
  std::atomic<bool> bStopping;
  int32_t nBeginFrame;
  int32_t nStartFrame;
  int32_t nEndFrame;
  // The confidence of the final result the texts are made of (the readable
  // text's "cf"), -1 when not measured; set by dec_flush.
  int32_t resultCf_ = -1;
  bool bEndSeen;
  // The 10 ms frames of quiet the feature instance fed before the audio
  // (wfea_param_edge_pad), read at the decoder's first frame of the
  // utterance: the word ends the texts report leave them out.
  int32_t nLeadInFrames = 0;

  void* feaInst;

 private:
  OxaFlushImp(const OxaFlushImp&) = delete;
  OxaFlushImp& operator=(const OxaFlushImp&) = delete;

  // The wake/intent classifier's share of start: 0, 10008, 10014 or the
  // classifier's code.
  int start_wake();
  // Reads a decoder parameter as a decimal integer; `fallback` without a
  // decoder or when the read fails.
  int dec_param(const char* name, int fallback) const;
  // Reads a feature parameter as an integer; 0 when it cannot be read.
  long fea_param(const char* name) const;
  void reset_buffers();
  // Drops the texts of a buffer that the session has taken (under the lock).
  void drop_taken(int format);
  // One score frame into the decoder: evidence, decoding, vote, partial.
  void frame_step(const short* scores, int& ret);
  // Alignment evidence of a frame decoded after `decoded` frames.
  void record_evidence(const short* scores, int decoded);
  // Reads and decodes feature frames until none is left; the classifier
  // runs over every read's intent frames.
  int decode_frames(int ret);
  // The wake/intent classifier over one read of intent frames, and its
  // drain at the end of a segment.
  void classify_intents();
  void drain_classifier();
  // The four windows last read, to the decision; `lastWindow` marks the
  // fourth as the stream's last. True when a class was recognised (stored).
  bool judge_windows(bool lastWindow);
  // Stores a recognised class; true when `c` is one.
  bool take_class(int c);
  // Whether post-processing runs for the engine (the session holds an instance).
  bool pp_running() const { return ppInst_ != nullptr; }
  // get_fsa_nbest_rlt without its log line.
  int build_nbest(void* lattice, int score, int& count, DecRltInfo*& rslts);
  // Fetches the pinyin resources when pinyin output is on: 0 or 10008.
  int fetch_pinyin_res();
  template <class R>
  std::string inner_words(const R& hyp) const;
  // Text through ppProcess; empty when nothing comes back.
  std::string pp_text(const char* text, bool last) const;
  // Stores a built text when it is not empty (ownership passes on).
  void store_if_text(int format, char* text);
  // Encrypted or copied `length` bytes of `text`, NUL-terminated; 0, or the
  // cipher's code with *out null.
  int seal_text(const char* text, size_t length, char** out) const;

  void* vadInst_;
  DecInst* decInst_;
  void* rescoreInst_;
  void* faInst_;
  void* ppInst_;
  CFG_OXA* cfg_;
  OxaResParser* resolver_;
  OXA_LANGUAGE_TYPE language_;
  fast_mutex rsltMutex;
  mutable AESENDEC aesEndec;
  mutable std::mutex cipherMutex_;
  OxaResultBuffer buffers_[kFormatCount];

  // Decoder parameters read by start.
  int32_t nFrameSplit = 1;
  int32_t nDimSplitStep = 0;
  int32_t nDialects = 0;
  bool bMandarin = true;
  std::vector<bool> dialectVotes;

  // Alignment evidence, made at the first start with pinyin output and kept.
  std::vector<int16_t> faFrames;  // faFrameCap x 256 values
  std::unique_ptr<FAFea> faFea;
  std::vector<int16_t> faScratch;  // one frame's scores
  int32_t faFrameCap = 0;
  int32_t faStep = 0;

  // Wake/intent classifier, made at the first start with it on and kept.
  AcSpeechNoiseBuilderCldnn* wakeBuilder = nullptr;
  CInvwPostproc* invwPost = nullptr;
  std::unique_ptr<uint8_t[]> wakePrevFrame;  // 256 bytes
  bool bWakePrev = false;
  float wakePost[60] = {};  // four windows of the classifier's width
  int32_t recClass = 0;

  // Warp lanes (owned by the session).
  WarpLanes* lanes_ = nullptr;
  int chosenLane_ = -1;

  // Final pass and grammar N-best.
  const WordSymsRes* wordSyms = nullptr;
  const TriphoneSymsBase* triphoneSyms = nullptr;
  const Vowel2PinyinTable* vowel2Pinyin = nullptr;
  FixElementMemPool<DecWordInfo> wordInfoPool{512, 1, 1};  // alternative texts
  std::vector<float> sentScores;  // score of each sentence of the last search
  std::vector<std::vector<DecWordInfo>> nbestWords;
  std::vector<DecRltInfo> nbestRslts;
  // Scratch of the sentence searches, kept between calls.
  std::unique_ptr<NodeInfoForNBest[]> nbestNodes;  // made at the first N-best search
  std::vector<uint16_t> inDegree;                  // 16-bit counters of the topological walks
  std::vector<float> nodeScore;
  std::vector<int> nodeFrom;
  std::vector<const LatticeVelmArc<int>*> nodeArc;
  std::vector<int32_t> nodeQueue;  // nodes in the order of a walk
  std::vector<const NodeInfoForNBest*> heap;
  std::unordered_set<int64_t> pendingKeys;
  std::vector<int> topIndex;  // evidence selection
  // Where an alternative walk left its slot: score, slot index, text (while
  // walking, `slot` holds the node reached).
  struct SlotCandidate {
    int32_t score;
    int32_t slot;
    std::string text;
  };
  std::vector<SlotCandidate> slotCandidates;
  std::vector<SlotCandidate> walkQueue;
  mutable int64_t textsCut = 0;  // slot texts cut to 255 bytes by the current search
};

}  // namespace VELM_OXA
