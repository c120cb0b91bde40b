// Slot names of a grammar result: a breadth-first composition of the word
// list with the grammar's compact word network. States are (word position,
// word-network node) pairs numbered as they are made; each keeps the state
// and arc that made it first, so the first path to a state in breadth-first
// order is read back through these links without enumerating paths.
// O(states x matching arcs); a state per pair at most.
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "fsa/fsa_res.h"

namespace {

const int32_t kSentenceEnd = 2;
const uint8_t kNoSlot = 255;

struct ComposeState {
  int32_t input;  // words consumed
  int32_t node;   // word-network node
  int32_t parent;
  uint8_t slot;
};

}  // namespace

int FsaRes::wordnet_compose(const std::vector<int>& wordIds,
                            std::vector<std::string>& names) const {
  const size_t n = wordIds.size();
  std::vector<ComposeState> states;
  std::unordered_map<uint64_t, int32_t> byPair;
  states.push_back(ComposeState{0, 0, -1, kNoSlot});
  byPair.emplace(0, 0);
  int32_t final = -1;
  for (size_t s = 0; s < states.size(); ++s) {
    const ComposeState cur = states[s];
    if (cur.node < 0 || static_cast<size_t>(cur.node) >= wordNet.size()) continue;
    const WordNetNodeMin& arcs = wordNet[static_cast<size_t>(cur.node)];
    if (static_cast<size_t>(cur.input) == n) {
      for (const WordNetArcMin& a : arcs)
        if (a.wordId == kSentenceEnd) {
          final = static_cast<int32_t>(s);
          break;
        }
      continue;
    }
    const int32_t w = wordIds[static_cast<size_t>(cur.input)];
    auto it = std::lower_bound(arcs.begin(), arcs.end(), w,
                               [](const WordNetArcMin& a, int32_t id) { return a.wordId < id; });
    for (; it != arcs.end() && it->wordId == w; ++it) {
      const uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(it->to)) << 32 |
                           static_cast<uint32_t>(cur.input + 1);
      if (byPair.count(key) != 0) continue;
      byPair.emplace(key, static_cast<int32_t>(states.size()));
      states.push_back(ComposeState{cur.input + 1, it->to, static_cast<int32_t>(s),
                                    static_cast<uint8_t>(it->slotIndex & 0xFF)});
    }
  }
  if (final < 0) return -1;
  std::vector<uint8_t> slots;
  for (int32_t s = final; states[static_cast<size_t>(s)].parent >= 0;
       s = states[static_cast<size_t>(s)].parent)
    slots.push_back(states[static_cast<size_t>(s)].slot);
  for (size_t i = slots.size(); i-- > 0;) {
    const uint8_t idx = slots[i];
    names.push_back(idx != kNoSlot && idx < slotNames.size() ? slotNames[idx] : std::string());
  }
  return 0;
}
