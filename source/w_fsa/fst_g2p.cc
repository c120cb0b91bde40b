// Letter-to-phone conversion: acceptor, composition, shortest path.
#include "fsa/fst_g2p.h"

#include <deque>
#include <unordered_map>

#include "fsa_codes.h"
#include "log/logging.h"
#include "util/string_util.h"

namespace {

// Composed state key: the pair (acceptor state, model state).
uint64_t pair_key(uint32_t wordState, uint32_t modelState) {
  // The word state fills the upper 32 bits and the model state the lower, so two different pairs
  // cannot share a key.
  return (static_cast<uint64_t>(wordState) << 32) | modelState;
}

}  // namespace

// The arcs of the acceptor and of the composed network both come from this pool, and the nodes
// hold plain pointers into it. They last until get_oneword_phonelist resets the pool, so one
// object can convert only one word at a time.
Fst_g2p::Fst_g2p() : pool_(512, 1, 1) {}

Fst_g2p::~Fst_g2p() {}

// Works in place and may leave the text partly lower-cased when it fails, which is why word_to_fsa
// hands it a copy. An empty text passes.
int Fst_g2p::lowercase(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (!(c >= 'a' && c <= 'z')) {
      LOG(ERROR) << "lowercase | g2p input word: " << fsa_log::excerpt(text)
                 << " has bad character which donot support" << error_ret(-1);
      return -1;
    }
  }
  if (text.size() > static_cast<size_t>(kMaxLetters)) {
    LOG(ERROR) << "lowercase | g2p input word: " << fsa_log::excerpt(text)
               << ", it is too long, should not longer than 16" << error_ret(-1);
    return -1;
  }
  return 0;
}

// Builds the key form of the input symbols: the letters "abc" become "a|b|c", a single letter
// stays as it is.
std::string Fst_g2p::convert_str(const char* src, int length) {
  std::string dst;
  for (int i = 0; i < length; ++i) {
    if (i > 0) dst.push_back('|');
    dst.push_back(src[i]);
  }
  return dst;
}

int Fst_g2p::word_to_fsa(const std::string& word, std::vector<NetNode>& acceptor,
                         const G2pRes& model) {
  std::string w = word;
  if (lowercase(w) != 0) {
    LOG(ERROR) << "word_to_fsa | word to fsa err" << error_ret(-1);
    return -1;
  }
  const int n = static_cast<int>(w.size());
  // State i stands before letter i and state n after the last one, so n letters need n + 1 states.
  acceptor.assign(n + 1, NetNode());
  for (int i = 0; i <= n; ++i) acceptor[i].id = i;
  for (int i = 0; i < n; ++i) {
    // Tries each run of letters i to j - 1 as one input symbol. For "the", a model that knows
    // "t|h" gets an arc from 0 to 2 beside the one from 0 to 1, and the shortest path later
    // chooses between the cuts.
    for (int j = i + 1; j <= n; ++j) {
      auto it = model.inputSymbolIndex.find(convert_str(w.data() + i, j - i));
      // An unknown run simply gets no arc. If no chain of known runs covers the word, its last
      // state is out of reach and composition finds no final state.
      if (it == model.inputSymbolIndex.end()) continue;
      WfstArcG2p* a = pool_.Malloc();
      *a = WfstArcG2p::make(0, j, it->second, it->second);
      acceptor[i].arcs.push_back(a);
    }
  }
  return 0;
}

// Needs the arcs in ascending order of input label. An equal label moves `hi` down, so the result
// is the first of several: for labels 3, 5, 5, 8 a search for 5 gives index 1, from where add_arc
// walks the run.
int Fst_g2p::bi_search(const std::vector<WfstArcG2p*>& arcs, uint32_t label) {
  size_t lo = 0, hi = arcs.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (arcs[mid]->ilabel() < label)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < arcs.size() && arcs[lo]->ilabel() == label ? static_cast<int>(lo) : -1;
}

// Explores the pairs of word state and model state breadth first from (0, 0). A pair gets its
// number when first met, and that number is its index in `tri` and in `composed` alike. An empty
// acceptor gives an empty network and counts as success.
int Fst_g2p::compose(const std::vector<NetNode>& acceptor, std::vector<NetNode>& composed,
                     std::map<int32_t, int32_t>& finals, const G2pRes& model) {
  composed.clear();
  finals.clear();
  if (acceptor.empty()) return 0;
  const int32_t lastWordState = static_cast<int32_t>(acceptor.size()) - 1;
  std::vector<TriState> tri;
  std::unordered_map<uint64_t, int32_t> ids;
  std::deque<int32_t> queue;
  std::vector<bool> handled;
  tri.push_back({0, 0, 0});
  ids[pair_key(0, 0)] = 0;
  queue.push_back(0);
  bool overflow = false;

  // Offers one acceptor arc to the model state's arcs with a matching input label.
  auto add_arc = [&](NetNode& node, const WfstArcG2p& offered, const NetNode& modelNode) {
    int first = bi_search(modelNode.arcs, offered.olabel());
    if (first < 0) return;
    for (size_t k = first; k < modelNode.arcs.size(); ++k) {
      const WfstArcG2p& m = *modelNode.arcs[k];
      if (m.ilabel() != offered.olabel()) break;
      // An acceptor arc for symbol 0 has the same output label as the stay-in-place offer made
      // below, so it finds the same model arcs. Its input label tells the two apart, and it goes
      // through only where the model's output label is kEpsilonLoopLabel.
      if (offered.ilabel() == 0 && m.olabel() != G2pRes::kEpsilonLoopLabel) continue;
      uint64_t key = pair_key(offered.next(), m.next());
      auto it = ids.find(key);
      int32_t target;
      if (it != ids.end()) {
        target = it->second;
      } else {
        // The new number would be tri.size(), which must not exceed the largest state an arc can
        // name. The flag ends the loops outside as well.
        if (tri.size() > WfstArcG2p::kMaxState) {
          overflow = true;
          return;
        }
        target = static_cast<int32_t>(tri.size());
        tri.push_back({static_cast<int32_t>(offered.next()), static_cast<int32_t>(m.next()), 0});
        ids.emplace(key, target);
        // A pair is queued only when it is created; later arcs to it reuse its number.
        queue.push_back(target);
      }
      // Costs add up to the widest weight the arc holds, never wrapping round.
      uint64_t w = static_cast<uint64_t>(offered.weight()) + m.weight();
      if (w > WfstArcG2p::kMaxWeight) w = WfstArcG2p::kMaxWeight;
      WfstArcG2p* a = pool_.Malloc();
      *a = WfstArcG2p::make(static_cast<uint32_t>(w), target, offered.ilabel(), m.olabel());
      node.arcs.push_back(a);
    }
  };

  while (!queue.empty() && !overflow) {
    int32_t s = queue.front();
    queue.pop_front();
    if (static_cast<size_t>(s) < handled.size() && handled[s]) continue;
    if (handled.size() < tri.size()) handled.resize(tri.size(), false);
    handled[s] = true;
    // Grown before the reference is taken. add_arc lengthens `tri` but not `composed`, so `node`
    // stays valid while arcs are added.
    if (composed.size() < tri.size()) composed.resize(tri.size());
    NetNode& node = composed[s];
    node.id = s;
    // Copied rather than referenced, because add_arc may make `tri` reallocate.
    const TriState st = tri[s];
    if (static_cast<size_t>(st.modelState) >= model.states.size()) continue;
    const NetNode& modelNode = model.states[st.modelState];
    auto fin = model.finals.find(st.modelState);
    // A composed state is final only when all letters are used up and the model may stop there; it
    // keeps the model's final cost.
    if (fin != model.finals.end() && st.wordState == lastWordState) finals[s] = fin->second;
    // Offers an arc that stays on the same word state with output label 0, so the model can follow
    // its own arcs of input label 0 without using up a letter.
    add_arc(node, WfstArcG2p::make(0, st.wordState, G2pRes::kEpsilonLoopLabel, 0), modelNode);
    for (const WfstArcG2p* a : acceptor[st.wordState].arcs) {
      if (overflow) break;
      add_arc(composed[s], *a, modelNode);
    }
  }
  if (overflow) {
    LOG(ERROR) << "compose | composed letter-to-phone network too large" << error_ret(-1);
    composed.clear();
    finals.clear();
    return -1;
  }
  composed.resize(tri.size());
  for (size_t i = 0; i < composed.size(); ++i) composed[i].id = static_cast<int32_t>(i);
  return 0;
}

// These counts let shortest_path hold a state back until each arc into it has been relaxed.
void Fst_g2p::get_input_arc_num(const std::vector<NetNode>& net, std::vector<int32_t>& counts) {
  counts.assign(net.size(), 0);
  for (const NetNode& n : net)
    for (const WfstArcG2p* a : n.arcs)
      if (a->next() < counts.size()) ++counts[a->next()];
}

void Fst_g2p::get_path(const std::vector<PathNode>& entries, int32_t state,
                       std::vector<std::string>& phones, const G2pRes& model) {
  std::vector<int32_t> labels;
  // Previous links follow a relaxation in topological order, so they end at
  // state 0; the step bound only guards the walk.
  for (size_t steps = 0;
       state > 0 && static_cast<size_t>(state) < entries.size() && steps < entries.size();
       ++steps) {
    // Labels up to 2 stand for no phones; load_model exempts the same labels from its check
    // against the output symbols.
    if (entries[state].label > 2) labels.push_back(entries[state].label);
    state = entries[state].prev;
  }
  // The walk ran from the final state to the start, so the labels are read backwards to give the
  // phones in spoken order. One symbol may hold several phones separated by '|'.
  for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
    if (static_cast<size_t>(*it) >= model.outputSymbols.size()) continue;
    sp::split_full_str(model.outputSymbols[*it], phones, "|", 2);
  }
}

// Relaxes the arcs in topological order, which needs a network without cycles. Returns -1 only
// when there are no final states; when none can be reached it returns 0 with an infinite cost and
// leaves `phones` as it was.
int Fst_g2p::shortest_path(int32_t& cost, std::vector<std::string>& phones,
                           const std::vector<NetNode>& composed,
                           const std::map<int32_t, int32_t>& finals, const G2pRes& model) {
  cost = kInfiniteCost;
  if (finals.empty()) {
    LOG(ERROR) << "shortest_path | g2p_wordlat has no endnode" << error_ret(-1);
    return -1;
  }
  std::vector<int32_t> incoming;
  get_input_arc_num(composed, incoming);
  // Sums are kept in 64 bits so that a long path cannot wrap; the cost copied into `entries` is
  // capped.
  std::vector<int64_t> dist(composed.size(), kInfiniteCost);
  std::vector<PathNode> entries(composed.size(), PathNode{kInfiniteCost, -1, -1});
  if (composed.empty()) return 0;
  dist[0] = 0;
  entries[0].cost = 0;
  std::deque<int32_t> queue;
  queue.push_back(0);
  while (!queue.empty()) {
    int32_t s = queue.front();
    queue.pop_front();
    for (const WfstArcG2p* a : composed[s].arcs) {
      uint32_t t = a->next();
      if (t >= composed.size()) continue;
      // The state is queued before this last arc is relaxed, which does no harm: it is taken out
      // only after the current state's arcs are done.
      if (--incoming[t] == 0) queue.push_back(static_cast<int32_t>(t));
      int64_t c = dist[s] + a->weight();
      // The strict comparison keeps the arc met first when two paths cost the same.
      if (c < dist[t]) {
        dist[t] = c;
        entries[t].cost = static_cast<int32_t>(c < kInfiniteCost ? c : kInfiniteCost);
        entries[t].prev = s;
        entries[t].label = static_cast<int32_t>(a->olabel());
      }
    }
  }
  int32_t best = -1;
  int64_t bestTotal = kInfiniteCost;
  for (const auto& f : finals) {  // in composed-state order: the lowest state wins a tie
    if (static_cast<size_t>(f.first) >= dist.size() || dist[f.first] >= kInfiniteCost) continue;
    // The model's final cost can change the winner: 10 + 5 loses to 12 + 1.
    int64_t total = dist[f.first] + f.second;
    if (total < bestTotal) {
      bestTotal = total;
      best = f.first;
    }
  }
  if (best < 0) return 0;
  cost = static_cast<int32_t>(bestTotal);
  get_path(entries, best, phones, model);
  return 0;
}

// Returns -1 for a null model or a word that lowercase refuses. A failed composition or search
// still returns 0 with no phones added, so the caller has to look at `phones` to tell.
int Fst_g2p::get_oneword_phonelist(const std::string& word, std::vector<std::string>& phones,
                                   const G2pRes* model) {
  if (model == nullptr) return -1;
  std::vector<NetNode> acceptor;
  if (word_to_fsa(word, acceptor, *model) != 0) {
    LOG(ERROR) << "get_oneword_phonelist | word2fsa err" << error_ret(-1);
    pool_.reset();
    return -1;
  }
  std::vector<NetNode> composed;
  std::map<int32_t, int32_t> finals;
  if (compose(acceptor, composed, finals, *model) == 0) {
    int32_t cost = 0;
    shortest_path(cost, phones, composed, finals, *model);
  }
  // Every exit after word_to_fsa resets the pool. The node vectors still hold pointers into it,
  // but they are not read again before they go out of scope.
  pool_.reset();
  return 0;
}
