// Slot update of a compiled grammar: the driver and the word stage. New words
// of the update text are added to the selected slot of the compact word net
// (as chains between the slot's word-level border nodes), the word net is
// rebuilt and merged, then the triphone stage adds their pronunciations and
// the network statistics are recounted.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "fsa/fsa_net.h"
#include "fsa/fsa_res_loader.h"
#include "fsa/fsa_update_net.h"
#include "fsa_codes.h"
#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "util/murmur_hash.h"
#include "util/string_util.h"
#include "wfst/word_syms_res.h"

namespace {

// Frees the working signature pool of the triphone stage however the update
// ends (clean_triphone_net frees it on the normal path).
struct SigPoolGuard {
  explicit SigPoolGuard(FsaRes* r) : res(r) {}
  ~SigPoolGuard() {
    delete res->workSigPool;
    res->workSigPool = nullptr;
  }
  FsaRes* res;
};

}  // namespace

int FsaNet::updateRes(const void* data, int size) {
  PerfLogRpt timer("updateRes");
  // The update needs all three: the epsilon word labels arcs without a word,
  // and the sentence marks are the network's start and end words.
  const bool haveWords = wordSyms_ != nullptr && wordSyms_->get("-", 1) >= 0 &&
                         wordSyms_->get("<s>", 3) >= 0 && wordSyms_->get("</s>", 4) >= 0;
  if (!haveWords) {
    LOG(ERROR)
        << "updateRes | Get epsilon, start, end id failed, may be resource has been damaged, "
           "please check"
        << error_ret(fsa_err::kUpdateWord);
    return fsa_err::kUpdateWord;
  }
  if (size < 0 || (data == nullptr && size > 0)) {
    LOG(ERROR) << "updateRes | FSA parseFsaSlotFile failed" << error_ret(fsa_err::kUpdateWord);
    return fsa_err::kUpdateWord;
  }
  // A text written as slot blocks names its slot itself.
  const bool names = size > 0 && static_cast<const char*>(data)[0] == '<';
  if (updateSlotName_[0] == 0 && !names) {
    LOG(ERROR) << "updateRes | Update fsa failed, slot name to update is null"
               << error_ret(fsa_err::kUpdateNoSlot);
    return fsa_err::kUpdateNoSlot;
  }
  // The key is that of the name held, whatever was offered to slot_name since.
  updateSlotKey_ = MurmurHash::MurmurHash64A(updateSlotName_, std::strlen(updateSlotName_), 0);

  Fsa_res_loader parser;
  parser.updateType(languageType_);
  const int parsed = parser.parseFsaForUpdate(static_cast<const char*>(data),
                                              static_cast<uint64_t>(size), updateSlotName_);
  if (parsed != 0) {
    LOG(ERROR) << "updateRes | FSA parseFsaSlotFile failed" << error_ret(parsed);
    return parsed;
  }
  // The slot a text written as slot blocks names serves this update only:
  // the slot chosen with slot_name stays for the next.
  struct SlotRestore {
    FsaNet* net;
    bool active = false;
    char name[kSlotNameSize];
    uint64_t key = 0;
    uint32_t index = 0;
    ~SlotRestore() {
      if (!active) return;
      std::memcpy(net->updateSlotName_, name, sizeof name);
      net->updateSlotKey_ = key;
      net->updateSlotIndex_ = index;
    }
  } restore{this};
  const int named = takeNamedSlot(parser);
  if (named < 0) {
    std::memcpy(restore.name, updateSlotName_, sizeof restore.name);
    restore.key = updateSlotKey_;
    restore.index = updateSlotIndex_;
    restore.active = true;
    const std::string& name = parser.slotBlocks.front().name;
    std::memcpy(updateSlotName_, name.c_str(), name.size() + 1);
    updateSlotKey_ = MurmurHash::MurmurHash64A(name.data(), name.size(), 0);
  } else if (named > 0) {
    return named;
  }
  droppedEntries_ = parser.dropped;
  entrySpelling_.clear();
  struct SpellingRelease {
    FsaNet* net;
    ~SpellingRelease() { net->entrySpelling_.clear(); }
  } releaseSpelling{this};
  // One cap for the compile and the update: an update that would take the
  // slot past it is refused before anything changes.
  {
    std::unordered_set<uint64_t> known = wordHashTable[updateSlotKey_];
    const size_t before = known.size();
    for (const SlotBlockLine& block : parser.slotBlocks)
      for (size_t w = 0; w < block.words.size(); ++w) {
        const std::string& written = w < block.written.size() ? block.written[w] : block.words[w];
        if (!entryKnown(known, written, block.words[w]))
          known.insert(entryKey(written, block.words[w]));
      }
    if (known.size() > static_cast<size_t>(Fsa_res_loader::kMaxSlotWords)) {
      LOG(ERROR) << "updateRes | update of slot <"
                 << fsa_log::excerpt(updateSlotName_, std::strlen(updateSlotName_))
                 << ">: the slot holds " << before << " entries and the update adds "
                 << known.size() - before << ", past the limit of " << Fsa_res_loader::kMaxSlotWords
                 << " a slot holds: nothing is added (compile the grammar anew with the list "
                    "split into slots of its own)"
                 << error_ret(fsa_err::kSlotFull);
      return fsa_err::kSlotFull;
    }
  }
  FsaRes& net = *fsaRes_;
  for (size_t i = 0; i < net.slotNames.size(); ++i)
    if (net.slotNames[i] == updateSlotName_) updateSlotIndex_ = static_cast<uint32_t>(i);
  if (languageType_ == FSA_LANGUAGE_JAPANESE) fbSplitWord(parser);

  const int words = update_wordnet(parser);
  if (words != 0) return words;

  {
    SigPoolGuard guard(fsaRes_.get());
    FixElementMemPool<TriphoneArcMerge> pool(512, 1, 1);
    std::vector<TriphoneNodeMerge> work;
    transform_triphone_net(work, &pool);
    update_triphone_net(parser, work, &pool);
    clean_triphone_net(work);
  }

  net.arcCount = 0;
  net.finalNodeCount = 0;
  net.finalNodes.clear();
  recountTriphoneNet();
  LOG(INFO) << "updateRes | slot_name: <"
            << fsa_log::excerpt(updateSlotName_, std::strlen(updateSlotName_))
            << "> update success";
  return 0;
}

int FsaNet::takeNamedSlot(const Fsa_res_loader& parser) const {
  size_t named = 0;
  for (const SlotBlockLine& b : parser.slotBlocks) named += b.named ? 1 : 0;
  if (named == 0) return 0;
  const std::string& name = parser.slotBlocks.front().name;
  for (const SlotBlockLine& b : parser.slotBlocks) {
    if (b.named && b.name == name) continue;
    LOG(ERROR) << "updateRes | an update text names one slot: all its statements are "
                  "<SLOT>:WORD|WORD; for the same slot, or all lists of words for the slot "
                  "chosen with slot_name; this one names <"
               << fsa_log::excerpt(name) << "> and "
               << (b.named ? "<" + fsa_log::excerpt(b.name) + ">" : std::string("a plain list"))
               << ": nothing is added" << error_ret(fsa_err::kUpdateWord);
    return fsa_err::kUpdateWord;
  }
  const uint64_t key = MurmurHash::MurmurHash64A(name.data(), name.size(), 0);
  if (name.size() >= static_cast<size_t>(kSlotNameSize) || wordHashTable.count(key) == 0) {
    LOG(ERROR) << "updateRes | the update text names slot <" << fsa_log::excerpt(name)
               << ">, which is no slot of this grammar: nothing is added"
               << error_ret(fsa_err::kNoSlot);
    return fsa_err::kNoSlot;
  }
  return -1;
}

int FsaNet::update_wordnet(const Fsa_res_loader& loader) {
  PerfLogRpt timer("update_wordnet");
  FsaRes& net = *fsaRes_;
  // Every statement names the update slot: without a place in the network
  // there is nothing to join new words to, and nothing is changed.
  auto places = slotLRNodeTable.find(updateSlotKey_);
  if (places == slotLRNodeTable.end()) {
    LOG(ERROR) << "update_wordnet | Update slot is not exist in the origin net"
               << error_ret(fsa_err::kUpdateNoSlot);
    return fsa_err::kUpdateNoSlot;
  }
  const int32_t counter = extendWordCounter_;
  const uint8_t slot = static_cast<uint8_t>(updateSlotIndex_ & 0xFFu);
  auto wordNode = [&](int32_t grammarNode) {
    auto it = net.slotNodeMap.find(grammarNode);
    return it != net.slotNodeMap.end() ? it->second : 0;
  };
  // One running set for the whole text: a word written in two statements is
  // added once here, as in the triphone stage, so both stages give the same
  // words the same extended-word ids.
  std::unordered_set<uint64_t> known = wordHashTable[updateSlotKey_];
  const std::string slotName = updateSlotName_;
  for (const SlotBlockLine& block : loader.slotBlocks) {
    std::vector<std::vector<int32_t>> chains;
    for (size_t w = 0; w < block.words.size(); ++w) {
      const std::string& word = block.words[w];
      const std::string& written = w < block.written.size() ? block.written[w] : word;
      if (entryKnown(known, written, word)) {
        const auto first = entrySpelling_.find({updateSlotKey_, entryKey(written, word)});
        const std::string same = first != entrySpelling_.end() ? first->second : std::string();
        LOG(WARNING) << "update_wordnet | update of slot <" << fsa_log::excerpt(slotName)
                     << ">: the entry " << fsa_log::quoted(written)
                     << (same.empty() ? std::string(" is in the slot already")
                                      : " is the same as " + fsa_log::quoted(same))
                     << " (case, diacritics and punctuation aside): it is kept once";
        noteDropped(
            &slotName, written,
            same.empty() ? std::string("in the slot already") : "the same as \"" + same + "\"");
        continue;
      }
      if (writtenEntry(written)) {
        std::vector<int32_t> ids;
        std::string why;
        if (writtenEntryIds(written, ids, &why, true) != 0) {
          LOG(WARNING) << "update_wordnet | update of slot <" << fsa_log::excerpt(slotName)
                       << ">: the entry " << fsa_log::quoted(written) << " is left out: " << why;
          noteDropped(&slotName, written, why);
          continue;
        }
        known.insert(entryKey(written, word));
        entrySpelling_[{updateSlotKey_, entryKey(written, word)}] = written;
        chains.push_back(ids);
        continue;
      }
      known.insert(entryKey(written, word));
      entrySpelling_[{updateSlotKey_, entryKey(written, word)}] = written;
      std::vector<std::string> pieces;
      sp::split_full_str(word, pieces, " ", 2);
      std::vector<int32_t> ids;
      for (const std::string& piece : pieces) {
        bool notFound = false;
        get_wordid_list(piece, ids, notFound, 1, 0, true);
      }
      if (!ids.empty()) {
        chains.push_back(ids);
      } else {
        LOG(WARNING) << "update_wordnet | update of slot <" << fsa_log::excerpt(slotName)
                     << ">: the entry " << fsa_log::quoted(written)
                     << " gives no lexicon word: it is left out";
        noteDropped(&slotName, written, "gives no lexicon word");
      }
    }
    const int32_t nodes = static_cast<int32_t>(net.wordNet.size());
    for (const tagSlotLeftRightNode& place : places->second) {
      const int32_t left = wordNode(place.left);
      const int32_t right = wordNode(place.right);
      // A place whose border nodes the word net lacks (a saved network
      // without word net) takes no chain.
      if (left < 0 || right < 0 || left >= nodes || right >= nodes) continue;
      for (const std::vector<int32_t>& ids : chains) {
        int32_t prev = left;
        for (size_t j = 0; j + 1 < ids.size(); ++j) {
          const int32_t n = static_cast<int32_t>(net.wordNet.size());
          net.wordNet.emplace_back();
          net.wordNet[static_cast<size_t>(prev)].push_back({ids[j], slot, n, 0});
          prev = n;
        }
        net.wordNet[static_cast<size_t>(prev)].push_back({ids.back(), slot, right, 0});
      }
    }
  }

  FixElementMemPool<tagFsaWordNetArc> pool(512, 1, 1);
  std::vector<tagFsaWordNetNode> nodes;
  init_wordnet(nodes, &pool);
  merge_wordnet_new(nodes, &pool);
  clean_wordnet(nodes);
  save_wordnet(nodes, net.wordNet);

  extendWordCounter_ = counter;
  net.digitWordCount = 0;
  return 0;
}

int FsaNet::init_wordnet(std::vector<tagFsaWordNetNode>& nodes,
                         FixElementMemPool<tagFsaWordNetArc>* pool) {
  const FsaRes& net = *fsaRes_;
  nodes.clear();
  nodes.resize(net.wordNet.size());
  for (size_t i = 0; i < net.wordNet.size(); ++i) {
    for (const WordNetArcMin& m : net.wordNet[i]) {
      tagFsaWordNetArc* a = pool->Malloc();
      *a = tagFsaWordNetArc();
      a->inWordId = a->outWordId = m.wordId;
      a->from = static_cast<int32_t>(i);
      a->to = m.to;
      a->slotIndex = static_cast<uint8_t>(m.slotIndex & 0xFFu);
      a->weight = 0;
      linkWordArc(nodes, a);
    }
  }
  return 0;
}

int FsaNet::merge_wordnet_new(std::vector<tagFsaWordNetNode>& nodes,
                              FixElementMemPool<tagFsaWordNetArc>* pool) {
  // The compile's merging (equal incoming, then equal outgoing arc sets,
  // compared exactly) keeps the accepted sentences; the slot node map
  // follows every node it folds. The compile's slot boundary map holds
  // phone-level nodes by now and is left as it is.
  std::unordered_map<int32_t, int32_t> mergeMap;
  for (const auto& entry : fsaRes_->slotNodeMap) mergeMap[entry.second] = entry.second;
  std::unordered_map<int32_t, int32_t> boundary;
  boundary.swap(slotBoundaryMap);
  mergeWordLevel(nodes, pool, mergeMap);
  boundary.swap(slotBoundaryMap);
  for (auto& entry : fsaRes_->slotNodeMap) {
    auto it = mergeMap.find(entry.second);
    if (it != mergeMap.end()) entry.second = it->second;
  }
  return 0;
}

int FsaNet::clean_wordnet(std::vector<tagFsaWordNetNode>& nodes) {
  FsaRes& net = *fsaRes_;
  // Nodes without arcs are dropped, except those the slot node map names (a
  // slot border that a later update joins words to).
  std::vector<uint8_t> named(nodes.size(), 0);
  for (const auto& entry : net.slotNodeMap)
    if (entry.second >= 0 && static_cast<size_t>(entry.second) < nodes.size())
      named[static_cast<size_t>(entry.second)] = 1;
  std::vector<int32_t> number(nodes.size(), -1);
  int32_t next = 0;
  for (size_t i = 0; i < nodes.size(); ++i)
    if (!nodes[i].inArcs.empty() || !nodes[i].outArcs.empty() || named[i] != 0) number[i] = next++;
  std::vector<tagFsaWordNetNode> kept;
  kept.reserve(static_cast<size_t>(next));
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (number[i] < 0) continue;
    kept.emplace_back();
    tagFsaWordNetNode& k = kept.back();
    for (tagFsaWordNetArc* a : nodes[i].outArcs) {
      a->from = number[i];
      a->to = number[static_cast<size_t>(a->to)];
      k.outArcs.insert(a);
      addWordArcSig(k.outSig, *a, a->to);
    }
  }
  // In-arc sets and signatures follow the new numbers.
  for (tagFsaWordNetNode& k : kept)
    for (tagFsaWordNetArc* a : k.outArcs) {
      kept[static_cast<size_t>(a->to)].inArcs.insert(a);
      addWordArcSig(kept[static_cast<size_t>(a->to)].inSig, *a, a->from);
    }
  nodes.swap(kept);
  for (auto& entry : net.slotNodeMap) {
    const int32_t w = entry.second;
    entry.second = (w >= 0 && static_cast<size_t>(w) < number.size() && number[w] >= 0)
                       ? number[static_cast<size_t>(w)]
                       : 0;
  }
  return 0;
}
