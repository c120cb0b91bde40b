// Grammar hypotheses of the final pass: sentences read off the decoder's
// grammar lattice (the best path, or up to five distinct word sequences by
// an A* search from the final node back to the start), words of one slot
// merged into one slot word, and alternative texts of each slot word found
// on other paths through the same slot with the same acoustic score.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "log/logging.h"
#include "oxa_flush_imp.h"
#include "util/string_util.h"
#include "w_oxa/engine_errors.h"
#include "wfst/word_syms_res.h"

namespace VELM_OXA {

namespace {

// One entry is one partial path. Entries are handed out in order and none is given back during a
// search, so this number also bounds the work of a search.
const size_t kSentencePool = 327680;  // entries of one sentence search
const size_t kMaxSentences = 5;
// Counts states still waiting, not states visited: a walk ends as soon as more than 1000 wait, and
// the candidates noted until then stay.
const size_t kMaxWalkStates = 1000;
const int kMaxSlot = 1023;
// One byte of the 256 is kept for the terminating NUL.
const size_t kMaxText = DecWordInfo::kTextSize - 1;

// Truncates toward zero: 2.5 becomes 640. Slot words and alternative walks both convert arc by arc
// and then add integers, so equal paths give equal sums. Adding floats first and converting once
// could differ by a unit and break the exact match in apply_slot_texts.
int32_t ac_units(float acScore) { return static_cast<int32_t>(acScore * 256.0f); }

uint32_t bits_of(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Hash of a waiting path, taken modulo 2^32. It works on the bit patterns of the scores, so the
// same g, f and node give the same key when the entry is pushed and when it is popped.
int64_t pending_key(float g, float f, int node) {
  const uint32_t k = bits_of(g) * 131u + bits_of(f) * 13u + static_cast<uint32_t>(node) * 1313u;
  return static_cast<int64_t>(static_cast<int32_t>(k));
}

// Order of the max-heap: the highest priority comes out first. Among equal priorities the newest
// entry wins, so the search follows one path further before it turns to its equals.
struct NbestLess {
  bool operator()(const NodeInfoForNBest* a, const NodeInfoForNBest* b) const {
    if (a->fPriority != b->fPriority) return a->fPriority < b->fPriority;
    return a->nSerial < b->nSerial;
  }
};

void copy_text(char* dst, const std::string& src) {
  const size_t n = std::min(src.size(), kMaxText);
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

// Text of a word table entry ("" outside the table).
std::string table_word(const WordSymsRes* table, int id) {
  if (table == nullptr || id < 0 || static_cast<size_t>(id) >= table->words.size() ||
      table->words[static_cast<size_t>(id)] == nullptr)
    return std::string();
  return table->words[static_cast<size_t>(id)];
}

}  // namespace

// Walks from the first byte, because a GBK trail byte cannot be told from a lead byte or an ASCII
// character when entering in the middle. With three-byte UTF-8 characters, 258 bytes are cut to 85
// characters (255 bytes); with two-byte GBK characters, 127 fit (254 bytes).
void OxaFlushImp::cut_text(std::string& text) const {
  if (text.size() <= kMaxText) return;
  const int width = language_ == 0 ? 2 : sp::kUtf8Width;
  const char* p = text.data();
  const char* end = p + text.size();
  size_t keep = 0;
  while (p < end) {
    const size_t w = sp::char_bytes(p, end, width);
    if (keep + w > kMaxText) break;
    keep += w;
    p += w;
  }
  // Counted only when a text is really cut; get_fsa_nbest_rlt clears the counter and logs the
  // total.
  ++textsCut;
  text.resize(keep);
}

// Looks at the first byte of each text: "play" and "song" give "play song", "play" and "2" give
// "play2". An empty text counts as byte 0, so it takes the blank too. result_merge_slot and
// search_nbest_word must share this rule, since their texts are compared for equality.
void OxaFlushImp::join_slot_text(std::string& a, const std::string& b) const {
  const uint8_t fa = a.empty() ? 0 : static_cast<uint8_t>(a[0]);
  const uint8_t fb = b.empty() ? 0 : static_cast<uint8_t>(b[0]);
  const bool digitA = fa >= '0' && fa <= '9';
  const bool digitB = fb >= '0' && fb <= '9';
  if (fa < 0x80 && fb < 0x80 && !digitA && !digitB) a += ' ';
  a += b;
  cut_text(a);
}

// The final node among the first n: the last node without arcs or with a
// terminator arc; -1 when there is none.
static int final_node(const LatticeVelm<int>* lat, int n) {
  int finalNode = -1;
  for (int u = 0; u < n; ++u) {
    const LatticeVelmArc<int>* a = lat->get_node(u).pFirstArc;
    if (a == nullptr) finalNode = u;
    for (; a != nullptr; a = a->pNext)
      if (a->nToNode < 0) finalNode = u;
  }
  return finalNode;
}

// Best path by dynamic programming: nodes are taken in topological order, so a node's score is
// settled before its own arcs are followed. The path is then read back through nodeFrom and
// nodeArc. Appends one sentence and leaves one entry in sentScores.
int OxaFlushImp::get_fsa_sentence_onebest(void* lattice,
                                          std::vector<std::vector<OneWordInfo>>& sentences) {
  const LatticeVelm<int>* lat = static_cast<const LatticeVelm<int>*>(lattice);
  if (lat == nullptr || lat->vNodes.empty()) return engine_err::kInvParaVal;
  const int n = static_cast<int>(lattice_node_count(*lat));
  if (final_node(lat, n) < 0) return engine_err::kInvParaVal;
  const float kUnset = -999999.0f;
  nodeScore.assign(static_cast<size_t>(n), kUnset);
  nodeFrom.assign(static_cast<size_t>(n), -1);
  nodeArc.assign(static_cast<size_t>(n), nullptr);
  nodeScore[0] = 0.0f;
  lattice_topological_order(*lat, &inDegree, &nodeQueue);
  for (const int u : nodeQueue) {
    for (const LatticeVelmArc<int>* a = lat->get_node(u).pFirstArc; a != nullptr; a = a->pNext) {
      const int t = a->nToNode;
      // Skips terminator arcs and arcs into node 0, whose score has to stay 0 as the start of the
      // paths.
      if (t <= 0) continue;
      // A node that has no score yet counts as a start of its own, so its successor receives the
      // arc's score alone.
      const float via = nodeScore[u] == kUnset ? a->fScore : nodeScore[u] + a->fScore;
      if (nodeScore[t] == kUnset || nodeScore[t] < nodeScore[u] + a->fScore) {
        nodeScore[t] = via;
        nodeFrom[t] = u;
        nodeArc[t] = a;
      }
    }
  }
  // The path is read from the lattice's own end node; final_node above only checks that a final
  // node exists. Node 0 or a node outside the lattice is refused, as no path could be read back
  // from it.
  const int end = lat->nEndNode;
  if (end < 1 || end >= n) return engine_err::kFailed;
  std::vector<OneWordInfo> sentence;
  // Runs from the end to the start, hence the insertion at the front: for the path 0, 1, 3 the arc
  // into 3 is met first and the arc into 1 is put before it. The loop ends at node 0 or at a node
  // without a predecessor (-1).
  for (int v = end; v >= 1; v = nodeFrom[v]) {
    const LatticeVelmArc<int>* a = nodeArc[v];
    if (a != nullptr && a->pWord != nullptr) {
      OneWordInfo w;
      if (decInst_ != nullptr) decInst_->wDecGetWordStr(a->nWordId, w.text);
      // Only the pointer is kept, so the slot names must outlive the hypotheses built from them.
      w.slotName = a->pWord;
      w.acScore = ac_units(a->fAcScore);
      w.wordId = a->nWordId;
      sentence.insert(sentence.begin(), std::move(w));
    }
  }
  if (sentence.empty()) return engine_err::kFailed;
  sentences.push_back(std::move(sentence));
  sentScores.clear();
  // Sum of the arcs' fScore; the N-best search stores the sum of their fAcScore instead.
  sentScores.push_back(nodeScore[end]);
  return 0;
}

// Adds to count and to sentences without clearing them; only sentScores starts afresh. The texts
// come from wordSyms, so the word table has to be set before the call, otherwise they stay empty.
int OxaFlushImp::get_fsa_sentence_nbest(void* lattice, int, int& count,
                                        std::vector<std::vector<OneWordInfo>>& sentences) {
  sentScores.clear();
  const LatticeVelm<int>* lat = static_cast<const LatticeVelm<int>*>(lattice);
  if (lat == nullptr || lat->vNodes.empty()) return engine_err::kInvParaVal;
  const int n = static_cast<int>(lattice_node_count(*lat));
  const int finalNode = final_node(lat, n);
  if (finalNode < 0) {
    LOG(ERROR) << "DecInst::wDecGetFSANbest | final_node == -1"
               << error_ret(engine_err::kInvParaVal);
    return engine_err::kInvParaVal;
  }
  // Allocated once and refilled from entry 0 by each search. The entries point at arcs of the
  // local reversed lattice, so nothing in the pool may be read after the return.
  if (!nbestNodes) nbestNodes.reset(new NodeInfoForNBest[kSentencePool]);

  // Best score from node 0 to every node: the exact estimate of what a
  // partial path still gains on its way back to the start (node 0 at 0,
  // others from minus infinity, so paths complete best first).
  const float kNone = -std::numeric_limits<float>::infinity();
  std::vector<float>& fwd = nodeScore;
  fwd.assign(static_cast<size_t>(n), kNone);
  fwd[0] = 0.0f;
  lattice_topological_order(*lat, &inDegree, &nodeQueue);
  for (const int u : nodeQueue) {
    for (const LatticeVelmArc<int>* a = lat->get_node(u).pFirstArc; a != nullptr; a = a->pNext) {
      const int t = a->nToNode;
      // Node 0 must keep its 0, and a terminator has no node to score.
      if (t <= 0) continue;
      if (fwd[u] != kNone && fwd[u] + a->fScore >= fwd[t]) fwd[t] = fwd[u] + a->fScore;
    }
  }

  // The reversed lattice: arcs up to each node's first arc that leads to
  // node 0 or below.
  LatticeVelm<int> reversed;
  for (int u = 0; u < n; ++u) {
    for (const LatticeVelmArc<int>* a = lat->get_node(u).pFirstArc; a != nullptr; a = a->pNext) {
      if (a->nToNode < 1) break;
      // Source and target change places while word, scores and slot name stay, so following an arc
      // here moves one step toward node 0.
      reversed.add_arc(a->nToNode, u, a->nWordId, a->fScore, a->fAcScore, a->fLmScore, 0, a->pWord);
    }
  }

  heap.clear();
  pendingKeys.clear();
  std::set<uint32_t> sentenceKeys;
  size_t used = 0;
  uint32_t serial = 0;
  // The entry without arc and predecessor stands for the final node. Its null pointers also end
  // the walks along pPrev below.
  NodeInfoForNBest* start = &nbestNodes[used++];
  *start = NodeInfoForNBest{0.0f, fwd[static_cast<size_t>(finalNode)], 0, nullptr, nullptr};
  heap.push_back(start);
  const NbestLess less;
  bool exhausted = false;
  while (!heap.empty() && !exhausted) {
    std::pop_heap(heap.begin(), heap.end(), less);
    const NodeInfoForNBest* p = heap.back();
    heap.pop_back();
    int node = finalNode;
    // The start entry has no arc and was never put into pendingKeys, so it keeps the final node
    // and has no key to remove.
    if (p->pArc != nullptr && p->pPrev != nullptr) {
      node = p->pArc->nToNode;
      pendingKeys.erase(pending_key(p->fScore, p->fPriority, node));
    }
    for (const LatticeVelmArc<int>* b = reversed.get_node(node).pFirstArc; b != nullptr;
         b = b->pNext) {
      const int t = b->nToNode;
      const float g = p->fScore + b->fScore;
      // g is the score from the final node back to t, and f adds the best score from node 0 to t.
      // An arc scoring 3 out of the final node, into a node with fwd 4, gives g 3 and f 7.
      const float f = g + (t >= 0 && t < n ? fwd[static_cast<size_t>(t)] : kNone);
      const int64_t key = pending_key(g, f, t);
      // Tested before an entry is taken, so a repeated path does not use up the pool.
      if (pendingKeys.count(key) != 0) continue;
      if (used >= kSentencePool) {
        // A full pool ends the search but keeps the sentences found so far; it is an error only
        // when there are none.
        exhausted = true;
        break;
      }
      NodeInfoForNBest* e = &nbestNodes[used++];
      *e = NodeInfoForNBest{g, f, serial++, b, p};
      // Node 0 not reached yet: the path goes back to the heap. Below this block it is complete.
      if (t != 0) {
        pendingKeys.insert(key);
        heap.push_back(e);
        std::push_heap(heap.begin(), heap.end(), less);
        continue;
      }
      // Paths with the same word ids in the same order yield one sentence, whatever nodes they
      // pass; arcs without a word do not count. The order matters: ids 5 and 7 give 5 * 131313 + 7
      // = 656572, ids 7 and 5 give 919196.
      uint32_t sentenceKey = 0;
      for (const NodeInfoForNBest* x = e; x != nullptr && x->pArc != nullptr; x = x->pPrev)
        if (x->pArc->nWordId > 0)
          sentenceKey = sentenceKey * 131313u + static_cast<uint32_t>(x->pArc->nWordId);
      if (!sentenceKeys.insert(sentenceKey).second) continue;
      std::vector<OneWordInfo> sentence;
      float acSum = 0.0f;
      // The search ran backward, so following pPrev from node 0 meets the words in sentence order
      // and nothing has to be reversed.
      for (const NodeInfoForNBest* x = e; x != nullptr && x->pArc != nullptr; x = x->pPrev) {
        const LatticeVelmArc<int>* a = x->pArc;
        // Added before the test below, so arcs that carry no word count in the sentence's score
        // too.
        acSum += a->fAcScore;
        if (a->nWordId <= 0 || a->pWord == nullptr) continue;
        OneWordInfo w;
        if (wordSyms != nullptr && a->nWordId < wordSyms->wordCount)
          w.text = table_word(wordSyms, a->nWordId);
        w.slotName = a->pWord;
        w.acScore = ac_units(a->fAcScore);
        w.wordId = a->nWordId;
        sentence.push_back(std::move(w));
      }
      sentences.push_back(std::move(sentence));
      sentScores.push_back(acSum);
      ++count;
      if (sentScores.size() >= kMaxSentences) return 0;
    }
  }
  // A heap that runs empty without a sentence still returns 0; build_nbest then refuses the empty
  // score list.
  if (exhausted && sentScores.empty()) return engine_err::kInvParaVal;
  return 0;
}

// Replaces each sentence by its slot words: words in slots A, A, B become two entries, the first
// with both texts joined, both scores added and both word ids. For each sentence it then appends a
// map and a list of text sets, whose positions match the slot words.
int OxaFlushImp::result_merge_slot(std::vector<std::vector<OneWordInfo>>& sentences,
                                   std::vector<SlotMap>& slotMaps, void*,
                                   std::vector<std::vector<TextSet>>& slotTexts) {
  auto slot_id = [this](const char* name) {
    return decInst_ != nullptr ? decInst_->wDecGetFSASlotId(name) : -1;
  };
  std::vector<std::vector<OneWordInfo>> merged;
  for (std::vector<OneWordInfo>& sentence : sentences) {
    std::vector<OneWordInfo> out;
    size_t j = 0;
    while (j < sentence.size()) {
      OneWordInfo run;
      run.slotName = sentence[j].slotName;
      run.wordId = -1;
      run.wordIds = sentence[j].wordIds;
      run.text = sentence[j].text;
      // The walks cut their first text as well; without the same cut here, a long text would not
      // equal its copy found by the walk.
      cut_text(run.text);
      run.acScore = sentence[j].acScore;
      run.wordIds.push_back(sentence[j].wordId);
      int slot = slot_id(sentence[j].slotName);
      size_t k = j + 1;
      for (; k < sentence.size(); ++k) {
        const int next = slot_id(sentence[k].slotName);
        if (slot == -1 || next == -1) {
          LOG(ERROR) << "result_merge_slot | get slot_id failed"
                     << error_ret(engine_err::kInvParaVal);
          return engine_err::kInvParaVal;
        }
        if (next != slot) break;
        join_slot_text(run.text, sentence[k].text);
        run.acScore += sentence[k].acScore;
        run.wordIds.push_back(sentence[k].wordId);
      }
      // Only the last run of a sentence can be dropped, when its text is empty; an empty run
      // before it keeps its place.
      const bool last = k >= sentence.size();
      if (!last || !run.text.empty()) out.push_back(std::move(run));
      j = k;
    }
    merged.push_back(std::move(out));
  }
  sentences.swap(merged);
  for (const std::vector<OneWordInfo>& sentence : sentences) {
    SlotMap map;
    std::vector<TextSet> texts;
    for (size_t j = 0; j < sentence.size(); ++j) {
      const int i = slot_id(sentence[j].slotName);
      if (i > kMaxSlot) {
        LOG(ERROR) << "result_merge_slot | slot :" << i << ", too big, should not bigger than 1024"
                   << error_ret(engine_err::kOutOfRange);
        return engine_err::kOutOfRange;
      }
      // When two slot words of a sentence share score and slot, the later one takes the key, and
      // the alternatives go to it alone.
      map[std::make_pair(sentence[j].acScore, i)] = static_cast<int>(j);
      TextSet set;
      set.insert(sentence[j].text);
      texts.push_back(std::move(set));
    }
    slotMaps.push_back(std::move(map));
    slotTexts.push_back(std::move(texts));
  }
  return 0;
}

// Serves one sentence; build_nbest runs the same two steps itself to collect once for all
// sentences. The collecting must come first, as it fills the candidates that the second step
// reads.
int OxaFlushImp::get_fsa_word_nbest(void* lattice, SlotMap& slotMap,
                                    std::vector<TextSet>& slotTexts) {
  collect_slot_texts(static_cast<const LatticeVelm<int>*>(lattice));
  apply_slot_texts(slotMap, slotTexts);
  return 0;
}

// Breadth-first over the nodes reachable from node 0; the lattice must not be null. Each arc with
// a slot name starts a walk, also one in the middle of a slot. Uses nodeQueue as its own queue,
// which overwrites the topological order of the sentence search.
void OxaFlushImp::collect_slot_texts(const LatticeVelm<int>* lat) {
  slotCandidates.clear();
  std::vector<bool> visited(1, true);
  nodeQueue.clear();
  nodeQueue.push_back(0);
  // Goes by index because the queue grows inside the loop and may move in memory.
  for (size_t q = 0; q < nodeQueue.size(); ++q) {
    for (const LatticeVelmArc<int>* a = lat->get_node(nodeQueue[q]).pFirstArc; a != nullptr;
         a = a->pNext) {
      // The code is not looked at: an entry with a bad slot index notes nothing, and the other
      // arcs are still walked.
      if (a->pWord != nullptr) search_nbest_word(lat, a);
      const int t = a->nToNode;
      if (t < 1) continue;
      if (static_cast<size_t>(t) >= visited.size()) visited.resize(static_cast<size_t>(t) + 1);
      if (visited[static_cast<size_t>(t)]) continue;
      visited[static_cast<size_t>(t)] = true;
      nodeQueue.push_back(t);
    }
  }
}

// A candidate joins a slot word only when both score and slot are equal: (640, 3, "Ann") goes to
// the word keyed (640, 3). Candidates without such a word are ignored.
void OxaFlushImp::apply_slot_texts(SlotMap& slotMap, std::vector<TextSet>& slotTexts) const {
  if (slotMap.empty()) return;
  for (const SlotCandidate& c : slotCandidates) {
    auto it = slotMap.find(std::make_pair(c.score, c.slot));
    if (it != slotMap.end() && static_cast<size_t>(it->second) < slotTexts.size())
      slotTexts[static_cast<size_t>(it->second)].insert(c.text);
  }
}

int OxaFlushImp::search_nbest_word(const LatticeVelm<int>* lattice,
                                   const LatticeVelmArc<int>* entry) {
  const int i = decInst_ != nullptr ? decInst_->wDecGetFSASlotId(entry->pWord) : -1;
  // As unsigned, -1 becomes the largest value, so one comparison refuses both an unknown slot and
  // one above 1023. It also covers a missing decoder, which lets the calls below go without a null
  // check.
  if (static_cast<unsigned>(i) > static_cast<unsigned>(kMaxSlot)) {
    LOG(ERROR) << "search_nbest_word | err, slotid: " << i << " out of range, should be in [0,1024]"
               << error_ret(engine_err::kOutOfRange);
    return engine_err::kOutOfRange;
  }
  // A breadth-first queue of at most 1000 waiting states.
  walkQueue.clear();
  std::string first;
  decInst_->wDecGetWordStr(entry->nWordId, first);
  cut_text(first);
  walkQueue.push_back(SlotCandidate{ac_units(entry->fAcScore), entry->nToNode, first});
  std::string word;
  // Finished states stay in front of head, so the size minus head is the number still waiting.
  for (size_t head = 0; head < walkQueue.size() && walkQueue.size() - head <= kMaxWalkStates;
       ++head) {
    const int node = walkQueue[head].slot;  // the node reached, while walking
    // Node and score are copied, and the text is indexed anew below, because push_back may move
    // the queue and leave a reference dangling.
    const int32_t score = walkQueue[head].score;
    if (node < 0) continue;
    for (const LatticeVelmArc<int>* b = lattice->get_node(node).pFirstArc; b != nullptr;
         b = b->pNext) {
      // Slots are told apart by the text of their names, so two arcs may hold different pointers
      // to the same name.
      if (b->pWord != nullptr && std::strcmp(b->pWord, entry->pWord) == 0) {
        decInst_->wDecGetWordStr(b->nWordId, word);
        std::string text = walkQueue[head].text;
        join_slot_text(text, word);
        walkQueue.push_back(
            SlotCandidate{score + ac_units(b->fAcScore), b->nToNode, std::move(text)});
      } else {
        // Noted once per leaving arc, so a node with three of them gives the same candidate three
        // times; the text sets drop the repeats.
        slotCandidates.push_back(SlotCandidate{score, i, walkQueue[head].text});
      }
    }
  }
  return 0;
}

int OxaFlushImp::get_fsa_nbest_rlt(void* lattice, int score, int& count, DecRltInfo*& rslts) {
  textsCut = 0;
  const int r = build_nbest(lattice, score, count, rslts);
  // One line per result, however many texts the walks cut.
  if (textsCut != 0)
    LOG(INFO) << "get_fsa_nbest_rlt | " << textsCut << " slot texts cut to 255 bytes";
  return r;
}

// Builds the records that the returned hypotheses point into: nbestRslts refers to nbestWords, and
// those refer to the pool for alternative texts. All three are emptied first, which ends the life
// of the previous result.
int OxaFlushImp::build_nbest(void* lattice, int score, int& count, DecRltInfo*& rslts) {
  nbestWords.clear();
  nbestRslts.clear();
  wordInfoPool.rewind();
  // Stays empty without a decoder; an empty text reads as 0 and selects the single best path.
  char text[16] = {0};
  if (decInst_ != nullptr) decInst_->wDecGetParameter("wdec_param_fsa_nbest", text, sizeof text);
  text[sizeof text - 1] = '\0';
  const bool nbest = std::strtol(text, nullptr, 10) != 0;
  std::vector<std::vector<OneWordInfo>> sentences;
  int r;
  if (nbest) {
    r = get_fsa_sentence_nbest(lattice, score, count, sentences);
  } else {
    r = get_fsa_sentence_onebest(lattice, sentences);
    count = 1;
  }
  if (r != 0) return r;
  std::vector<SlotMap> slotMaps;
  std::vector<std::vector<TextSet>> slotTexts;
  r = result_merge_slot(sentences, slotMaps, lattice, slotTexts);
  if (r != 0) {
    LOG(ERROR) << "get_fsa_nbest_rlt | merge slot failed" << error_ret(r);
    return r;
  }
  // The alternative walk does not depend on the sentence: walk once, key
  // the end states into each sentence's slot words.
  collect_slot_texts(static_cast<const LatticeVelm<int>*>(lattice));
  for (size_t s = 0; s < sentences.size(); ++s) apply_slot_texts(slotMaps[s], slotTexts[s]);

  const int wordCount = wordSyms != nullptr ? wordSyms->wordCount : 0;
  nbestWords.resize(sentences.size());
  for (size_t s = 0; s < sentences.size(); ++s) {
    std::vector<DecWordInfo>& list = nbestWords[s];
    // Two more than the slot words, for the start and end marks. With wordSyms the marks take the
    // texts of entries 1 and 2.
    list.resize(sentences[s].size() + 2);
    list[0].type = 1;
    if (wordCount > 1) copy_text(list[0].text, table_word(wordSyms, 1));
    for (size_t j = 0; j < sentences[s].size(); ++j) {
      DecWordInfo& w = list[j + 1];
      const OneWordInfo& merged = sentences[s][j];
      w.type = -1;
      w.slotName = merged.slotName;
      w.wordIds = merged.wordIds;
      // The hypothesis's own text leads; the other texts of the slot follow
      // in byte order (the hash set's order differs by insertion and hash
      // function, and could put another hypothesis's text first).
      copy_text(w.text, merged.text);
      std::vector<const std::string*> others;
      for (const std::string& t : slotTexts[s][j])
        if (t != merged.text) others.push_back(&t);
      // Sorted in descending order because each text is put at the head of the chain below: "c",
      // "b", "a" ends up linked as a, b, c.
      std::sort(others.begin(), others.end(),
                [](const std::string* a, const std::string* b) { return *a > *b; });
      DecWordInfo* chain = nullptr;
      for (const std::string* t : others) {
        DecWordInfo* alt = wordInfoPool.Malloc();
        alt->type = -1;
        copy_text(alt->text, *t);
        alt->slotName = merged.slotName;
        // Malloc may hand out a record used before the rewind, so every field is set here,
        // including the list of ids.
        alt->wordIds.clear();
        alt->pNext = chain;
        chain = alt;
      }
      w.pNext = chain;
    }
    DecWordInfo& end = list.back();
    end.type = 2;
    if (wordCount > 2) copy_text(end.text, table_word(wordSyms, 2));
  }
  // The first score is the divisor below, so it must not be 0.
  if (sentScores.empty() || sentScores[0] == 0.0f) {
    LOG(ERROR) << "get_fsa_nbest_rlt | err, Acsore should not be 0"
               << error_ret(engine_err::kInvParaVal);
    return engine_err::kInvParaVal;
  }
  const float best = sentScores[0];
  for (size_t i = 0; i < nbestWords.size() && i < sentScores.size(); ++i) {
    DecRltInfo h;
    h.flag = 1;
    h.wordCount = static_cast<int32_t>(nbestWords[i].size());
    // Scaled by the share of the first score and truncated: with score 100 and sums 50 and 40, the
    // hypotheses get 100 and 80.
    h.score = static_cast<int32_t>(static_cast<float>(score) * sentScores[i] / best);
    h.acScore = sentScores[i];
    // Taken once all lists are filled; resizing a list after this would leave the pointer
    // dangling.
    h.words = nbestWords[i].data();
    nbestRslts.push_back(h);
  }
  if (nbestRslts.empty()) return engine_err::kInvParaVal;
  // Read after the last push_back, which could still have moved the array.
  rslts = nbestRslts.data();
  count = static_cast<int>(nbestRslts.size());
  return 0;
}

}  // namespace VELM_OXA
