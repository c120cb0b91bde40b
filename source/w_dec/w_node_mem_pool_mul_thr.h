// WNodeMemPoolMulThr: the search's node records, handed out by network node
// id. Slots live in up to three chunks (8192, 8192 and 16384 records, so at
// most 32768 nodes are active); free slots wait in a first-in first-out
// ring, and an open-addressing table maps each active node id to its slot.
// New, recycle and look-up are O(1) expected and allocate nothing except
// when a chunk is added. One thread only (the decoder's).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dec_records.h"

namespace VELM_OXA {

class WNodeMemPoolMulThr {
 public:
  static const uint32_t kInitCount = 8192;
  static const uint32_t kShift = 13;
  static const int32_t kMaxCapacity = 32768;

  // The first chunk; free slots 0..8191 in order. Throws std::bad_alloc.
  WNodeMemPoolMulThr();
  ~WNodeMemPoolMulThr();

  // The record of a fresh slot registered for `nodeId` (which must not be
  // active), or null when 32768 nodes are active or a chunk could not be
  // made (then null until Clear). The caller fills the record.
  tagNode* NewWNode(size_t nodeId);
  // Gives the slot of an active id back (to the end of the free ring).
  void recycleOffsetItem(size_t nodeId);
  // Empties the id set and returns to one chunk with slots 0..8191 free in
  // order; warns when slots were missing from the free ring.
  void Clear();
  // The record of an active id, or null.
  tagNode* find(uint32_t nodeId) const;

  int32_t active() const { return static_cast<int32_t>(used_); }
  uint32_t free_count() const { return freeCount_; }
  // The slot number of a record handed out by this pool.
  int32_t slot_of(const tagNode* node) const;
  // Bytes held by the chunks, the ring and the table.
  uint64_t bytes() const;

  uint32_t nInitCount;
  uint32_t nShift;
  int32_t nCapacity;       // slots of all chunks: 8192, 16384 or 32768
  tagNode* pChunk[4];      // indices 2 and 3 share the 16384-record chunk
  int32_t nChunkStart[4];  // first slot of each chunk index
  int32_t bExhausted;      // growth failed: nothing more until Clear

 private:
  WNodeMemPoolMulThr(const WNodeMemPoolMulThr&) = delete;
  WNodeMemPoolMulThr& operator=(const WNodeMemPoolMulThr&) = delete;

  struct Entry {
    uint32_t id;  // kEmpty when unused
    uint32_t slot;
  };
  static const uint32_t kEmpty = 0xFFFFFFFFu;

  tagNode* record(uint32_t slot) const {
    const uint32_t c = slot >> kShift;
    return pChunk[c] + (slot - static_cast<uint32_t>(nChunkStart[c]));
  }
  uint32_t home(uint32_t id) const { return (id * 0x9E3779B1u) >> (32 - tableBits_); }
  bool grow();
  void growTable();
  void insert(uint32_t id, uint32_t slot);
  void freeChunks();

  uint16_t* ring_;  // kMaxCapacity entries
  uint32_t ringHead_;
  uint32_t freeCount_;
  Entry* table_;  // 1 << tableBits_ entries, at most half used
  uint32_t tableBits_;
  uint32_t used_;
};

}  // namespace VELM_OXA
