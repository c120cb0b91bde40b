// Grammar compile, word level: slot word lists, the word-level network of
// the net lines, epsilon removal into the pooled network, and the compact
// word network a compiled grammar keeps.
#include <algorithm>
#include <deque>
#include <tuple>

#include "fsa/fsa_net.h"
#include "fsa_case_fold.h"
#include "fsa_codes.h"
#include "log/logging.h"
#include "util/murmur_hash.h"

namespace {

// Longest run of epsilon arcs that removal accepts.
const int kMaxEpsilonRun = 15;
// Stores a copy of the arc and keeps arcCount equal to arcs.size(). The caller may therefore go on
// changing its own arc and append it again, as addWordStr2WordNet does along a chain.
void append_arc(FsaNetNode& node, const FsaNetArc& arc) {
  node.arcs.push_back(arc);
  node.arcCount = node.arcs.size();
}

}  // namespace

// Tries the cheapest answer first: a key already in the slot's hash set ends the call, then a
// written entry takes its ids from writtenEntryIds, then the whole word is looked up in the
// lexicon, and only then is it spelt from several lexicon words. slotWordCount grows by the number
// of lexicon words, not of entries, so an entry spelt from three words adds 3.
int FsaNet::addOneWord2Slot(uint64_t slotHash, OneSlot* list, const std::string& word,
                            int& slotWordCount, int level, const std::string* slotName,
                            const std::string* written) {
  const std::string& asWritten = written != nullptr ? *written : word;
  const uint64_t h = entryKey(asWritten, word);
  std::unordered_set<uint64_t>& hashes = wordHashTable[slotHash];
  const std::string where =
      slotName != nullptr ? "slot <" + fsa_log::excerpt(*slotName) + ">: " : std::string();
  if (hashes.count(h) != 0) {
    // Kept once, as first written.
    const auto first = entrySpelling_.find({slotHash, h});
    // word2phone adds keys to the same hash sets without recording a spelling, so a known key may
    // have no text here. The message then speaks of "an entry before it".
    const std::string same = first != entrySpelling_.end() ? first->second : std::string();
    LOG(WARNING) << "addOneWord2Slot | grammar: " << where << "the entry "
                 << fsa_log::quoted(asWritten) << " is the same as "
                 << (same.empty() ? std::string("an entry before it") : fsa_log::quoted(same))
                 << " (case, diacritics and punctuation aside): it is kept once, as first written";
    noteDropped(slotName, asWritten,
                same.empty() ? std::string("a duplicate") : "the same as \"" + same + "\"");
    return 0;
  }
  int32_t weight = 0;
  // Levels count from 1 and the table from 0: level 3 takes fsalevel[2]. A level outside 1 to 4
  // leaves the weight at 0.
  if (level >= 1 && level <= 4) weight = compileOptions_.fsalevel[level - 1];

  if (writtenEntry(asWritten)) {
    std::vector<int32_t> ids;
    std::string why;
    std::string spelt;
    if (writtenEntryIds(asWritten, ids, &why, true, &spelt) != 0) {
      LOG(WARNING) << "addOneWord2Slot | grammar: " << where << "the entry "
                   << fsa_log::quoted(asWritten) << " is left out of the slot: " << why;
      noteDropped(slotName, asWritten, why);
      return 0;
    }
    if (!spelt.empty())
      LOG(WARNING) << "addOneWord2Slot | grammar: " << where << "the word "
                   << fsa_log::quoted(asWritten)
                   << " is not in the lexicon: it is spelt from the lexicon's words as "
                   << fsa_log::quoted(spelt);
    // The key is recorded only once the ids are there. A written entry refused above leaves no
    // key, so a repeat of it is judged afresh and not reported as a duplicate.
    hashes.insert(h);
    entrySpelling_[{slotHash, h}] = asWritten;
    OneWord entry;
    entry.text = asWritten.c_str();
    entry.wordIds = ids;
    entry.weight = static_cast<int16_t>(weight);
    list->push_back(entry);
    slotWordCount += static_cast<int>(ids.size());
    return 1;
  }
  hashes.insert(h);
  entrySpelling_[{slotHash, h}] = asWritten;

  int32_t id;
  // A Japanese word skips this lookup and goes through get_wordid_list even if the lexicon holds
  // it whole. The id has no value until inLexicon succeeds, so it must not be read outside this
  // branch.
  if (languageType_ != FSA_LANGUAGE_JAPANESE && inLexicon(word.data(), word.size(), &id)) {
    OneWord entry;
    entry.text = word.c_str();
    entry.wordIds.push_back(id);
    entry.weight = static_cast<int16_t>(weight);
    list->push_back(entry);
    ++slotWordCount;
    return 1;
  }
  std::vector<int32_t> ids;
  bool notFound = false;
  get_wordid_list(word, ids, notFound, 1, 0, false);
  if (notFound) {
    LOG(WARNING) << "addOneWord2Slot | grammar: " << where << "the word " << fsa_log::quoted(word)
                 << " is not in the lexicon and cannot be spelt from its words: it is left out "
                    "of the slot";
    noteDropped(slotName, asWritten, "not in the lexicon and cannot be spelt from its words");
    return 0;
  }
  // The limit itself is already too many: an entry of exactly kMaxSlotEntryWords ids is refused,
  // which is why the messages name one less.
  if (ids.size() >= static_cast<size_t>(kMaxSlotEntryWords)) {
    LOG(WARNING) << "addOneWord2Slot | grammar: " << where << "the word " << fsa_log::quoted(word)
                 << " is spelt from " << ids.size() << " lexicon words, more than "
                 << kMaxSlotEntryWords - 1 << ": it is left out of the slot";
    noteDropped(slotName, asWritten,
                "spelt from more than " + std::to_string(kMaxSlotEntryWords - 1) + " words");
    return 0;
  }
  if (ids.empty()) {
    LOG(WARNING) << "addOneWord2Slot | grammar: " << where << "the word " << fsa_log::quoted(word)
                 << " gives no lexicon word: it is left out of the slot";
    noteDropped(slotName, asWritten, "gives no lexicon word");
    return 1;
  }
  // A slot word of several lexicon words ("living room") is what it says,
  // and so is one written with capitals ("Kitchen").
  const std::string spelt = spelling(ids);
  if (spelt != word && spelt != fsa_case::lower(word, utf8Text()))
    LOG(WARNING) << "addOneWord2Slot | grammar: " << where << "the word " << fsa_log::quoted(word)
                 << " is not in the lexicon: it is spelt from the lexicon's words as "
                 << fsa_log::quoted(spelt);
  OneWord entry;
  entry.text = word.c_str();
  entry.wordIds = ids;
  entry.weight = static_cast<int16_t>(weight);
  list->push_back(entry);
  slotWordCount += static_cast<int>(ids.size());
  return 1;
}

// An entry without a slot name is stored under an empty one, so callers can pass their slotName
// pointer on unchecked.
void FsaNet::noteDropped(const std::string* slot, const std::string& entry,
                         const std::string& reason) {
  droppedEntries_.push_back({slot != nullptr ? *slot : std::string(), entry, reason});
}

// Numbers grammar nodes in the order they are first asked for, so indices into net stay dense
// whatever the grammar's own numbers are. A new node grows net and may move its elements: hold
// indices across this call, not references.
int FsaNet::oldNode2NewNodeForWordNetBuild(int grammarNode, std::vector<FsaNetNode>& net,
                                           std::unordered_map<int32_t, int32_t>& nodeMap) {
  auto it = nodeMap.find(grammarNode);
  if (it != nodeMap.end()) return it->second;
  const int32_t id = static_cast<int32_t>(net.size());
  nodeMap[grammarNode] = id;
  net.emplace_back();
  return id;
}

// Lays one entry as a chain from one grammar node to the other, with inner nodes that nodeMap
// doesn't know. With ids {7, 9, 4}, weight 10 and an empty net, from becomes 0, the inner nodes 1
// and 2, and to 3. Each arc weighs 10 / 3 = 3; the remainder of 1 is dropped.
int FsaNet::addWordStr2WordNet(int from, int to, const std::vector<int32_t>& wordIds,
                               std::vector<FsaNetNode>& net,
                               std::unordered_map<int32_t, int32_t>& nodeMap, uint8_t slotIndex,
                               int weight) {
  if (wordIds.empty()) {
    LOG(WARNING) << "addWordStr2WordNet | WARNING: fsa_net.h | addPrntn2WordNet: the prntnVec is "
                    "empty"
                 << " Warning: ret = " << fsa_err::kBuildNet;
    return fsa_err::kBuildNet;
  }
  // Every arc of the chain carries an equal share of the word's weight.
  const int16_t share =
      static_cast<int16_t>(static_cast<int16_t>(weight) / static_cast<int>(wordIds.size()));
  FsaNetArc arc;
  arc.slotIndex = slotIndex;
  arc.weight = share;
  int32_t cur = oldNode2NewNodeForWordNetBuild(from, net, nodeMap);
  for (size_t i = 0; i + 1 < wordIds.size(); ++i) {
    const int32_t next = static_cast<int32_t>(net.size());
    net.emplace_back();
    arc.inWordId = arc.outWordId = wordIds[i];
    arc.to = next;
    arc.wordEnd = 0;
    append_arc(net[static_cast<size_t>(cur)], arc);
    cur = next;
  }
  // The target is mapped only now, so a new one is numbered after the chain.
  const int32_t last = oldNode2NewNodeForWordNetBuild(to, net, nodeMap);
  arc.inWordId = arc.outWordId = wordIds.back();
  arc.to = last;
  // Only the last arc ends the word. An entry of one id never enters the loop above and consists
  // of this arc alone.
  arc.wordEnd = 1;
  append_arc(net[static_cast<size_t>(cur)], arc);
  return 0;
}

int FsaNet::addOneSlot2WordNet(int from, int to, uint64_t slotHash, std::vector<FsaNetNode>& net,
                               std::unordered_map<int32_t, int32_t>& nodeMap) {
  // The caller logs the refusal with the grammar line.
  auto it = slotTable.find(slotHash);
  // An unknown, unset or empty slot is refused before net or nodeMap is touched, so a failed call
  // leaves both as they were.
  if (it == slotTable.end() || it->second.second == nullptr) return fsa_err::kSlotNet;
  const OneSlot& words = *it->second.second;
  if (words.empty()) return fsa_err::kSlotNet;
  const uint8_t index = it->second.first;
  // Entries become parallel paths between the same two grammar nodes: three entries of one id each
  // give three arcs side by side. All carry the slot's index, which tells later stages where the
  // words came from.
  for (const OneWord& w : words)
    addWordStr2WordNet(from, to, w.wordIds, net, nodeMap, index, w.weight);
  // Both ends are normally mapped by the loop above, so these calls just read their indices back.
  // The map goes from grammar node number to index in net.
  slotBoundaryMap[from] = oldNode2NewNodeForWordNetBuild(from, net, nodeMap);
  slotBoundaryMap[to] = oldNode2NewNodeForWordNetBuild(to, net, nodeMap);
  return 0;
}

// Node numbers stay the same, and nodes that no word arc reaches, other than node 0, get no
// out-arcs. For 0 -epsilon-> 1 -word 5-> 2, node 0 gets an arc for word 5 straight to 2, while
// node 1 is left bare. After a return of -1 the nodes may be partly filled.
int FsaNet::removeEpsionArcFromWordNet(std::vector<FsaNetNode>& net,
                                       std::vector<tagFsaWordNetNode>& nodes, int epsilonId,
                                       FixElementMemPool<tagFsaWordNetArc>* pool) {
  const size_t n = net.size();
  nodes.resize(n);
  if (n == 0) return 0;

  // Longest run of epsilon arcs that starts at each node (the network is
  // acyclic: the net lines passed the cycle check). -1: not computed yet.
  std::vector<int32_t> run(n, -1);
  std::vector<std::pair<size_t, size_t>> stack;  // (node, next arc position)
  // Depth first with its own stack, so a long epsilon chain can't exhaust the call stack. Results
  // stay in run across calls. For 3 -epsilon-> 4 -epsilon-> 5 it sets run[5] = 0, then run[4] = 1,
  // then run[3] = 2.
  auto run_from = [&](size_t start) {
    stack.assign(1, {start, 0});
    while (!stack.empty()) {
      const size_t v = stack.back().first;
      const std::vector<FsaNetArc>& arcs = net[v].arcs;
      // A reference into the top of the stack, so the position survives until this node is on top
      // again. The push below may move the stack's storage, so j must not be used after it; the
      // continue sees to that.
      size_t& j = stack.back().second;
      while (j < arcs.size() &&
             (arcs[j].inWordId != epsilonId || run[static_cast<size_t>(arcs[j].to)] >= 0))
        ++j;
      if (j < arcs.size()) {
        stack.push_back({static_cast<size_t>(arcs[j].to), 0});
        continue;
      }
      int32_t longest = 0;
      for (const FsaNetArc& a : arcs)
        if (a.inWordId == epsilonId)
          longest = std::max(longest, run[static_cast<size_t>(a.to)] + 1);
      // Reached only when every epsilon target of v has its run, since the scan above stops at the
      // first one without.
      run[v] = longest;
      stack.pop_back();
    }
  };

  // Breadth first from node 0 over word arcs. Every node reached gets, as
  // pooled out-arcs, its own word arcs and those of every node its epsilon
  // arcs lead to (each reached node contributing once).
  std::vector<char> queued(n, 0);
  std::vector<char> inClosure(n, 0);
  std::vector<size_t> closure;
  std::deque<size_t> queue(1, 0);
  queued[0] = 1;
  while (!queue.empty()) {
    const size_t u = queue.front();
    queue.pop_front();
    run_from(u);
    // A run of 15 epsilon arcs passes and one of 16 fails. Only nodes taken from the queue are
    // tested, but a node reached from them by epsilon arcs has a shorter run than they do.
    if (run[u] > kMaxEpsilonRun) return -1;
    closure.assign(1, u);
    inClosure[u] = 1;
    // The closure grows while it is walked, so it is indexed and its size read anew each round;
    // iterators would be invalidated by push_back.
    for (size_t c = 0; c < closure.size(); ++c) {
      for (const FsaNetArc& a : net[closure[c]].arcs) {
        const size_t t = static_cast<size_t>(a.to);
        if (a.inWordId == epsilonId) {
          // Two epsilon ways to the same node would otherwise copy its word arcs twice.
          if (!inClosure[t]) {
            inClosure[t] = 1;
            closure.push_back(t);
          }
          continue;
        }
        tagFsaWordNetArc* p = pool->Malloc();
        *p = tagFsaWordNetArc();
        p->inWordId = a.inWordId;
        p->outWordId = a.outWordId;
        // The arc leaves u even when it was found on another node of the closure; this is what
        // makes the epsilon arcs unnecessary.
        p->from = static_cast<int32_t>(u);
        p->to = a.to;
        p->wordEnd = a.wordEnd;
        p->slotIndex = a.slotIndex;
        p->weight = a.weight;
        linkWordArc(nodes, p);
        if (!queued[t]) {
          queued[t] = 1;
          queue.push_back(t);
        }
      }
    }
    // Clears only the marks this round set, which spares a sweep over all n nodes for each node
    // taken from the queue.
    for (size_t v : closure) inClosure[v] = 0;
  }
  return 0;
}

// Keeps the input word id, slot index, target and weight of each arc; the output word id and word
// end mark are not carried over.
int FsaNet::save_wordnet(std::vector<tagFsaWordNetNode>& nodes, std::vector<WordNetNodeMin>& out) {
  out.clear();
  out.reserve(nodes.size());
  for (const tagFsaWordNetNode& node : nodes) {
    WordNetNodeMin list;
    list.reserve(node.outArcs.size());
    for (const tagFsaWordNetArc* a : node.outArcs) {
      WordNetArcMin m;
      m.wordId = a->inWordId;
      m.slotIndex = a->slotIndex;
      m.to = a->to;
      m.weight = a->weight;
      list.push_back(m);
    }
    // Ascending by word id; equal word ids in a fixed order as well, so the
    // same grammar gives the same network everywhere.
    std::sort(list.begin(), list.end(), [](const WordNetArcMin& a, const WordNetArcMin& b) {
      // Arcs given as (word 7, to 3), (word 5, to 9), (word 7, to 2) come out as (5, 9), (7, 2),
      // (7, 3).
      return std::make_tuple(a.wordId, a.to, a.slotIndex, a.weight) <
             std::make_tuple(b.wordId, b.to, b.slotIndex, b.weight);
    });
    // A node without arcs gets an empty list too, because the targets in m.to are positions in
    // out.
    out.push_back(std::move(list));
  }
  return 0;
}
