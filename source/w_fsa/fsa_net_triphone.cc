// Grammar object: the triphone-level network of a compile. Every triphone
// node lies between two phone arcs of the folded phone-level network; its
// out-arcs carry the triphone of the leaving phone arc in the context of the
// entering one and the next one. Nodes are numbered breadth first from node
// 1 over phone arcs visited in sorted order, so the same grammar gives the
// same network on every platform. Time: O(phone arc pairs).
#include <algorithm>
#include <cmath>
#include <deque>
#include <tuple>

#include "fsa/fsa_net.h"
#include "fsa_codes.h"
#include "log/logging.h"
#include "util/saturate.h"
#include "wfst/triphone_syms_base.h"

namespace {

typedef tagFsaTriphoneNetArc TriArc;

// Out-arcs of a phone node in a fixed order (their set order is not).
bool phone_arc_before(const tagFsaPhoneNetArc* a, const tagFsaPhoneNetArc* b) {
  return std::make_tuple(a->to, a->phone, a->label, a->weight, a->slot) <
         std::make_tuple(b->to, b->phone, b->label, b->weight, b->slot);
}

int refuse(const char* what, int64_t value) {
  LOG(ERROR) << "expandPhoneLevelNet2TriphLevelNet | " << what << " " << value
             << " does not fit the triphone network" << error_ret(fsa_err::kBuildNet);
  return fsa_err::kBuildNet;
}

// The triphone network outgrows what it can number: the grammar is past the
// compile's bound, though its count of word pairs was within it.
int refuse_size(const char* what, int64_t most) {
  LOG(ERROR) << "expandPhoneLevelNet2TriphLevelNet | grammar: the triphone network needs more "
             << what << " than the " << most
             << " it can hold: the grammar expands past the compile's bound (see the grammar "
                "page, size limits)"
             << error_ret(fsa_err::kNetTooLarge);
  return fsa_err::kNetTooLarge;
}

}  // namespace

int16_t FsaNet::triphoneArcWeight(int32_t triphoneId, int16_t phoneWeight) const {
  if (triphoneId == silTriphoneId_) return sp::trunc_sat<int16_t>(-static_cast<float>(phoneWeight));
  return sp::trunc_sat<int16_t>(
      std::fmaf(compileOptions_.punishCoefficient, 256.0f, -static_cast<float>(phoneWeight)));
}

int32_t FsaNet::triphoneOf(int32_t left, int32_t centre, int32_t right) const {
  if (triphoneSyms_ == nullptr) return silTriphoneId_;
  int32_t id = triphoneSyms_->get_triphoneID(left, centre, right);
  if (id == -1) id = triphoneSyms_->get_triphoneID(silPhoneId_, centre, silPhoneId_);
  if (id == -1) id = silTriphoneId_;
  return id;
}

int FsaNet::get_phonenet_info() {
  for (const auto& e : slotLRNodeTable) {
    for (const tagSlotLeftRightNode& lr : e.second) {
      auto l = slotBoundaryMap.find(lr.left);
      auto r = slotBoundaryMap.find(lr.right);
      leftNodeSlots[l != slotBoundaryMap.end() ? l->second : 0].insert(e.first);
      rightNodeSlots[r != slotBoundaryMap.end() ? r->second : 0].insert(e.first);
    }
  }
  return 0;
}

uint64_t FsaNet::triphoneNodesNeeded(const std::vector<PhoneArcSet>& outs) {
  const size_t n = outs.size();
  uint64_t count = 2;
  if (n < 3 || outs[1].size() != 1) return count;
  auto pairs_after = [&outs, n](const tagFsaPhoneNetArc* a) -> uint64_t {
    return a->to >= 0 && static_cast<size_t>(a->to) < n ? outs[static_cast<size_t>(a->to)].size()
                                                        : 0;
  };
  auto add = [](uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; };
  const tagFsaPhoneNetArc* opening = *outs[1].begin();
  count = add(count, pairs_after(opening));
  if (opening->to < 0 || static_cast<size_t>(opening->to) >= n) return count;
  // Every arc leaving a node reached from the opening arc's target is the
  // leaving arc of a triphone node: one pair with each out-arc of its target.
  std::vector<char> seen(n, 0);
  std::vector<int32_t> stack(1, opening->to);
  seen[static_cast<size_t>(opening->to)] = 1;
  while (!stack.empty()) {
    const int32_t u = stack.back();
    stack.pop_back();
    for (const tagFsaPhoneNetArc* a : outs[static_cast<size_t>(u)]) {
      count = add(count, pairs_after(a));
      if (a->to >= 0 && static_cast<size_t>(a->to) < n && !seen[static_cast<size_t>(a->to)]) {
        seen[static_cast<size_t>(a->to)] = 1;
        stack.push_back(a->to);
      }
    }
  }
  return count;
}

int FsaNet::expandPhoneLevelNet2TriphLevelNet(int32_t startLabel) {
  FsaRes& res = *fsaRes_;
  const size_t phoneCount = phoneArcSets.size();
  // The phone network opens with the silence arcs 0 -> 1 -> 2.
  if (phoneCount < 3 || phoneArcSets[0].size() != 1 || phoneArcSets[1].size() != 1) {
    LOG(ERROR) << "expandPhoneLevelNet2TriphLevelNet | phone network without its opening arcs"
               << error_ret(fsa_err::kBuildNet);
    return fsa_err::kBuildNet;
  }
  if (!TriArc::fitsLabel(startLabel)) return refuse("start label", startLabel);
  if (!TriArc::fitsTriphone(silTriphoneId_)) return refuse("silence triphone", silTriphoneId_);

  // Out-arcs of every phone node in sorted order, and a number for every
  // phone arc (the pair key of two arcs is their two numbers).
  std::vector<std::vector<const tagFsaPhoneNetArc*>> outs(phoneCount);
  std::unordered_map<const tagFsaPhoneNetArc*, uint32_t> arcNumber;
  for (size_t i = 0; i < phoneCount; ++i) {
    outs[i].assign(phoneArcSets[i].begin(), phoneArcSets[i].end());
    std::stable_sort(outs[i].begin(), outs[i].end(), phone_arc_before);
    for (const tagFsaPhoneNetArc* a : outs[i]) {
      if (a->to < 0 || static_cast<size_t>(a->to) >= phoneCount)
        return refuse("phone arc target", a->to);
      arcNumber.emplace(a, static_cast<uint32_t>(arcNumber.size()));
    }
  }
  auto pairKey = [&arcNumber](const tagFsaPhoneNetArc* a, const tagFsaPhoneNetArc* b) {
    return (static_cast<uint64_t>(arcNumber[a]) << 32) | arcNumber[b];
  };

  res.borderIdentifiers.reserve(2 * borderPhoneNodes.size());
  borderTriphoneNodes.clear();
  pairMap.clear();
  pairMap.reserve(2 * phoneCount);
  res.nodes.clear();
  std::vector<NodeIdentifier> ids;
  ids.reserve(2 * phoneCount);
  auto grow = [&res, &ids](size_t size) {
    if (res.nodes.size() < size) res.nodes.resize(size);
    if (ids.size() < size) ids.resize(size);
  };

  // Node 0: one arc into node 1 with the silence triphone and the start label.
  TriArc* first = res.newArc();
  first->set(1, silTriphoneId_, startLabel);
  grow(2);
  res.nodes[0].pushArc(first);
  borderTriphoneNodes[2].insert(1);
  // Node 1 lies between the two opening silence arcs.
  ids[1] = NodeIdentifier{0, 1, outs[0][0], outs[1][0]};
  NodeIdentifier* copy = res.newIdentifier();
  *copy = ids[1];
  res.borderIdentifiers[1] = copy;
  res.nodeCount = 2;
  grow(3);
  std::deque<int32_t> queue(1, 1);

  while (!queue.empty()) {
    const int32_t t = queue.front();
    queue.pop_front();
    const NodeIdentifier id = ids[t];
    const tagFsaPhoneNetArc* in = id.enteringArc;
    const tagFsaPhoneNetArc* out = id.leavingArc;
    const int32_t q = id.phoneNode;
    const int32_t p = out->to;
    if (outs[p].empty()) continue;
    if (static_cast<int64_t>(outs[p].size()) > tagFsaTriphoneNetNode::kMaxArcs)
      return refuse_size("out-arcs at a node", tagFsaTriphoneNetNode::kMaxArcs);
    auto leftSlots = leftNodeSlots.find(p);
    if (leftSlots != leftNodeSlots.end())
      for (uint64_t k : leftSlots->second)
        leftBorderContexts[k].insert(TriNetInfo{t, static_cast<int16_t>(in->phone),
                                                static_cast<int16_t>(out->phone), in->label,
                                                out->label});
    auto rightSlots = rightNodeSlots.find(q);
    for (const tagFsaPhoneNetArc* next : outs[p]) {
      if (!TriArc::fitsLabel(next->label)) return refuse("label", next->label);
      const int32_t triphone =
          outs[next->to].empty() ? silTriphoneId_ : triphoneOf(in->phone, out->phone, next->phone);
      if (!TriArc::fitsTriphone(triphone)) return refuse("triphone id", triphone);
      const uint64_t key = pairKey(out, next);
      int32_t target = 0;
      auto found = pairMap.find(key);
      if (found != pairMap.end()) {
        target = found->second;
      } else {
        target = res.nodeCount;
        if (!TriArc::fitsNode(target)) return refuse_size("nodes", int64_t(TriArc::kMaxNode) + 1);
        pairMap.emplace(key, target);
        grow(static_cast<size_t>(target) + 2);
        ids[target] = NodeIdentifier{q, p, out, next};
        ++res.nodeCount;
        queue.push_back(target);
      }
      TriArc* a = res.newArc();
      a->set(target, triphone, next->label);
      a->weight = triphoneArcWeight(triphone, out->weight);
      res.nodes[t].pushArc(a);

      if (borderPhoneNodes.count(next->to) != 0) {
        borderTriphoneNodes[next->to].insert(target);
        NodeIdentifier*& slot = res.borderIdentifiers[target];
        if (slot == nullptr) slot = res.newIdentifier();
        *slot = ids[target];
      }
      if (rightSlots != rightNodeSlots.end())
        for (uint64_t k : rightSlots->second)
          rightBorderContexts[k].insert(TriNetInfo{target, static_cast<int16_t>(out->phone),
                                                   static_cast<int16_t>(next->phone), out->label,
                                                   next->label});
    }
  }
  // Exactly one spare node beyond the network.
  res.nodes.resize(static_cast<size_t>(res.nodeCount) + 1);
  return 0;
}

void FsaNet::getTriphoneNetOutArc_finalNodeCount() {
  FsaRes& res = *fsaRes_;
  const int32_t n = std::min<int32_t>(res.nodeCount, static_cast<int32_t>(res.nodes.size()));
  for (int32_t i = 0; i < n; ++i) {
    const int32_t arcs = res.nodes[i].arcCount();
    res.arcCount += arcs;
    if (arcs == 0) {
      ++res.finalNodeCount;
      res.finalNodes.push_back(i);
    }
  }
}
