// The number grammar resource ("PPROC_NUMBER"): word dictionaries and one
// grammar network, read in place from the bytes of the resource file. The
// number engine loads it once with nlp_res::res_create and every matcher
// (postproc/nlp_imp.h) of every session reads it without locks afterwards.
//
// The load checks every head field, count, offset and size against the
// buffer: a truncated or hostile file is refused with -1 and an ERROR line,
// never read out of bounds. What the load accepts, the matcher can walk:
// state records, arc targets, label tables and label names are verified
// here; dictionary nodes, maps and values are checked at every lookup
// (nlp_hashmap.h). The buffer must outlive the object.
//
// Cost: one walk over the net core body, O(records + arcs) plus a check of
// the epsilon arcs for cycles; nothing else is copied out of the buffer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// One dictionary of the pool: its data (head, trie, maps, values, names).
struct NlpDictView {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

// The dictionaries the matcher searches, in order: the container's D
// dictionaries, then the grammar network's own (chunk 5).
struct tagDictPool {
  std::vector<NlpDictView> dicts;
};

// One state record of the net core body, as the load walk found it.
struct NlpStateRecord {
  uint32_t offset = 0;     // of the record in the body
  uint32_t first_arc = 0;  // index of its first arc among all arcs of the body
  uint32_t fillers = 0;
  uint32_t epsilons = 0;
  uint32_t labels = 0;
  int32_t state_id = 0;
};

// Views of the grammar network (everything points into the loaded buffer).
struct tagGrammar {
  uint8_t core_head[152] = {};       // copy of the net core head
  uint8_t label_dict_head[16] = {};  // copy of the label dictionary head
  const uint8_t* body = nullptr;     // state records
  uint32_t body_size = 0;
  int32_t state_count = 0;    // state ids run below it
  uint32_t final_record = 0;  // index in `records` of the final state
  int32_t final_state_id = 0;
  const uint8_t* label_cells = nullptr;  // K cells: name offset, id
  int32_t label_count = 0;
  const uint8_t* label_strings = nullptr;  // string area of chunk 3
  uint32_t label_strings_size = 0;         // bytes from the string area to chunk 3's end
  const uint8_t* chunk[7] = {};            // data of chunk type t at chunk[t] (1..6)
  int32_t chunk_size[7] = {};
  uint32_t tail_value = 0;  // low 32 bits of the container's last head field

  std::vector<NlpStateRecord> records;  // in body order; record 0 is the start state
  std::vector<uint32_t> arc_target;     // per arc of the body: the target's record index

  // The 36-byte arc k of a record (fillers, then epsilons, then labels); its
  // target is records[arc_target[r.first_arc + k]].
  const uint8_t* record_arc(const NlpStateRecord& r, uint32_t k) const {
    return body + r.offset + 16 + 36 * static_cast<size_t>(k);
  }
};

class nlp_res {
 public:
  nlp_res();
  ~nlp_res();

  // 0 when `buffer` holds a sound resource of `size` bytes and the views are
  // ready, -1 otherwise (logged). A failed load leaves nothing loaded.
  int res_create(const void* buffer, size_t size);
  bool loaded() const { return loaded_; }

  const tagGrammar& grammar() const { return grammar_; }
  const tagDictPool& pool() const { return pool_; }

  // True the first time it is asked, of all the matchers that read the
  // grammar: a grammar's overflow of ranked readings is logged once.
  bool first_overflow() const { return !overflow_logged_.exchange(true); }

  // 0 when `buffer` is not null and its type name equals `type`, else -1 (logged).
  static int Check_res_type(const void* buffer, size_t size, const char* type);
  // Fills the pool and the grammar record from a whole container: 0 or -1.
  static int Resolve_gram_resouce(const uint8_t* buffer, size_t size, tagDictPool* pool,
                                  tagGrammar* grammar);
  // The grammar network at `network` with `available` bytes up to the end of
  // the buffer: 0, or the reason of a refusal: 1 truncated chunk list, 2 a
  // chunk type outside 1 to 6, 3 a net core or label dictionary that does not
  // check out (epsilon cycles included), 4 no chunk 5, 5 no chunk 1, 2 or 3.
  static int Grammar_Init(const uint8_t* network, size_t available, tagGrammar* grammar);

  // Reasons of Grammar_Init.
  static constexpr int kTruncatedChunks = 1;
  static constexpr int kBadChunkType = 2;
  static constexpr int kBadNetwork = 3;
  static constexpr int kNoDictChunk = 4;
  static constexpr int kMissingChunk = 5;

 private:
  nlp_res(const nlp_res&) = delete;
  nlp_res& operator=(const nlp_res&) = delete;

  tagGrammar grammar_;
  tagDictPool pool_;
  bool loaded_ = false;
  mutable std::atomic<bool> overflow_logged_{false};
};
