// The n-gram records of the lattice expansion that the n-gram lookup scores:
// VELM_OXA::NgramStruct (up to four word ids, oldest first, -1 for an empty
// slot, and the lattice node the last word leads to) and the list of arcs of
// the expanded lattice that carry one n-gram's score, VELM_OXA::NgramPointToArc
// (elements of a fixed-element pool, 16 bytes, never freed one by one).
#pragma once

#include <cstdint>

#include "other_info.h"

namespace VELM_OXA {

struct NgramStruct {
  static const int kMaxWords = 4;

  // A fresh key of an expansion of order `capacity`: no word, no node.
  explicit NgramStruct(uint8_t capacity = 3) : node(-1), length(0), capacity(capacity) {
    for (int32_t& w : words) w = -1;
  }

  int32_t words[kMaxWords];  // decoder word-symbol ids, oldest first; -1 empty
  int32_t node;              // the input lattice node the last arc leads to
  uint8_t length;            // number of valid words
  uint8_t capacity;          // the expansion order N
};

struct NgramPointToArc {
  LatticeVelmArc<OtherInfo>* arc;  // an arc whose language-model score is this n-gram's
  NgramPointToArc* next;
};

}  // namespace VELM_OXA
