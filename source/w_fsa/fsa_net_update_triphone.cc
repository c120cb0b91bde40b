// Slot update, triphone stage: every new word of the updated slot gets the
// triphone arcs of each of its pronunciations, a chain inside the slot whose
// first and last arcs are joined to the contexts the compile recorded at the
// slot's borders. Words with equal first (last) two phones share their entry
// (exit) node; equivalent nodes are folded afterwards.
//
// Entry and exit records are found by their exact fields (phones, labels,
// weight shares), never by a packed key that two different records could
// share.
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fsa/fsa_net.h"
#include "fsa/fsa_res_loader.h"
#include "fsa/fsa_update_net.h"
#include "fsa_codes.h"
#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "util/murmur_hash.h"
#include "util/string_util.h"
#include "wfst/triphone_syms_base.h"
#include "wfst/word_syms_res.h"

namespace {

// k * 256 - w in single precision as one fused multiply-subtract, truncated
// toward zero; the arc weight is its low 16 bits.
int32_t punished(float k, int32_t w) {
  return static_cast<int32_t>(std::fmaf(k, 256.0f, -static_cast<float>(w)));
}

}  // namespace

int32_t FsaNet::updateTriphone(int left, int centre, int right) const {
  if (left < 0) return silTriphoneId_;  // the last arc of the network
  int t = triphoneSyms_->get_triphoneID(left, centre, right);
  if (t == -1) t = triphoneSyms_->get_triphoneID(silPhoneId_, centre, silPhoneId_);
  if (t == -1) t = silTriphoneId_;
  return t;
}

int16_t FsaNet::updateWeight(int32_t triphone, int32_t share) const {
  if (triphone == silTriphoneId_) return static_cast<int16_t>(-share);
  return static_cast<int16_t>(punished(compileOptions_.punishCoefficient, share));
}

int32_t FsaNet::derivedShare(const TriphoneArcMerge* a) const {
  if (a == nullptr) return 0;
  const int32_t s = static_cast<uint16_t>(a->weight);
  if (a->triphone() == silTriphoneId_) return -s;
  return punished(compileOptions_.punishCoefficient, s);
}

int32_t FsaNet::newWorkNode(std::vector<TriphoneNodeMerge>& net) {
  // The spare (the last node) becomes the new node; a new spare follows it.
  FsaRes& res = *fsaRes_;
  const int32_t n = res.nodeCount;
  ++res.nodeCount;
  net.emplace_back();
  net.back().sig = newNodeHash();
  return n;
}

bool FsaNet::reusable(const std::vector<TriphoneNodeMerge>& net, const TriphoneArcMerge* a,
                      int32_t triphone, int32_t label, int16_t weight) const {
  // Only arcs this update made into nodes it made are shared: a node the
  // network had before may be reached by other paths as well, and new words
  // hung on it would follow those paths too.
  if (a->flag == 0 || a->to() < firstUpdateNode_) return false;
  if (a->triphone() != triphone || a->label() != label || a->weight != weight) return false;
  if (compileOptions_.isCtc) {
    // With CTC a node whose only way on is the blank unit keeps to itself.
    const TriphoneNodeMerge& t = net[static_cast<size_t>(a->to())];
    if (t.outArcs != nullptr && t.outArcs->nextOut == nullptr &&
        t.outArcs->triphone() == blankTriphoneId_)
      return false;
  }
  return true;
}

void FsaNet::newWorkArc(std::vector<TriphoneNodeMerge>& net,
                        FixElementMemPool<TriphoneArcMerge>* pool, int32_t from, int32_t to,
                        int32_t triphone, int32_t label, int16_t weight) {
  TriphoneArcMerge* a = pool->Malloc();
  a->reset();
  a->weight = weight;
  tagFsaTriphoneNetArc packed;
  packed.set(to, triphone, label);
  a->packed = packed.packed;
  a->flag = 1;
  addWorkArc(net, a, from);
  TriphoneNodeMerge& f = net[static_cast<size_t>(from)];
  f.setArcCount(f.arcCount() + 1);
}

int FsaNet::add_outarc_for_a_node(int from, int& to, int left, int centre, int right, int label,
                                  std::vector<TriphoneNodeMerge>& net,
                                  FixElementMemPool<TriphoneArcMerge>* pool, int weight) {
  const int32_t t = updateTriphone(left, centre, right);
  const int16_t w = updateWeight(t, weight);
  for (const TriphoneArcMerge* a = net[static_cast<size_t>(from)].outArcs; a != nullptr;
       a = a->nextOut) {
    if (reusable(net, a, t, label, w)) {
      to = a->to();
      return 0;
    }
  }
  to = newWorkNode(net);
  newWorkArc(net, pool, from, to, t, label, w);
  return 0;
}

int FsaNet::add_arc_between_two_node(int from, int to, int left, int centre, int right, int label,
                                     std::vector<TriphoneNodeMerge>& net,
                                     FixElementMemPool<TriphoneArcMerge>* pool, int weight) {
  const int32_t t = updateTriphone(left, centre, right);
  const int16_t w = updateWeight(t, weight);
  for (const TriphoneArcMerge* a = net[static_cast<size_t>(from)].outArcs; a != nullptr;
       a = a->nextOut)
    if (a->to() == to && a->triphone() == t && a->label() == label && a->weight == w) return 0;
  // A node that would only repeat another's single arc into `to` is folded
  // into it by the merge passes, which compare whole arc sets; joining it
  // here to a node with further arcs would give its paths those arcs too.
  newWorkArc(net, pool, from, to, t, label, w);
  return 0;
}

int FsaNet::word2phone(const std::string& word, std::unordered_set<uint64_t>& hashes,
                       std::vector<std::vector<PhoneInfo>>& out, bool extend,
                       const std::string* written) {
  if (written != nullptr && writtenEntry(*written)) {
    // The ids the word stage gave the entry (its extended words are stored
    // by now), each pronounced as the compile pronounces it.
    if (entryKnown(hashes, *written, word)) return -1;
    std::vector<int32_t> ids;
    if (writtenEntryIds(*written, ids, nullptr, false) != 0) return fsa_err::kBuildNet;
    hashes.insert(entryKey(*written, word));
    std::vector<PronunciationList> lists;
    const int64_t lexiconWords = wordSyms_->wordCount;
    for (int32_t id : ids) {
      lists.emplace_back();
      int count = 0;
      if (id <= lexiconWords)
        dictPronunciations(id, lists.back());
      else
        get_phone_list(lists.back(), count, id);
    }
    get_oneword_phone_array(ids, lists, out);
    return 0;
  }
  const uint64_t h = MurmurHash::MurmurHash64A(word.data(), word.size(), 0);
  if (!hashes.insert(h).second) return -1;
  std::vector<std::string> pieces;
  if (languageType_ == FSA_LANGUAGE_JAPANESE)
    sp::split_full_str(word, pieces, "/", 1);
  else if (languageType_ == FSA_LANGUAGE_THAI)
    sp::split_full_str(word, pieces, " ", 1);
  else
    sp::split_full_str(word, pieces, " ", 2);
  std::vector<PronunciationList> lists;
  std::vector<int32_t> ids;
  bool failed = false;
  for (const std::string& piece : pieces) {
    if (get_phone_list(piece, lists, ids, extend) != 0) {
      LOG(ERROR) << "word2phone | get_phone_list err, skip the word";
      failed = true;
    }
  }
  if (ids.empty() || lists.empty() || failed) return fsa_err::kBuildNet;
  get_oneword_phone_array(ids, lists, out);
  return 0;
}

int FsaNet::insert_to_curslot_triphone_net(UpdateRecords& entries, UpdateRecords& exits,
                                           std::vector<TriphoneNodeMerge>& net,
                                           FixElementMemPool<TriphoneArcMerge>* pool,
                                           const std::vector<std::vector<PhoneInfo>>& prons,
                                           int eps, int weight) {
  for (const std::vector<PhoneInfo>& raw : prons) {
    const size_t n = raw.size();
    if (n < 2) continue;
    // Phones without a word end carry the epsilon word, as in the compile.
    std::vector<PhoneInfo> p = raw;
    for (PhoneInfo& e : p)
      if (e.wordId == 0) e.wordId = eps;
    auto none = [&](size_t i) { return p[i].wordId == eps; };
    int32_t m = 0;
    for (size_t i = 0; i < n; ++i) m += none(i) ? 0 : 1;
    const int32_t share = (weight != 0 && m != 0) ? weight / m : 0;
    const int16_t entryShare = static_cast<int16_t>(none(0) ? 0 : share);
    const int16_t exitShare = static_cast<int16_t>(!none(n - 1) ? share : (m == 0 ? weight : 0));
    // A two-phone word's entry is also its exit: one node of its own.
    const int32_t own = n == 2 ? static_cast<int32_t>(entries.size() + exits.size() + 1) : 0;

    const RecordKey entryKey{p[0].phone, p[1].phone, p[0].wordId, p[1].wordId, entryShare, own};
    auto e = entries.find(entryKey);
    if (e == entries.end()) {
      UpdateNetInfo r;
      r.node = static_cast<uint32_t>(newWorkNode(net));
      r.firstPhone = static_cast<int16_t>(p[0].phone);
      r.secondPhone = static_cast<int16_t>(p[1].phone);
      r.firstLabel = p[0].wordId;
      r.secondLabel = p[1].wordId;
      r.entryShare = entryShare;
      r.twoPhones = n == 2 ? 1 : 0;
      e = entries.emplace(entryKey, r).first;
    }
    const int32_t a = static_cast<int32_t>(e->second.node);

    const RecordKey exitKey{p[n - 2].phone, p[n - 1].phone, 0, 0, exitShare, own};
    auto x = exits.find(exitKey);
    if (x == exits.end()) {
      UpdateNetInfo r;
      r.node = n == 2 ? static_cast<uint32_t>(a) : static_cast<uint32_t>(newWorkNode(net));
      r.firstPhone = static_cast<int16_t>(p[n - 2].phone);
      r.secondPhone = static_cast<int16_t>(p[n - 1].phone);
      r.firstLabel = p[n - 2].wordId;
      r.secondLabel = p[n - 1].wordId;
      r.exitShare = exitShare;
      x = exits.emplace(exitKey, r).first;
    }
    const int32_t b = static_cast<int32_t>(x->second.node);

    int cur = a;
    for (size_t j = 0; j + 4 <= n; ++j)
      add_outarc_for_a_node(cur, cur, p[j].phone, p[j + 1].phone, p[j + 2].phone, p[j + 2].wordId,
                            net, pool, none(j + 1) ? 0 : share);
    if (n > 2)
      add_arc_between_two_node(cur, b, p[n - 3].phone, p[n - 2].phone, p[n - 1].phone,
                               p[n - 1].wordId, net, pool, none(n - 2) ? 0 : share);
  }
  return 0;
}

int FsaNet::insert_slot_to_triphone_net(UpdateRecords& entries, UpdateRecords& exits,
                                        std::vector<TriphoneNodeMerge>& net,
                                        FixElementMemPool<TriphoneArcMerge>* pool) {
  const uint64_t key = updateSlotKey_;
  // Copies: adding the new words' records to neighbouring slots may add to
  // this slot's own sets when the slot is its own neighbour.
  const TriNetInfoSet left = leftBorderContexts[key];
  const TriNetInfoSet right = rightBorderContexts[key];
  const int sil = silPhoneId_;
  const int eps = wordSyms_->get("-", 1);
  auto asContext = [](const UpdateNetInfo& r) {
    return TriNetInfo{static_cast<int32_t>(r.node), r.firstPhone, r.secondPhone, r.firstLabel,
                      r.secondLabel};
  };
  for (const auto& kv : entries) {
    const UpdateNetInfo& e = kv.second;
    for (const TriNetInfo& t : left) {
      int x = 0;
      add_outarc_for_a_node(t.node, x, t.firstPhone, t.secondPhone, e.firstPhone, e.firstLabel, net,
                            pool, derivedShare(net[static_cast<size_t>(t.node)].outArcs));
      add_arc_between_two_node(x, static_cast<int>(e.node), t.secondPhone, e.firstPhone,
                               e.secondPhone, e.secondLabel, net, pool, e.entryShare);
    }
    for (uint64_t neighbour : leftSlotHash[key])
      rightBorderContexts[neighbour].insert(asContext(e));
  }
  // The arc into a context node carries the triphone of the context's
  // first phone; into a node without out-arcs (the end of the network) it
  // carries the silence triphone, as the compile makes it.
  auto into = [&](int from, const TriNetInfo& t, int left) {
    const bool end = net[static_cast<size_t>(t.node)].outArcs == nullptr;
    add_arc_between_two_node(from, t.node, end ? -1 : left, t.firstPhone, t.secondPhone,
                             t.secondLabel, net, pool,
                             derivedShare(net[static_cast<size_t>(t.node)].inArcs));
  };
  for (const auto& kv : exits) {
    const UpdateNetInfo& e = kv.second;
    for (const TriNetInfo& t : right) {
      int y = 0;
      add_outarc_for_a_node(static_cast<int>(e.node), y, e.firstPhone, e.secondPhone, t.firstPhone,
                            t.firstLabel, net, pool, e.exitShare);
      into(y, t, e.secondPhone);
    }
    // The same ways out with a silence after the word: the context's phones
    // and labels follow the silence, so no label of the context is lost. The
    // silence stands between the word's last phone and the context's first.
    int y1 = 0;
    add_outarc_for_a_node(static_cast<int>(e.node), y1, e.firstPhone, e.secondPhone, sil, eps, net,
                          pool, e.exitShare);
    for (const TriNetInfo& t : right) {
      int y2 = 0;
      add_outarc_for_a_node(y1, y2, e.secondPhone, sil, t.firstPhone, t.firstLabel, net, pool, 0);
      into(y2, t, sil);
    }
    for (uint64_t neighbour : rightSlotHash[key])
      leftBorderContexts[neighbour].insert(asContext(e));
  }
  return 0;
}

int FsaNet::update_triphone_net(const Fsa_res_loader& loader, std::vector<TriphoneNodeMerge>& net,
                                FixElementMemPool<TriphoneArcMerge>* pool) {
  PerfLogRpt timer("update_triphone_net");
  const int eps = wordSyms_->get("-", 1);
  UpdateRecords entries, exits;
  std::unordered_set<uint64_t>& hashes = wordHashTable[updateSlotKey_];
  for (const SlotBlockLine& block : loader.slotBlocks) {
    for (size_t i = 0; i < block.words.size(); ++i) {
      std::vector<std::vector<PhoneInfo>> prons;
      if (word2phone(block.words[i], hashes, prons, true,
                     i < block.written.size() ? &block.written[i] : nullptr) != 0)
        continue;
      const int32_t level = i < block.levels.size() ? block.levels[i] : 0;
      const int weight = level >= 1 && level <= 4 ? compileOptions_.fsalevel[level - 1] : 0;
      insert_to_curslot_triphone_net(entries, exits, net, pool, prons, eps, weight);
    }
  }
  insert_slot_to_triphone_net(entries, exits, net, pool);
  for (int pass = 0; pass < 3; ++pass) {
    merge_triphone_net(net);
    rebuildInArcs(net);
  }
  clean_net(net);
  return 0;
}
