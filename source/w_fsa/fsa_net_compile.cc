// Grammar compile driver: checks the net lines, builds the slot word lists
// and the word-level network, removes epsilon arcs, merges, keeps the compact
// word network, records the slot context tables and hands the merged network
// to the phone-level and triphone-level stages.
#include <algorithm>
#include <deque>
#include <memory>

#include "fsa/fsa_net.h"
#include "fsa/fsa_res_loader.h"
#include "fsa/fsa_triphone_net_node.h"
#include "fsa_codes.h"
#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "util/murmur_hash.h"
#include "wfst/word_syms_res.h"

namespace {

// Grammar node numbers the cycle check accepts (the parser's range).
const int32_t kGrammarNodes = Fsa_res_loader::kMaxNodeNumber + 1;

bool is_epsilon_label(const std::string& label) { return label == "-"; }

// A message about a net line: its line number, the reason and its text as
// written (rebuilt from its fields when the parser did not record them).
std::string with_reason(const NetBlockLine& line, const std::string& reason) {
  std::string text = line.text;
  if (text.empty()) {
    text = std::to_string(line.from) + "\t" + std::to_string(line.to) + "\t" +
           (line.isSlot ? "<" + line.label + ">" : line.label);
  }
  return fsa_log::at_line(line.line) + reason + ": " + fsa_log::quoted(text);
}

// Why the net lines fail the cycle check, naming the first line at fault: a
// node number out of range, a line back into node 0, a line whose node node 0
// never reaches, or else the line that closes a cycle.
std::string describe_net_fault(const std::vector<NetBlockLine>& lines) {
  const size_t n = static_cast<size_t>(kGrammarNodes);
  for (const NetBlockLine& l : lines) {
    if (l.from < 0 || l.from >= kGrammarNodes || l.to < 0 || l.to >= kGrammarNodes)
      return with_reason(l,
                         "a node number is out of range 0.." + std::to_string(kGrammarNodes - 1));
  }
  for (const NetBlockLine& l : lines) {
    if (l.to == 0)
      return with_reason(l, "no line may lead into node 0, where every sentence starts");
  }
  std::vector<std::vector<size_t>> out(n);  // line indexes by from-node, in file order
  for (size_t i = 0; i < lines.size(); ++i) out[static_cast<size_t>(lines[i].from)].push_back(i);
  std::vector<char> reached(n, 0);
  std::deque<int32_t> queue(1, 0);
  reached[0] = 1;
  while (!queue.empty()) {
    const int32_t u = queue.front();
    queue.pop_front();
    for (size_t i : out[static_cast<size_t>(u)]) {
      const size_t v = static_cast<size_t>(lines[i].to);
      if (!reached[v]) {
        reached[v] = 1;
        queue.push_back(lines[i].to);
      }
    }
  }
  for (const NetBlockLine& l : lines) {
    if (!reached[static_cast<size_t>(l.from)])
      return with_reason(l, "node " + std::to_string(l.from) +
                                " is never reached from node 0, where every sentence starts");
  }
  // Depth first from node 0: a line to a node on the current path closes a cycle.
  std::vector<char> state(n, 0);                            // 0 new, 1 on the path, 2 done
  std::vector<std::pair<int32_t, size_t>> path(1, {0, 0});  // (node, next line position)
  state[0] = 1;
  while (!path.empty()) {
    const int32_t u = path.back().first;
    size_t& pos = path.back().second;
    if (pos >= out[static_cast<size_t>(u)].size()) {
      state[static_cast<size_t>(u)] = 2;
      path.pop_back();
      continue;
    }
    const NetBlockLine& l = lines[out[static_cast<size_t>(u)][pos++]];
    if (state[static_cast<size_t>(l.to)] == 1) {
      std::string nodes;
      size_t k = path.size();
      while (path[k - 1].first != l.to) --k;
      if (path.size() - k > 8) k = path.size() - 8, nodes = "... -> ";
      for (; k <= path.size(); ++k) nodes += std::to_string(path[k - 1].first) + " -> ";
      nodes += std::to_string(l.to);
      return with_reason(l, "closes a cycle " + nodes + " (a sentence could go round it forever)");
    }
    if (state[static_cast<size_t>(l.to)] == 0) {
      state[static_cast<size_t>(l.to)] = 1;
      path.push_back({l.to, 0});
    }
  }
  return "grammar: the net lines hold a cycle";
}

}  // namespace

bool FsaNet::verifyFsacircle(std::vector<NetBlockLine> netLines) {
  std::vector<uint32_t> indegree(static_cast<size_t>(kGrammarNodes), 0);
  std::vector<std::vector<int32_t>> next(static_cast<size_t>(kGrammarNodes));
  for (const NetBlockLine& line : netLines) {
    if (line.from < 0 || line.from >= kGrammarNodes || line.to < 0 || line.to >= kGrammarNodes)
      return false;
    ++indegree[static_cast<size_t>(line.to)];
    next[static_cast<size_t>(line.from)].push_back(line.to);
  }
  // Lines are taken away from node 0 on; a line into node 0 is never taken,
  // nor one on a cycle or one whose from-node node 0 does not reach.
  std::deque<int32_t> queue(1, 0);
  while (!queue.empty()) {
    const int32_t u = queue.front();
    queue.pop_front();
    for (int32_t v : next[static_cast<size_t>(u)]) {
      if (v <= 0) continue;
      if (--indegree[static_cast<size_t>(v)] == 0) queue.push_back(v);
    }
  }
  for (uint32_t d : indegree)
    if (d != 0) return false;
  return true;
}

namespace {

bool in_range(const NetBlockLine& l) {
  return l.from >= 0 && l.from < kGrammarNodes && l.to >= 0 && l.to < kGrammarNodes;
}

uint64_t add_sat(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t mul_sat(uint64_t a, uint64_t b) {
  return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}

// The slot of a slot line, or null when the grammar has none of that name.
const FsaNet::SlotSize* slot_of(const NetBlockLine& l,
                                const std::unordered_map<uint64_t, FsaNet::SlotSize>& slots) {
  const auto it = slots.find(MurmurHash::MurmurHash64A(l.label.data(), l.label.size(), 0));
  return it != slots.end() ? &it->second : nullptr;
}

// Epsilon removal gives each node the words of every node its epsilon lines
// reach (the node itself included), and copies each word arc to every node
// whose epsilon lines reach the arc's from-node. Calls visit(u, v) for every
// node u that a line names and every node v that u reaches so.
template <class Visit>
void for_each_epsilon_reach(const std::vector<NetBlockLine>& lines, Visit visit) {
  const size_t n = static_cast<size_t>(kGrammarNodes);
  std::vector<std::vector<size_t>> epsilons(n);
  std::vector<char> used(n, 0), seen(n, 0);
  used[0] = 1;
  for (const NetBlockLine& l : lines) {
    if (!in_range(l)) continue;
    const size_t f = static_cast<size_t>(l.from), t = static_cast<size_t>(l.to);
    used[f] = used[t] = 1;
    if (!l.isSlot && is_epsilon_label(l.label)) epsilons[f].push_back(t);
  }
  std::vector<size_t> stack, reached;
  for (size_t u = 0; u < n; ++u) {
    if (!used[u]) continue;
    reached.assign(1, u);
    seen[u] = 1;
    stack.assign(1, u);
    while (!stack.empty()) {
      const size_t v = stack.back();
      stack.pop_back();
      for (size_t t : epsilons[v])
        if (!seen[t]) seen[t] = 1, reached.push_back(t), stack.push_back(t);
    }
    for (size_t v : reached) {
      visit(u, v);
      seen[v] = 0;
    }
  }
}

// Nodes that a line names and no line leaves: the sentence ends there.
std::vector<char> final_nodes(const std::vector<NetBlockLine>& lines) {
  std::vector<char> used(static_cast<size_t>(kGrammarNodes), 0), leaves(used);
  used[0] = 1;
  for (const NetBlockLine& l : lines) {
    if (!in_range(l)) continue;
    leaves[static_cast<size_t>(l.from)] = used[static_cast<size_t>(l.from)] =
        used[static_cast<size_t>(l.to)] = 1;
  }
  for (size_t v = 0; v < used.size(); ++v) used[v] = used[v] && !leaves[v];
  return used;
}

}  // namespace

uint64_t FsaNet::countWordPairs(const std::vector<NetBlockLine>& lines,
                                const std::unordered_map<uint64_t, SlotSize>& slots) {
  const size_t n = static_cast<size_t>(kGrammarNodes);
  // Words each line carries and the words that begin at each node.
  std::vector<uint64_t> words(lines.size(), 0), begin(n, 0);
  // The pairs inside slot entries of several words: each such entry is a
  // chain of its words, whose neighbours make a pair each.
  uint64_t inside = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const NetBlockLine& l = lines[i];
    if (!in_range(l)) continue;
    if (l.isSlot) {
      if (const SlotSize* slot = slot_of(l, slots)) {
        words[i] = slot->entries;
        if (slot->words > slot->entries) inside = add_sat(inside, slot->words - slot->entries);
      }
    } else if (!is_epsilon_label(l.label)) {
      words[i] = 1;
    }
    const size_t f = static_cast<size_t>(l.from);
    begin[f] = add_sat(begin[f], words[i]);
  }
  // The sentence end begins at every node no line leaves.
  const std::vector<char> finals = final_nodes(lines);
  for (size_t v = 0; v < n; ++v)
    if (finals[v]) begin[v] = add_sat(begin[v], 1);
  std::vector<uint64_t> out(n, 0), copies(n, 0);
  for_each_epsilon_reach(lines, [&](size_t u, size_t v) {
    out[u] = add_sat(out[u], begin[v]);
    copies[v] = add_sat(copies[v], 1);
  });
  std::vector<uint64_t> in(n, 0);
  in[0] = 1;  // the sentence start
  for (size_t i = 0; i < lines.size(); ++i) {
    const NetBlockLine& l = lines[i];
    if (words[i] == 0 || !in_range(l)) continue;
    const size_t t = static_cast<size_t>(l.to);
    in[t] = add_sat(in[t], mul_sat(words[i], copies[static_cast<size_t>(l.from)]));
  }
  uint64_t pairs = inside;
  for (size_t v = 0; v < n; ++v) pairs = add_sat(pairs, mul_sat(in[v], out[v]));
  return pairs;
}

uint64_t FsaNet::countWordArcs(const std::vector<NetBlockLine>& lines,
                               const std::unordered_map<uint64_t, SlotSize>& slots,
                               const std::vector<uint64_t>& pieces) {
  const size_t n = static_cast<size_t>(kGrammarNodes);
  std::vector<uint64_t> copies(n, 0);
  for_each_epsilon_reach(lines, [&](size_t, size_t v) { copies[v] = add_sat(copies[v], 1); });
  uint64_t arcs = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const NetBlockLine& l = lines[i];
    if (!in_range(l)) continue;
    uint64_t firsts = 0, all = 0;
    if (l.isSlot) {
      if (const SlotSize* slot = slot_of(l, slots)) firsts = slot->entries, all = slot->words;
    } else if (!is_epsilon_label(l.label)) {
      all = i < pieces.size() ? pieces[i] : 1;
      firsts = all != 0 ? 1 : 0;
    }
    if (all < firsts) all = firsts;
    arcs = add_sat(arcs, mul_sat(firsts, copies[static_cast<size_t>(l.from)]));
    arcs = add_sat(arcs, all - firsts);
  }
  const std::vector<char> finals = final_nodes(lines);
  for (size_t v = 0; v < n; ++v)
    if (finals[v]) arcs = add_sat(arcs, 1);
  return arcs;
}

int FsaNet::get_slot_lr_node(Fsa_res_loader* grammar, int left, int node) {
  if (grammar == nullptr) return 0;
  const std::vector<NetBlockLine>& lines = grammar->netLines;
  if (lineIndexOf_ != grammar || lineIndex_.size() != static_cast<size_t>(kGrammarNodes)) {
    lineIndex_.assign(static_cast<size_t>(kGrammarNodes), std::vector<int32_t>());
    for (size_t i = 0; i < lines.size(); ++i) {
      const int32_t from = lines[i].from;
      if (from >= 0 && from < kGrammarNodes)
        lineIndex_[static_cast<size_t>(from)].push_back(static_cast<int32_t>(i));
    }
    lineIndexOf_ = grammar;
  }
  // Depth first in file order; each node's lines are recorded once per call,
  // however many epsilon paths lead to it.
  std::vector<char> seen(static_cast<size_t>(kGrammarNodes), 0);
  std::vector<std::pair<int32_t, size_t>> stack;  // (node, next line position)
  if (node < 0 || node >= kGrammarNodes) return 0;
  seen[static_cast<size_t>(node)] = 1;
  stack.push_back({node, 0});
  while (!stack.empty()) {
    const std::vector<int32_t>& out = lineIndex_[static_cast<size_t>(stack.back().first)];
    size_t& pos = stack.back().second;
    if (pos >= out.size()) {
      stack.pop_back();
      continue;
    }
    const NetBlockLine& line = lines[static_cast<size_t>(out[pos++])];
    const uint64_t h = MurmurHash::MurmurHash64A(line.label.data(), line.label.size(), 0);
    slotLRNodeTable[h].push_back({left, line.to});
    if (is_epsilon_label(line.label) && line.to >= 0 && line.to < kGrammarNodes &&
        !seen[static_cast<size_t>(line.to)]) {
      seen[static_cast<size_t>(line.to)] = 1;
      stack.push_back({line.to, 0});
    }
  }
  return 0;
}

int FsaNet::get_slot_left_and_right_slot() {
  // Per label: the nodes it starts at and the nodes it ends at.
  std::unordered_map<uint64_t, std::unordered_set<int32_t>> lefts, rights;
  for (const auto& entry : slotLRNodeTable) {
    std::unordered_set<int32_t>& l = lefts[entry.first];
    std::unordered_set<int32_t>& r = rights[entry.first];
    for (const tagSlotLeftRightNode& p : entry.second) {
      l.insert(p.left);
      r.insert(p.right);
    }
  }
  for (const auto& e1 : slotLRNodeTable) {
    const std::unordered_set<int32_t>& l1 = lefts[e1.first];
    const std::unordered_set<int32_t>& r1 = rights[e1.first];
    for (const auto& e2 : slotLRNodeTable) {
      for (const tagSlotLeftRightNode& p : e2.second) {
        // A label that ends where e1 begins stands before it; one that
        // begins where e1 ends stands after it.
        if (l1.count(p.right) != 0) leftSlotHash[e1.first].insert(e2.first);
        if (r1.count(p.left) != 0) rightSlotHash[e1.first].insert(e2.first);
      }
    }
  }
  return 0;
}

int FsaNet::buildFsaNet(Fsa_res_loader& grammar, FSA_LANGUAGE_TYPE language) {
  PerfLogRpt timer("buildFsaNet");
  auto word_id = [this](const char* text, uint64_t length) -> int32_t {
    return wordSyms_ != nullptr ? wordSyms_->get(text, length) : -1;
  };
  const int32_t epsilonId = word_id("-", 1);
  fsaRes_->startWordId = word_id("<s>", 3);
  fsaRes_->endWordId = word_id("</s>", 4);

  if (!verifyFsacircle(grammar.netLines)) {
    LOG(ERROR) << "buildFsaNet | " << describe_net_fault(grammar.netLines)
               << error_ret(fsa_err::kNetCycle);
    return fsa_err::kNetCycle;
  }
  languageType_ = language;
  slotTable.rehash(50);
  droppedEntries_ = grammar.dropped;
  entrySpelling_.clear();
  standInIds_.clear();

  // Slot word lists. They live only during the compile; the word texts they
  // point at belong to the parsed grammar.
  std::unique_ptr<FixElementMemPool<OneSlot>> slotPool(new FixElementMemPool<OneSlot>(32, 1, 1));
  struct SlotListsRelease {
    FsaNet* net;
    ~SlotListsRelease() {
      for (auto& entry : net->slotTable) entry.second.second = nullptr;
    }
  } releaseLists{this};
  int slotWordCount = 0;
  fsaRes_->slotNames.reserve(grammar.slotBlocks.size());
  for (size_t b = 0; b < grammar.slotBlocks.size(); ++b) {
    const SlotBlockLine& block = grammar.slotBlocks[b];
    fsaRes_->slotNames.push_back(block.name);
    fsaRes_->slotFlags[block.nameHash] = block.star != 0;
    auto it = slotTable.find(block.nameHash);
    if (it == slotTable.end()) {
      OneSlot* list = slotPool->Malloc();
      list->clear();
      list->reserve(1024);
      it = slotTable.emplace(block.nameHash, std::make_pair(static_cast<uint8_t>(b), list)).first;
    }
    wordHashTable[block.nameHash].reserve(block.words.size());
    for (size_t w = 0; w < block.words.size(); ++w) {
      const int level = w < block.levels.size() ? block.levels[w] : 0;
      addOneWord2Slot(block.nameHash, it->second.second, block.words[w], slotWordCount, level,
                      &block.name, w < block.written.size() ? &block.written[w] : nullptr);
      // One cap for every slot, as the update keeps it: a list past it is
      // refused whole, never kept in part.
      if (it->second.second->size() <= static_cast<size_t>(Fsa_res_loader::kMaxSlotWords)) continue;
      LOG(ERROR) << "buildFsaNet | grammar: slot <" << fsa_log::excerpt(block.name)
                 << "> holds more than " << Fsa_res_loader::kMaxSlotWords
                 << " entries, past the limit of " << Fsa_res_loader::kMaxSlotWords
                 << " a slot holds: the grammar is refused (split the list into slots of its "
                    "own)"
                 << error_ret(fsa_err::kSlotFull);
      entrySpelling_.clear();
      return fsa_err::kSlotFull;
    }
  }
  entrySpelling_.clear();

  // The words of every net line, in file order. A word with a missing piece
  // refuses the grammar.
  struct LineWords {
    std::vector<int32_t> ids;
    bool epsilon = false;
  };
  std::vector<LineWords> lineWords(grammar.netLines.size());
  std::unordered_map<uint64_t, SlotSize> slotSizes;
  for (size_t i = 0; i < grammar.netLines.size(); ++i) {
    const NetBlockLine& line = grammar.netLines[i];
    if (line.isSlot) {
      const uint64_t h = MurmurHash::MurmurHash64A(line.label.data(), line.label.size(), 0);
      const auto slot = slotTable.find(h);
      if (slot == slotTable.end() || slot->second.second == nullptr) {
        const std::string name = "slot <" + fsa_log::excerpt(line.label) + ">";
        LOG(ERROR) << "buildFsaNet | " << with_reason(line, name + " has no slot block")
                   << error_ret(fsa_err::kSlotNet);
        return fsa_err::kSlotNet;
      }
      if (slot->second.second->empty()) {
        // An empty list matches nothing until an update fills it: a stand-in
        // entry lays out the slot's place in every network, and is cut off
        // once the networks are built.
        LOG(WARNING) << "buildFsaNet | " << fsa_log::at_line(line.line) << "slot <"
                     << fsa_log::excerpt(line.label)
                     << "> has no entry: it matches nothing until an update fills it";
        OneWord stand;
        stand.text = "-";
        const int32_t standId = addExtendWord("-", true);
        stand.wordIds.push_back(standId);
        standInIds_.insert(standId);
        slot->second.second->push_back(stand);
        ++slotWordCount;
      }
      SlotSize& size = slotSizes[h];
      size.entries = slot->second.second->size();
      size.words = 0;
      for (const OneWord& w : *slot->second.second) size.words += w.wordIds.size();
      continue;
    }
    LineWords& words = lineWords[i];
    words.epsilon = is_epsilon_label(line.label);
    if (words.epsilon) continue;
    int32_t id;
    bool notFound = false;
    if (languageType_ != FSA_LANGUAGE_JAPANESE &&
        inLexiconAnyCase(line.label.data(), line.label.size(), &id)) {
      words.ids.push_back(id);
      continue;
    }
    if (line.label.find(' ') != std::string::npos) {
      // Words are not parted at blanks: split into letters, such a word
      // would lose its blanks.
      LOG(ERROR) << "buildFsaNet | "
                 << with_reason(line, "the word " + fsa_log::quoted(line.label) +
                                          " holds a blank and is not in the lexicon; a net "
                                          "line names one word (give each word a line of its "
                                          "own, or make the words a slot word)")
                 << error_ret(fsa_err::kBadGrammar);
      return fsa_err::kBadGrammar;
    }
    splitWordWithWordTrie(line.label, words.ids, notFound, false);
    if (notFound || words.ids.empty()) {
      // Its line would have no pronunciation: every sentence through it
      // would be lost without the caller knowing.
      LOG(ERROR) << "buildFsaNet | "
                 << with_reason(line, "the word " + fsa_log::quoted(line.label) +
                                          " is not in the lexicon (in any case) and cannot be "
                                          "spelt from its words: its line has no pronunciation, "
                                          "and the grammar is refused")
                 << error_ret(fsa_err::kWordNotSpelt);
      return fsa_err::kWordNotSpelt;
    }
    const std::string spelt = spelling(words.ids);
    if (spelt != line.label)
      LOG(WARNING) << "buildFsaNet | "
                   << with_reason(line, "the word " + fsa_log::quoted(line.label) +
                                            " is not in the lexicon: it is spelt from the "
                                            "lexicon's words as " +
                                            fsa_log::quoted(spelt));
  }

  // The expanded size, before anything is expanded.
  std::vector<uint64_t> pieces(lineWords.size());
  for (size_t i = 0; i < lineWords.size(); ++i) pieces[i] = lineWords[i].ids.size();
  const uint64_t pairs = countWordPairs(grammar.netLines, slotSizes);
  if (pairs > kMaxWordPairs) {
    LOG(ERROR) << "buildFsaNet | grammar: the expanded network would hold " << pairs
               << " word pairs, past the bound of " << kMaxWordPairs
               << " (a word pair is a word that can end at a node and one that can begin there, "
                  "or two neighbours in a slot word of several words: slots side by side "
                  "multiply, see the grammar page)"
               << error_ret(fsa_err::kNetTooLarge);
    return fsa_err::kNetTooLarge;
  }
  const uint64_t wordArcs = countWordArcs(grammar.netLines, slotSizes, pieces);
  if (wordArcs > kMaxWordArcs) {
    LOG(ERROR) << "buildFsaNet | grammar: the word network would hold " << wordArcs
               << " word arcs, past the compile's bound of " << kMaxWordArcs
               << " (a slot line counts the lexicon words of all its slot's entries, once for "
                  "every node whose \"-\" lines lead to it: a big slot named on many lines, or "
                  "its entries of many words, see the grammar page, size limits)"
               << error_ret(fsa_err::kNetTooLarge);
    return fsa_err::kNetTooLarge;
  }

  // The word-level network. Grammar node 0, where every sentence starts, is
  // word-level node 0 whatever the order of the lines.
  std::vector<FsaNetNode> net;
  net.reserve(static_cast<size_t>(slotWordCount));
  std::unordered_map<int32_t, int32_t>& nodeMap = fsaRes_->slotNodeMap;
  oldNode2NewNodeForWordNetBuild(0, net, nodeMap);
  for (size_t i = 0; i < grammar.netLines.size(); ++i) {
    const NetBlockLine& line = grammar.netLines[i];
    if (line.isSlot) {
      const uint64_t h = MurmurHash::MurmurHash64A(line.label.data(), line.label.size(), 0);
      const int rc = addOneSlot2WordNet(line.from, line.to, h, net, nodeMap);
      if (rc != 0) return rc;  // the slot was checked above
      slotLRNodeTable[h].push_back({line.from, line.to});
      continue;
    }
    if (lineWords[i].epsilon) {
      const int32_t from = oldNode2NewNodeForWordNetBuild(line.from, net, nodeMap);
      const int32_t to = oldNode2NewNodeForWordNetBuild(line.to, net, nodeMap);
      FsaNetArc arc;
      arc.inWordId = arc.outWordId = epsilonId;
      arc.to = to;
      net[static_cast<size_t>(from)].arcs.push_back(arc);
      net[static_cast<size_t>(from)].arcCount = net[static_cast<size_t>(from)].arcs.size();
      get_slot_lr_node(&grammar, line.from, line.to);
      continue;
    }
    addWordStr2WordNet(line.from, line.to, lineWords[i].ids, net, nodeMap, 255, 0);
  }
  lineIndex_.clear();
  lineIndexOf_ = nullptr;

  // Every dead end leads into the one final node.
  const size_t finalNode = net.size();
  for (size_t i = 0; i < finalNode; ++i) {
    if (net[i].arcCount != 0) continue;
    if (net.size() == finalNode) net.emplace_back();
    FsaNetArc arc;
    arc.inWordId = arc.outWordId = fsaRes_->endWordId;
    arc.to = static_cast<int32_t>(finalNode);
    arc.slotIndex = 255;
    net[i].arcs.push_back(arc);
    net[i].arcCount = net[i].arcs.size();
  }

  // Epsilon removal and merging on pooled arcs.
  std::unique_ptr<FixElementMemPool<tagFsaWordNetArc>> arcPool(
      new FixElementMemPool<tagFsaWordNetArc>(512, 1, 1));
  std::vector<tagFsaWordNetNode> nodes;
  nodes.reserve(net.size());
  if (removeEpsionArcFromWordNet(net, nodes, epsilonId, arcPool.get()) != 0) {
    LOG(ERROR) << "buildFsaNet | grammar: more than 15 optional lines (\"-\") follow each other"
               << error_ret(fsa_err::kBuildNet);
    return fsa_err::kBuildNet;
  }
  std::vector<FsaNetNode>().swap(net);
  std::unordered_map<int32_t, int32_t> mergeMap;
  for (const auto& entry : nodeMap) mergeMap[entry.second] = entry.second;
  mergeWordLevel(nodes, arcPool.get(), mergeMap);
  for (auto& entry : nodeMap) entry.second = mergeMap[entry.second];
  save_wordnet(nodes, fsaRes_->wordNet);

  // Phone-level network, folded from the right. Its nodes are counted first:
  // a network past the compile's budget is refused unbuilt.
  static_assert(kPhoneNodeBudget <= static_cast<uint64_t>(kMaxPhoneNodes),
                "the budget is within what a phone node id holds");
  const uint64_t phoneNodesNeeded = phoneNodesAtLeast(nodes, silPhoneId_);
  if (phoneNodesNeeded > kPhoneNodeBudget) {
    LOG(ERROR) << "buildFsaNet | grammar: the phone network would need at least "
               << phoneNodesNeeded << " nodes, past the compile's bound of " << kPhoneNodeBudget
               << " (counted from the words, their pronunciations and the merged word network "
                  "before it is built: many long words, see the grammar page, size limits)"
               << error_ret(fsa_err::kNetTooLarge);
    return fsa_err::kNetTooLarge;
  }
  std::vector<tagFsaPhoneNetNode> phoneNodes;
  std::vector<PhoneArcSet> phoneInArcs;
  int rc = expandWordLevelNet2PhoneLevelNet(epsilonId, silPhoneId_, nodes, phoneNodes, phoneInArcs);
  slotPool.reset();
  std::vector<tagFsaWordNetNode>().swap(nodes);
  arcPool.reset();
  if (rc != 0) return rc;
  mergePhoneLevelNet(phoneNodes, phoneInArcs);
  std::vector<PhoneArcSet>().swap(phoneInArcs);
  std::vector<tagFsaPhoneNetNode>().swap(phoneNodes);

  // Slot contexts and the triphone-level network the decoder searches, its
  // nodes counted first: a network past the compile's budget is refused
  // unbuilt.
  static_assert(kTriphoneNodeBudget <= static_cast<uint64_t>(tagFsaTriphoneNetArc::kMaxNode) + 1,
                "the budget is within what a triphone node id holds");
  const uint64_t triphoneNodes = triphoneNodesNeeded(phoneArcSets);
  if (triphoneNodes > kTriphoneNodeBudget) {
    LOG(ERROR) << "buildFsaNet | grammar: the triphone network would need " << triphoneNodes
               << " nodes, past the compile's bound of " << kTriphoneNodeBudget
               << " (counted from the folded phone network before it is built, see the grammar "
                  "page, size limits)"
               << error_ret(fsa_err::kNetTooLarge);
    return fsa_err::kNetTooLarge;
  }
  get_phonenet_info();
  get_slot_left_and_right_slot();
  rc = expandPhoneLevelNet2TriphLevelNet(fsaRes_->startWordId);
  if (rc != 0) return rc;
  cutStandIns(epsilonId);
  getTriphoneNetOutArc_finalNodeCount();
  return 0;
}

void FsaNet::cutStandIns(int32_t epsilonId) {
  if (standInIds_.empty()) return;
  // Every arc that would say a stand-in loops back to where it leaves, its
  // word dropped: no path through it reaches a final node, and the nodes
  // before it keep an arc, so none of them becomes final.
  FsaRes& res = *fsaRes_;
  for (size_t i = 0; i < res.nodes.size(); ++i)
    for (tagFsaTriphoneNetArc* a = res.nodes[i].arcs; a != nullptr; a = a->next)
      if (standInIds_.count(a->label()) != 0)
        a->set(static_cast<int32_t>(i), a->triphone(), epsilonId);
  for (WordNetNodeMin& arcs : res.wordNet)
    arcs.erase(
        std::remove_if(arcs.begin(), arcs.end(),
                       [this](const WordNetArcMin& a) { return standInIds_.count(a.wordId) != 0; }),
        arcs.end());
  standInIds_.clear();
}
