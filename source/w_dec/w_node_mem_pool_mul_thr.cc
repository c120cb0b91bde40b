/*
 * Hands out node records by node id. An open-addressing hash table maps an active id to a slot, a
 * ring queues the free slots, and the records sit in chunks that are added on demand and do not
 * move, so node pointers stay valid until the node is recycled or the pool cleared. Callers look
 * an id up with find before asking for a new node, because insertion does not check for
 * duplicates.
 */
#include "w_node_mem_pool_mul_thr.h"

#include <cstring>
#include <memory>
#include <new>

#include "log/logging.h"

namespace VELM_OXA {

namespace {

const uint32_t kInitTableBits = 14;  // twice the first chunk

}  // namespace

WNodeMemPoolMulThr::WNodeMemPoolMulThr()
    : nInitCount(kInitCount),
      nShift(kShift),
      nCapacity(static_cast<int32_t>(kInitCount)),
      pChunk(),
      nChunkStart(),
      bExhausted(0),
      ring_(nullptr),
      ringHead_(0),
      freeCount_(0),
      table_(nullptr),
      tableBits_(kInitTableBits),
      used_(0) {
  // Held by smart pointers until the last allocation has succeeded, since the destructor does not
  // run when a constructor throws.
  std::unique_ptr<uint16_t[]> ring(new uint16_t[kMaxCapacity]);
  std::unique_ptr<Entry[]> table(new Entry[size_t{1} << kInitTableBits]);
  pChunk[0] = new tagNode[kInitCount];
  ring_ = ring.release();
  table_ = table.release();
  std::memset(static_cast<void*>(table_), 0xFF, sizeof(Entry) << tableBits_);
  nChunkStart[1] = static_cast<int32_t>(kInitCount);
  nChunkStart[2] = nChunkStart[3] = static_cast<int32_t>(2 * kInitCount);
  for (uint32_t s = 0; s < kInitCount; ++s) ring_[s] = static_cast<uint16_t>(s);
  freeCount_ = kInitCount;
}

WNodeMemPoolMulThr::~WNodeMemPoolMulThr() {
  freeChunks();
  delete[] pChunk[0];
  delete[] ring_;
  delete[] table_;
}

void WNodeMemPoolMulThr::freeChunks() {
  // pChunk[3] is the same memory as pChunk[2], so it is cleared but not deleted.
  delete[] pChunk[1];
  delete[] pChunk[2];
  pChunk[1] = pChunk[2] = pChunk[3] = nullptr;
}

// Doubles the capacity, and is called only when no slot is free. The table is kept at least twice
// as large as the capacity: going from 8192 to 16384 slots takes it from 16384 to 32768 entries.
// If the chunk cannot be allocated after that, the larger table simply stays in use.
bool WNodeMemPoolMulThr::grow() {
  if (nCapacity >= kMaxCapacity) return false;
  const uint32_t add = static_cast<uint32_t>(nCapacity);  // 8192, then 16384
  try {
    if (tableBits_ < 31 && (size_t{1} << tableBits_) < 2 * (static_cast<size_t>(nCapacity) + add))
      growTable();
    tagNode* chunk = new tagNode[add];
    if (nCapacity == static_cast<int32_t>(kInitCount)) {
      pChunk[1] = chunk;
    } else {
      pChunk[2] = pChunk[3] = chunk;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The ring holds no entry now: the new slots go in in order.
  for (uint32_t s = 0; s < add; ++s)
    ring_[(ringHead_ + freeCount_ + s) % kMaxCapacity] = static_cast<uint16_t>(nCapacity + s);
  freeCount_ += add;
  nCapacity += static_cast<int32_t>(add);
  return true;
}

void WNodeMemPoolMulThr::growTable() {
  const uint32_t bits = tableBits_ + 1;
  // Allocated before the old table is touched, so a failure leaves the pool as it was.
  std::unique_ptr<Entry[]> bigger(new Entry[size_t{1} << bits]);
  Entry* old = table_;
  const size_t oldSize = size_t{1} << tableBits_;
  table_ = bigger.release();
  tableBits_ = bits;
  std::memset(static_cast<void*>(table_), 0xFF, sizeof(Entry) << tableBits_);
  used_ = 0;
  for (size_t i = 0; i < oldSize; ++i)
    if (old[i].id != kEmpty) insert(old[i].id, old[i].slot);
  delete[] old;
}

// The probe ends only at an empty entry, which the half-empty table guarantees.
void WNodeMemPoolMulThr::insert(uint32_t id, uint32_t slot) {
  const uint32_t mask = (1u << tableBits_) - 1;
  uint32_t i = home(id);
  while (table_[i].id != kEmpty) i = (i + 1) & mask;
  table_[i].id = id;
  table_[i].slot = slot;
  ++used_;
}

// Returns null from the first failed growth until Clear. The record's fields are not reset here;
// the caller must set them.
tagNode* WNodeMemPoolMulThr::NewWNode(size_t nodeId) {
  if (bExhausted) return nullptr;
  if (freeCount_ == 0 && !grow()) {
    bExhausted = 1;
    return nullptr;
  }
  const uint32_t slot = ring_[ringHead_];
  ringHead_ = (ringHead_ + 1) % kMaxCapacity;
  --freeCount_;
  insert(static_cast<uint32_t>(nodeId), slot);
  return record(slot);
}

tagNode* WNodeMemPoolMulThr::find(uint32_t nodeId) const {
  const uint32_t mask = (1u << tableBits_) - 1;
  for (uint32_t i = home(nodeId);; i = (i + 1) & mask) {
    const Entry& e = table_[i];
    if (e.id == nodeId) return record(e.slot);
    if (e.id == kEmpty) return nullptr;
  }
}

void WNodeMemPoolMulThr::recycleOffsetItem(size_t nodeId) {
  const uint32_t id = static_cast<uint32_t>(nodeId);
  const uint32_t mask = (1u << tableBits_) - 1;
  uint32_t i = home(id);
  while (table_[i].id != id) {
    if (table_[i].id == kEmpty) return;  // not active: nothing to give back
    i = (i + 1) & mask;
  }
  // The slot joins the end of the ring, behind all slots that are already free.
  ring_[(ringHead_ + freeCount_) % kMaxCapacity] = static_cast<uint16_t>(table_[i].slot);
  ++freeCount_;
  --used_;
  // Backward-shift deletion keeps every probe sequence unbroken.
  for (uint32_t j = (i + 1) & mask; table_[j].id != kEmpty; j = (j + 1) & mask) {
    const uint32_t k = home(table_[j].id);
    // An entry may fill the hole only if its home is not past it. With the hole at 2, an entry at
    // 4 with home 1 moves, while one with home 3 stays, as a search for it would never pass 2.
    if (((j - k) & mask) >= ((j - i) & mask)) {
      table_[i] = table_[j];
      i = j;
    }
  }
  table_[i].id = kEmpty;
}

// Makes every node pointer handed out before invalid. Added chunks are freed, but the table keeps
// its grown size.
void WNodeMemPoolMulThr::Clear() {
  if (used_ != 0) std::memset(static_cast<void*>(table_), 0xFF, sizeof(Entry) << tableBits_);
  used_ = 0;
  if (freeCount_ != static_cast<uint32_t>(nCapacity))
    LOG(WARNING) << "Warning: active node count: " << nCapacity
                 << ", is not equal to recycle count: " << freeCount_
                 << ", means node maynot be recycled.";
  freeChunks();
  nCapacity = static_cast<int32_t>(kInitCount);
  for (uint32_t s = 0; s < kInitCount; ++s) ring_[s] = static_cast<uint16_t>(s);
  ringHead_ = 0;
  freeCount_ = kInitCount;
  bExhausted = 0;
}

// The third chunk is twice as large and begins at slot 16384, so its sixth record is slot 16389. A
// pointer outside all chunks gives -1.
int32_t WNodeMemPoolMulThr::slot_of(const tagNode* node) const {
  for (int c = 0; c < 3; ++c) {
    const int32_t size =
        c == 2 ? 2 * static_cast<int32_t>(kInitCount) : static_cast<int32_t>(kInitCount);
    if (pChunk[c] != nullptr && node >= pChunk[c] && node < pChunk[c] + size)
      return nChunkStart[c] + static_cast<int32_t>(node - pChunk[c]);
  }
  return -1;
}

uint64_t WNodeMemPoolMulThr::bytes() const {
  return sizeof(tagNode) * static_cast<uint64_t>(nCapacity) + sizeof(uint16_t) * kMaxCapacity +
         (sizeof(Entry) << tableBits_);
}

}  // namespace VELM_OXA
