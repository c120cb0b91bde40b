// FlatIndex: a map from 64-bit keys to int32 values in one open-addressing
// table with linear probing, kept at most half full. clear() keeps the
// table, so a map reused call after call stops allocating once it has grown
// to the largest call's size. Find and insert are O(1) expected; clear is
// O(table size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VELM_OXA {

class FlatIndex {
 public:
  FlatIndex() : used_(0) {}

  // The value stored under `key`, inserting `absent` first when the key is
  // new. The reference stays valid until the next insert.
  int32_t& find_or_insert(uint64_t key, int32_t absent) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    size_t i = home(key);
    for (;;) {
      Slot& s = slots_[i];
      if (!s.used) {
        s.used = true;
        s.key = key;
        s.value = absent;
        ++used_;
        return s.value;
      }
      if (s.key == key) return s.value;
      i = (i + 1) & (slots_.size() - 1);
    }
  }
  // The value under `key`, or null.
  int32_t* find(uint64_t key) {
    if (used_ == 0) return nullptr;
    for (size_t i = home(key);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.key == key) return &s.value;
    }
  }
  void clear() {
    if (used_ == 0) return;
    for (Slot& s : slots_) s.used = false;
    used_ = 0;
  }
  size_t size() const { return used_; }

 private:
  struct Slot {
    uint64_t key;
    int32_t value;
    bool used;
  };

  size_t home(uint64_t key) const {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return static_cast<size_t>(key) & (slots_.size() - 1);
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{0, 0, false});
    used_ = 0;
    for (const Slot& s : old)
      if (s.used) find_or_insert(s.key, s.value);
  }

  std::vector<Slot> slots_;
  size_t used_;
};

}  // namespace VELM_OXA
