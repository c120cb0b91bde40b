#include "pinyin_match.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "log/logging.h"
#include "pinyin_syllables.h"
#include "rescore/w_rescore_api.h"

namespace VELM_OXA {

namespace {

const float kSameScore = 0.00001f;

// A partial match: the class-path hash of the syllables matched so far, the
// acoustic scores of the matched arcs minus the prices, and the lattice node
// where the match began.
struct Token {
  uint64_t hash;
  float score;
  int32_t startNode;
};

// (hash, two node numbers, one more integer) of the two sets.
struct SetKey {
  uint64_t hash;
  int32_t a;
  int32_t b;
  int64_t c;
  bool operator==(const SetKey& o) const {
    return hash == o.hash && a == o.a && b == o.b && c == o.c;
  }
};

struct SetKeyHash {
  size_t operator()(const SetKey& k) const {
    uint64_t h = k.hash * 0x9E3779B97F4A7C15ull;
    h ^= (static_cast<uint64_t>(static_cast<uint32_t>(k.a)) << 32) ^ static_cast<uint32_t>(k.b);
    h ^= static_cast<uint64_t>(k.c) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

// Tokens seen: (hash, start node, target node) with the scores seen; a score
// within kSameScore of one of them is the same token.
class TokenSet {
 public:
  bool insert(uint64_t hash, int32_t startNode, int32_t target, float score) {
    std::vector<float>& scores = seen_[SetKey{hash, startNode, target, 0}];
    for (float s : scores)
      if (std::fabs(s - score) < kSameScore) return false;
    scores.push_back(score);
    return true;
  }

 private:
  std::unordered_map<SetKey, std::vector<float>, SetKeyHash> seen_;
};

// The score of a shortcut truncated toward zero (saturated; NaN as 0). Not
// sp::trunc_sat<int64_t>: it saturates from +/- 9e18 on, short of int64's range.
int64_t whole_part(float score) {
  if (!(score == score)) return 0;
  if (score >= 9.0e18f) return INT64_MAX;
  if (score <= -9.0e18f) return INT64_MIN;
  return static_cast<int64_t>(score);
}

// Price of the pronunciation `run` against the tree syllables from `node`
// up: last syllable against `node`, the one before against its parent, until
// the syllables run out or the root is reached.
int price_of(const WordSymsRes& syms, const SyllableRun& run, const PYTreeNode* node) {
  int price = 0;
  for (uint32_t i = run.count; i > 0 && node != nullptr && node->syllable != 0xFFFF; --i) {
    const uint32_t x = run.entries[i - 1];
    price +=
        syllable_price(x, syllable_text(syms, syllable_id(x)), syllable_text(syms, node->syllable));
    node = node->parent;
  }
  return price;
}

// The shortcut arc of a token that completed the phrase ending at `node`.
void add_shortcut(const Token& token, const PYTreeNode* node, const LatticeVelmArc<int>& arc,
                  int32_t marker, LatticeVelm<OtherInfo>* copy) {
  OtherInfo info;
  info.nHotWord = 1;
  info.fHotWordWeight = node->weight;
  for (const PYTreeNode* p = node; p != nullptr; p = p->parent) {
    if (p->wordId > 0) info.vecHotWordIds.push_back(p->wordId);
    if (p->endFlag() != 0) info.fHotWordWeight = p->weight;
  }
  copy->add_arc(token.startNode, arc.nToNode, marker, 0.0f, token.score, 0.0f, info, nullptr);
}

}  // namespace

int match_hot_words(const PYTree& tree, const WordSymsRes& syms, int32_t marker,
                    const LatticeVelm<int>& lattice, LatticeVelm<OtherInfo>* copy,
                    HotWordCounts* counts) {
  HotWordCounts unused;
  HotWordCounts& count = counts != nullptr ? *counts : unused;
  count = HotWordCounts();
  if (tree.root == nullptr) return 0;
  PYTreeIndex index;
  build_py_index(tree, &index);

  // Token lists per node (the newest at the back), room for every target.
  size_t nodes = lattice.vNodes.size();
  for (const LatticeVelmNode<int>& n : lattice.vNodes)
    for (const LatticeVelmArc<int>* a = n.pFirstArc; a != nullptr; a = a->pNext)
      if (a->nToNode >= 0) nodes = std::max(nodes, static_cast<size_t>(a->nToNode) + 1);
  if (nodes == 0) return 0;
  std::vector<std::vector<Token>> tokens(nodes);
  TokenSet tokenSet;
  std::unordered_set<SetKey, SetKeyHash> shortcuts;
  tokens[0].push_back(Token{0, 0.0f, 0});
  ++count.tokens;
  tokenSet.insert(0, 0, 0, 0.0f);

  std::vector<bool> queued(nodes, false);
  std::deque<int32_t> queue{0};
  queued[0] = true;
  while (!queue.empty()) {
    const int32_t n = queue.front();
    queue.pop_front();
    if (n == lattice.nEndNode) continue;
    std::vector<Token>& here = tokens[static_cast<size_t>(n)];
    for (const LatticeVelmArc<int>* a = lattice.get_node(n).pFirstArc; a != nullptr; a = a->pNext) {
      const int32_t to = a->nToNode;
      if (to < 0) continue;
      std::vector<Token>& there = tokens[static_cast<size_t>(to)];
      const SyllableRun run = word_syllables(syms, a->nWordId, 0);
      for (size_t t = here.size(); t > 0; --t) {
        const Token token = here[t - 1];
        uint64_t h = token.hash;
        for (uint32_t i = 0; i < run.count; ++i)
          h = extend_class_hash(h, syllable_class(run.entries[i]));
        const auto found = index.find(h);
        if (found == index.end()) continue;
        for (const PYTreeNode* p : found->second) {
          const Token next{h,
                           token.score + a->fAcScore - static_cast<float>(price_of(syms, run, p)),
                           token.startNode};
          if (tokenSet.insert(h, next.startNode, to, next.score)) {
            there.push_back(next);
            ++count.tokens;
          }
          if (p->endFlag() == 0) continue;
          if (!shortcuts.insert(SetKey{h, next.startNode, to, whole_part(next.score)}).second)
            continue;
          add_shortcut(next, p, *a, marker, copy);
          ++count.shortcuts;
          if (copy->nArcNum > kMaxHotWordCopyArcs) {
            LOG(WARNING) << "postArcUsePYTree warnning, the number of arc of "
                            "pLattice_hotword_velm out range"
                         << " Warning: ret = " << rescore_err::kOutOfRange;
            return rescore_err::kOutOfRange;
          }
        }
      }
      if (tokenSet.insert(0, to, to, 0.0f)) {
        there.push_back(Token{0, 0.0f, to});
        ++count.tokens;
      }
      if (!queued[static_cast<size_t>(to)]) {
        queued[static_cast<size_t>(to)] = true;
        queue.push_back(to);
      }
    }
    std::vector<Token>().swap(here);
  }
  return 0;
}

}  // namespace VELM_OXA
