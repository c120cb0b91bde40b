// The two maps of the n-gram expansion, keyed by VELM_OXA::NgramStruct: the
// history map (a history of at most N - 1 words at an input node -> the state
// that stands for it) and the n-gram map (the n-gram of an expanded arc -> the
// arcs that carry its score). Both iterate in insertion order, so the arcs of
// a state, and with them every later tie-break, come out the same on every
// platform. Used by the expansion (lattice_expansion.cc), the n-gram lookup's
// batch update and their tests and benchmarks.
//
// Lookup and insertion are O(1) on average; iteration is over a vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ngram_struct.h"

namespace VELM_OXA {

// The key `k` extended by word `w` along an arc to node `to`: the word goes
// to slot k.length mod N, which becomes the length less one; the node is `to`.
inline NgramStruct extend_key(const NgramStruct& k, int32_t w, int32_t to) {
  NgramStruct out = k;
  const int n = k.capacity == 0 ? 1 : k.capacity;
  const int slot = k.length % n;
  out.words[slot] = w;
  out.length = static_cast<uint8_t>(slot + 1);
  out.node = to;
  return out;
}

// Equal length, equal first `length` words, equal node.
struct NgramEqual {
  bool operator()(const NgramStruct& a, const NgramStruct& b) const {
    if (a.length != b.length || a.node != b.node) return false;
    for (int i = 0; i < a.length && i < NgramStruct::kMaxWords; ++i)
      if (a.words[i] != b.words[i]) return false;
    return true;
  }
};

// Word i of a key as the hashes see it: -1 beyond its length (the slots of
// every key the expansion makes hold -1 there anyway).
inline uint64_t hashed_word(const NgramStruct& k, int i) {
  return static_cast<uint32_t>(i < k.length ? k.words[i] : -1);
}

inline uint64_t mix_word(uint64_t h, uint64_t w) { return (h ^ w) * 0x9E3779B97F4A7C15ull; }

// Hash of the first `words` word slots of `k` and its node.
inline size_t hash_key(const NgramStruct& k, int words) {
  uint64_t h = 0;
  for (int i = 0; i < words; ++i) h = mix_word(h, hashed_word(k, i));
  h = mix_word(h, static_cast<uint32_t>(k.node));
  return static_cast<size_t>(h ^ (h >> 29));
}

// Hash of the history map: the words of the first N - 1 slots and the node.
// (Only the maps' speed depends on the hashes: they iterate in insertion order.)
struct NgramHistoryHash {
  size_t operator()(const NgramStruct& k) const {
    return hash_key(k, (k.capacity < 2 ? 2 : (k.capacity > 4 ? 4 : k.capacity)) - 1);
  }
};

// Hash of the n-gram map: the words of all N slots and the node (n-grams of
// the same words at many nodes would otherwise share one bucket).
struct NgramHash {
  size_t operator()(const NgramStruct& k) const {
    return hash_key(k, k.capacity < 1 ? 1 : (k.capacity > 4 ? 4 : k.capacity));
  }
};

// A hash map that keeps its entries in the order they were inserted; entries
// are never removed. Iterating gives std::pair<NgramStruct, V> references.
template <class V, class Hash>
class NgramOrderedMap {
 public:
  typedef std::pair<NgramStruct, V> Entry;
  typedef typename std::vector<Entry>::const_iterator const_iterator;

  // The entry of `key`, or null.
  V* find(const NgramStruct& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  const V* find(const NgramStruct& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  // Inserts (key, value) unless the key is present; returns the entry's value
  // and whether it was inserted.
  std::pair<V*, bool> insert(const NgramStruct& key, const V& value) {
    auto found = index_.find(key);
    if (found != index_.end()) return {&entries_[found->second].second, false};
    auto ins = index_.emplace(key, entries_.size());
    try {
      entries_.emplace_back(key, value);
    } catch (...) {
      index_.erase(ins.first);
      throw;
    }
    return {&entries_.back().second, true};
  }

  size_t size() const { return entries_.size(); }
  const Entry& at(size_t i) const { return entries_[i]; }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  std::unordered_map<NgramStruct, size_t, Hash, NgramEqual> index_;
  std::vector<Entry> entries_;
};

typedef NgramOrderedMap<int32_t, NgramHistoryHash> NgramHistoryMap;
typedef NgramOrderedMap<NgramPointToArc*, NgramHash> NgramArcMap;

}  // namespace VELM_OXA
