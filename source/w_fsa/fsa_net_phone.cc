// Grammar object: the phone-level network of a compile. Word arcs of the
// merged word-level network become chains of phone arcs (shared prefixes, a
// silence-ended variant of word ends), then nodes with equal out-arcs fold
// together from the right.
// Time: expansion O(phones of all pronunciations of all word arcs); folding
// O(passes x arcs of the folded nodes).
#include <algorithm>
#include <deque>
#include <map>
#include <tuple>
#include <unordered_set>

#include "fsa/fsa_net.h"
#include "fsa/fsa_word_net.h"
#include "fsa_codes.h"
#include "log/logging.h"

namespace {

// Arc-sharing keys: 10 bits of phone id, 22 bits of phone node id, 24 bits
// of label (-1, a missing word, as all ones) and bits 7-12 of the weight; bit
// 62 tells word-end keys from interior keys. Values beyond these widths
// would make distinct arcs share a key, so the expansion refuses them.
const int32_t kKeyPhoneLimit = 1 << 10;
const int32_t kKeyNodeLimit = static_cast<int32_t>(FsaNet::kMaxPhoneNodes);
const int32_t kKeyLabelMax = (1 << 24) - 2;
const uint64_t kWordEndTag = 1ull << 62;

bool phone_fits(int32_t phone) { return phone >= 0 && phone < kKeyPhoneLimit; }
bool label_fits(int32_t label) { return label >= -1 && label <= kKeyLabelMax; }

uint64_t weight_bits(int32_t weight) {
  return (static_cast<uint64_t>(static_cast<uint16_t>(weight)) >> 7) & 63u;
}

uint64_t interior_key(int32_t node, int32_t phone) {
  return ((static_cast<uint64_t>(node) << 10) | static_cast<uint64_t>(phone)) << 30;
}

uint64_t word_end_key(int32_t node, int32_t phone, int32_t label, int32_t weight) {
  return kWordEndTag | interior_key(node, phone) |
         (static_cast<uint64_t>(static_cast<uint32_t>(label) & 0xFFFFFFu) << 6) |
         weight_bits(weight);
}

// Word arcs in a fixed order, whatever the order of their hash set.
bool word_arc_before(const tagFsaWordNetArc* a, const tagFsaWordNetArc* b) {
  return std::make_tuple(a->inWordId, a->outWordId, a->to, a->slotIndex, a->weight, a->wordEnd) <
         std::make_tuple(b->inWordId, b->outWordId, b->to, b->slotIndex, b->weight, b->wordEnd);
}

typedef std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t> ArcFields;
ArcFields out_fields(const tagFsaPhoneNetArc* a) {
  return ArcFields(a->to, a->phone, a->label, a->slot, a->weight);
}
ArcFields in_fields(const tagFsaPhoneNetArc* a) {
  return ArcFields(a->from, a->phone, a->label, a->slot, a->weight);
}

// The out-arcs of a node as a sorted multiset of their fields.
std::vector<ArcFields> out_multiset(const PhoneArcSet& arcs) {
  std::vector<ArcFields> v;
  v.reserve(arcs.size());
  for (const tagFsaPhoneNetArc* a : arcs) v.push_back(out_fields(a));
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<tagFsaPhoneNetArc*> sorted_in_arcs(const PhoneArcSet& arcs) {
  std::vector<tagFsaPhoneNetArc*> v(arcs.begin(), arcs.end());
  std::stable_sort(v.begin(), v.end(), [](const tagFsaPhoneNetArc* a, const tagFsaPhoneNetArc* b) {
    return in_fields(a) < in_fields(b);
  });
  return v;
}

const int kFoldPasses = 10;

}  // namespace

tagFsaPhoneNetArc* FsaNet::newPhoneArc(int32_t from, int32_t to, int32_t phone, int32_t label,
                                       int32_t weight, int32_t slot) {
  tagFsaPhoneNetArc* a = phoneArcPool->Malloc();
  a->reset();
  a->from = from;
  a->to = to;
  a->phone = phone;
  a->label = label;
  a->weight = static_cast<int16_t>(weight);
  a->slot = static_cast<uint8_t>(slot);
  return a;
}

int FsaNet::newPhoneNode(std::vector<tagFsaPhoneNetNode>& phoneNodes, int32_t* id) {
  // The budget is below what a node id holds; the count taken before the
  // expansion is a lower bound, and this stops the rest.
  static_assert(kPhoneNodeBudget <= static_cast<uint64_t>(kKeyNodeLimit), "node ids fit the keys");
  if (phoneNodes.size() >= static_cast<size_t>(kPhoneNodeBudget)) {
    LOG(ERROR) << "newPhoneNode | grammar: the phone network needs more nodes than the "
                  "compile's bound of "
               << kPhoneNodeBudget << " (see the grammar page, size limits)"
               << error_ret(fsa_err::kNetTooLarge);
    return fsa_err::kNetTooLarge;
  }
  *id = static_cast<int32_t>(phoneNodes.size());
  phoneNodes.emplace_back();
  return 0;
}

uint64_t FsaNet::phoneNodesAtLeast(const std::vector<tagFsaWordNetNode>& wordNodes,
                                   int32_t silencePhoneId) {
  // The expansion makes a fresh node for every arc it cannot share, and each
  // fresh node has one in-arc: below a word node's phone node the interior
  // arcs form a tree, so distinct prefixes there are distinct nodes (up to
  // a silence phone, whose interior key a silence variant's last arc can
  // take). A word-ending arc's silence variant makes a fresh node after its
  // pronunciation, keyed by the word. Hash collisions only lower the count.
  uint64_t count = 3;  // the opening silence arcs' nodes; node 2 is word node 0's
  if (wordNodes.empty()) return count;
  const size_t n = wordNodes.size();
  std::vector<char> reached(n, 0);
  reached[0] = 1;
  std::deque<int32_t> queue(1, 0);
  std::vector<uint64_t> prefixes, ends;  // hashes, sorted and counted per word node
  PronunciationList prons;
  const uint64_t kPrime = 1099511628211ull;
  while (!queue.empty()) {
    const int32_t w = queue.front();
    queue.pop_front();
    prefixes.clear();
    ends.clear();
    bool arcs = false;
    for (const tagFsaWordNetArc* a : wordNodes[static_cast<size_t>(w)].outArcs) {
      if (a->to < 0 || static_cast<size_t>(a->to) >= n) continue;
      arcs = true;
      if (!reached[static_cast<size_t>(a->to)]) {
        reached[static_cast<size_t>(a->to)] = 1;
        ++count;  // the target word node's phone node
        queue.push_back(a->to);
      }
      int pronCount = 0;
      prons.clear();
      get_phone_list(prons, pronCount, a->inWordId);
      prons.resize(std::min(prons.size(), static_cast<size_t>(std::max(pronCount, 0))));
      for (const Pronunciation& p : prons) {
        uint64_t h = 14695981039346656037ull;
        bool plain = true;
        for (size_t i = 0; i < p.size(); ++i) {
          if (p[i] == silencePhoneId) {
            plain = false;
            break;
          }
          h = (h ^ static_cast<uint64_t>(static_cast<uint16_t>(p[i]))) * kPrime;
          if (i + 1 < p.size()) prefixes.push_back(h);
        }
        if (plain && !p.empty() && a->wordEnd != 0)
          ends.push_back((h ^ static_cast<uint64_t>(static_cast<uint32_t>(a->outWordId))) * kPrime);
      }
    }
    for (std::vector<uint64_t>* v : {&prefixes, &ends}) {
      std::sort(v->begin(), v->end());
      count += static_cast<uint64_t>(std::unique(v->begin(), v->end()) - v->begin());
    }
    if (!arcs) ++count;  // a dead end closes with a silence arc into a new node
  }
  return count;
}

// Puts a new arc at the head of its source's construction list.
static void link_arc(tagFsaPhoneNetArc* a, std::vector<tagFsaPhoneNetNode>& phoneNodes) {
  tagFsaPhoneNetNode& n = phoneNodes[a->from];
  a->next = n.arcs;
  n.arcs = a;
  ++n.arcCount;
  n.updateOutputHash(*a);
}

int FsaNet::expandWordLevelNet2PhoneLevelNet(int32_t epsilonId, int32_t silencePhoneId,
                                             std::vector<tagFsaWordNetNode>& wordNodes,
                                             std::vector<tagFsaPhoneNetNode>& phoneNodes,
                                             std::vector<PhoneArcSet>& inArcSets) {
  phoneNodes.clear();
  inArcSets.clear();
  phoneArcSets.clear();
  if (!phone_fits(silencePhoneId) || !label_fits(epsilonId)) {
    LOG(ERROR) << "expandWordLevelNet2PhoneLevelNet | silence phone " << silencePhoneId
               << " or epsilon label " << epsilonId << " out of range"
               << error_ret(fsa_err::kBuildNet);
    return fsa_err::kBuildNet;
  }
  phoneNodes.reserve(2 * wordNodes.size() + 3);
  PhoneArcMap arcMap;
  arcMap.reserve(2 * wordNodes.size());

  // The two silence arcs that open every path: 0 -> 1 -> 2, where phone node
  // 2 is the phone node of word node 0.
  phoneNodes.resize(2);
  for (int32_t n = 0; n < 2; ++n) {
    tagFsaPhoneNetArc* a = newPhoneArc(n, n + 1, silencePhoneId, epsilonId, 0, 255);
    link_arc(a, phoneNodes);
    arcMap[word_end_key(n, silencePhoneId, epsilonId, 0)] = a;
  }
  if (!wordNodes.empty()) {
    for (tagFsaWordNetNode& w : wordNodes) w.phoneNodeId = -1;
    wordNodes[0].phoneNodeId = 2;
  }
  phoneNodes.resize(3);

  // Breadth first over the word nodes reached from word node 0.
  std::deque<int32_t> queue(1, 0);
  std::unordered_set<int32_t> queued;
  queued.insert(0);
  std::vector<const tagFsaWordNetArc*> arcs;
  while (!queue.empty() && !wordNodes.empty()) {
    const int32_t w = queue.front();
    queue.pop_front();
    arcs.assign(wordNodes[w].outArcs.begin(), wordNodes[w].outArcs.end());
    std::sort(arcs.begin(), arcs.end(), word_arc_before);
    for (const tagFsaWordNetArc* a : arcs) {
      if (a->to < 0 || static_cast<size_t>(a->to) >= wordNodes.size()) continue;
      PronunciationList prons;
      int count = 0;
      get_phone_list(prons, count, a->inWordId);
      prons.resize(std::min(prons.size(), static_cast<size_t>(std::max(count, 0))));
      // A word without a pronunciation (the sentence end in most lexicons)
      // is taken as one empty pronunciation, so the paths through it stay.
      if (prons.empty()) prons.emplace_back();
      for (const Pronunciation& p : prons) {
        // An empty pronunciation has only its silence form; other words
        // have the plain form, and word ends the silence form as well.
        int rc = 0;
        if (!p.empty())
          rc = expandArc2PhoneLevelNet(w, p, static_cast<int16_t>(silencePhoneId), epsilonId, false,
                                       *a, wordNodes, phoneNodes, arcMap, a->weight);
        if (rc == 0 && (p.empty() || a->wordEnd != 0))
          rc = expandArc2PhoneLevelNet(w, p, static_cast<int16_t>(silencePhoneId), epsilonId, true,
                                       *a, wordNodes, phoneNodes, arcMap, a->weight);
        if (rc != 0) return rc;
      }
      if (queued.insert(a->to).second) queue.push_back(a->to);
    }
  }

  // Every dead end closes with a silence arc into a node without out-arcs.
  const size_t walked = phoneNodes.size();
  for (size_t i = 0; i < walked; ++i) {
    if (phoneNodes[i].arcCount != 0) continue;
    int32_t end = 0;
    int rc = newPhoneNode(phoneNodes, &end);
    if (rc != 0) return rc;
    link_arc(newPhoneArc(static_cast<int32_t>(i), end, silencePhoneId, epsilonId, 0, 255),
             phoneNodes);
  }

  // Out-arc and in-arc sets.
  const size_t count = phoneNodes.size();
  phoneArcSets.resize(count);
  inArcSets.resize(count);
  std::vector<uint32_t> inCounts(count, 0);
  for (size_t i = 0; i < count; ++i) {
    phoneArcSets[i].reserve(static_cast<size_t>(phoneNodes[i].arcCount));
    for (tagFsaPhoneNetArc* a = phoneNodes[i].arcs; a != nullptr; a = a->next) {
      phoneArcSets[i].insert(a);
      ++inCounts[a->to];
    }
  }
  for (size_t i = 0; i < count; ++i) inArcSets[i].reserve(inCounts[i]);
  for (size_t i = 0; i < count; ++i)
    for (tagFsaPhoneNetArc* a : phoneArcSets[i]) inArcSets[a->to].insert(a);

  // Slot borders move from word nodes to phone nodes.
  borderPhoneNodes.clear();
  for (auto& e : slotBoundaryMap) {
    const int32_t w = e.second;
    e.second = w >= 0 && static_cast<size_t>(w) < wordNodes.size() ? wordNodes[w].phoneNodeId : -1;
    borderPhoneNodes.insert(e.second);
  }
  return 0;
}

int FsaNet::expandArc2PhoneLevelNet(int32_t fromWordNode, std::vector<int16_t> phones,
                                    int16_t extraPhone, int32_t interiorLabel, bool appendExtra,
                                    const tagFsaWordNetArc& wordArc,
                                    std::vector<tagFsaWordNetNode>& wordNodes,
                                    std::vector<tagFsaPhoneNetNode>& phoneNodes,
                                    PhoneArcMap& arcMap, int32_t weight) {
  // An empty pronunciation has no plain form; its silence form is a single
  // silence that ends the word.
  if (phones.empty() && !appendExtra) return 0;
  const int32_t label = wordArc.outWordId;
  if (!label_fits(label)) {
    LOG(ERROR) << "expandArc2PhoneLevelNet | word id " << label << " beyond the sharing keys"
               << error_ret(fsa_err::kBuildNet);
    return fsa_err::kBuildNet;
  }
  int32_t& curWord = wordNodes[fromWordNode].phoneNodeId;
  if (curWord == -1) {
    int rc = newPhoneNode(phoneNodes, &curWord);
    if (rc != 0) return rc;
  }
  int32_t cur = curWord;
  if (appendExtra) phones.push_back(extraPhone);
  for (int16_t p : phones) {
    if (!phone_fits(p)) {
      LOG(ERROR) << "expandArc2PhoneLevelNet | phone id " << p << " beyond the sharing keys"
                 << error_ret(fsa_err::kBuildNet);
      return fsa_err::kBuildNet;
    }
  }
  const size_t n = phones.size();
  const int32_t target = wordArc.to;
  int16_t w = static_cast<int16_t>(weight);

  for (size_t i = 0; i + 1 < n; ++i) {
    const int32_t p = phones[i];
    const bool wordEnd = appendExtra && i + 2 == n;
    const uint64_t key = wordEnd ? word_end_key(cur, p, label, w) : interior_key(cur, p);
    const int32_t d = wordNodes[target].phoneNodeId;
    auto it = arcMap.find(key);
    if (it != arcMap.end() && (d == -1 || d != it->second->to)) {
      cur = it->second->to;
      // A followed word-end arc already carries the word's weight.
      if (wordEnd) w = 0;
      continue;
    }
    int32_t next = 0;
    int rc = newPhoneNode(phoneNodes, &next);
    if (rc != 0) return rc;
    tagFsaPhoneNetArc* a = wordEnd ? newPhoneArc(cur, next, p, label, w, wordArc.slotIndex)
                                   : newPhoneArc(cur, next, p, interiorLabel, 0, 255);
    if (wordEnd) w = 0;
    link_arc(a, phoneNodes);
    arcMap[key] = a;
    cur = next;
  }

  // The last phone closes the chain at the word's target node. With the
  // silence form it is the trailing silence, unless the word had no phone
  // of its own: then the silence ends the word.
  const int32_t q = phones[n - 1];
  const bool endsWord = !appendExtra || n == 1;
  const uint64_t key =
      endsWord ? word_end_key(cur, q, label, w) : (interior_key(cur, q) | weight_bits(w));
  int32_t& d = wordNodes[target].phoneNodeId;
  auto it = arcMap.find(key);
  if (it != arcMap.end() && d != -1 && d == it->second->to) return 0;
  if (d == -1) {
    int rc = newPhoneNode(phoneNodes, &d);
    if (rc != 0) return rc;
  }
  tagFsaPhoneNetArc* a = endsWord ? newPhoneArc(cur, d, q, label, w, wordArc.slotIndex)
                                  : newPhoneArc(cur, d, q, interiorLabel, w, 255);
  link_arc(a, phoneNodes);
  arcMap[key] = a;
  return 0;
}

void FsaNet::mergePhoneLevelNet(std::vector<tagFsaPhoneNetNode>& phoneNodes,
                                std::vector<PhoneArcSet>& inArcSets) {
  const size_t count = phoneNodes.size();
  std::map<uint64_t, std::vector<int32_t>> groups;
  for (size_t i = 0; i < count; ++i) groups[phoneNodes[i].key()].push_back(static_cast<int32_t>(i));
  std::vector<uint8_t> flags(count, 0);
  std::vector<uint64_t> changedKeys;
  std::vector<int32_t> ids;
  for (int pass = 0; pass < kFoldPasses; ++pass) {
    doMergePhoneLevelNetfromRight2Left(flags, changedKeys, groups, phoneNodes, inArcSets);
    for (uint64_t k : changedKeys) {
      auto it = groups.find(k);
      if (it == groups.end()) continue;
      ids.insert(ids.end(), it->second.begin(), it->second.end());
      groups.erase(it);
    }
    for (int32_t id : ids) {
      groups[phoneNodes[id].key()].push_back(id);
      flags[id] = 0;
    }
    changedKeys.clear();
    ids.clear();
  }
}

void FsaNet::doMergePhoneLevelNetfromRight2Left(std::vector<uint8_t>& flags,
                                                std::vector<uint64_t>& changedKeys,
                                                std::map<uint64_t, std::vector<int32_t>>& groups,
                                                std::vector<tagFsaPhoneNetNode>& phoneNodes,
                                                std::vector<PhoneArcSet>& inArcSets) {
  std::unordered_set<uint64_t> inKeys;
  for (auto& g : groups) {
    std::vector<int32_t>& list = g.second;
    // Equal keys only propose a fold: nodes fold into the first of the list
    // whose out-arcs are the same multiset, and the rest are tried in turn.
    for (size_t first = 0; first + 1 < list.size(); ++first) {
      const int32_t r = list[first];
      const std::vector<ArcFields> outs = out_multiset(phoneArcSets[r]);
      inKeys.clear();
      for (const tagFsaPhoneNetArc* a : inArcSets[r])
        inKeys.insert(word_end_key(a->from, a->phone, a->label, a->weight));
      for (size_t j = list.size() - 1; j > first; --j) {
        const int32_t v = list[j];
        if (out_multiset(phoneArcSets[v]) != outs) continue;
        // v's out-arcs are copies of r's.
        for (tagFsaPhoneNetArc* a : phoneArcSets[v]) {
          inArcSets[a->to].erase(a);
          phoneArcPool->Free(a);
        }
        phoneArcSets[v].clear();
        // v's in-arcs go to r, or away when r already has them.
        for (tagFsaPhoneNetArc* b : sorted_in_arcs(inArcSets[v])) {
          const int32_t f = b->from;
          tagFsaPhoneNetNode& src = phoneNodes[f];
          if (flags[f] == 0) {
            changedKeys.push_back(src.key());
            flags[f] = 1;
          }
          phoneArcSets[f].erase(b);
          if (inKeys.count(word_end_key(f, b->phone, b->label, b->weight)) != 0) {
            src.removeOutputHash(*b);
            phoneArcPool->Free(b);
          } else {
            b->to = r;
            inArcSets[r].insert(b);
            phoneArcSets[f].insert(b);
            src.moveTarget(r - v);
          }
        }
        inArcSets[v].clear();
        for (uint32_t& s : phoneNodes[v].sig) s = 0;
        for (auto& e : slotBoundaryMap)
          if (e.second == v) e.second = r;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(j));
      }
    }
  }
}
