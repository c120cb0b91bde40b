/*
 * Replaces listed keys in a recognised sentence by scanning it once with a byte trie that has
 * failure links. LoadResource fills the trie one line at a time through add_one_word, then calls
 * add_failure_turn, without which the scan has no root table or links to follow. For a sentence,
 * GetProcessResult joins the words, search_word picks the matches and update_cnnet builds a new
 * network from them. The last two share byte offsets into the joined text, so both must see the
 * same string and the same slots. The trie is static state, and matches point into it.
 */
#include "c_post_proc_replace_engine.h"

#include <cstring>
#include <fstream>
#include <queue>

#include "log/logging.h"
#include "util/regular_file.h"
#include "util/string_util.h"

namespace VELM_OXA {

// While this is false, GetProcessResult returns 0 without touching the network, whatever the trie
// holds.
bool CPostProcReplaceEngine::replace_res_add_success = false;
RepTreeNode* CPostProcReplaceEngine::root_ = nullptr;
FixElementMemPool<RepTreeNode>* CPostProcReplaceEngine::pNodeMempool_ = nullptr;
RepTreeNode* CPostProcReplaceEngine::rootNext_[256] = {};

namespace {

// A number-normalised word of the sentence: its bytes [p, e) in the text.
struct NumSpan {
  size_t p;
  size_t e;
  // Borrowed from the network being rewritten, so that network must stay unchanged until the new
  // one is complete.
  const cn::PPSlotCell* cell;
};

// Builds a slot with a single cell whose fields other than the word keep their defaults, so
// nothing else from an old cell carries over.
cn::CnSlot Unit(const std::string& word) {
  cn::PPSlotCell cell;
  cell.szWord = word;
  return cn::CnSlot{cell};
}

}  // namespace

CPostProcReplaceEngine::CPostProcReplaceEngine() : IPostProcEngine(pp_bit::kReplace) {}
CPostProcReplaceEngine::~CPostProcReplaceEngine() = default;

int CPostProcReplaceEngine::Process(cn::CnNet& oCnNet, ConfigInfo stConfigInfo,
                                    LanguageType eLanguageType, InterfaceType eInterfaceType,
                                    bool& bCarryFlag, std::string& szCarryText, bool isLastProc,
                                    bool isFirstProc) {
  return ProcessLogged("Replace", oCnNet, stConfigInfo, eLanguageType, eInterfaceType, bCarryFlag,
                       szCarryText, isLastProc, isFirstProc);
}

// Needs at least the two boundary slots; a shorter network is left as it is.
int CPostProcReplaceEngine::GetProcessResult(cn::CnNet& oCnNet, ConfigInfo, LanguageType language,
                                             InterfaceType, bool&, std::string&, bool, bool) {
  // A list deleted after the session made this engine: nothing to apply.
  if (!replace_res_add_success || oCnNet.size() < 2) return 0;
  std::string text;
  // Skips the first and last slots and any empty one, exactly as update_cnnet does when it
  // computes offsets. Changing one loop without the other would shift the number spans against the
  // matches.
  for (size_t i = 1; i + 1 < oCnNet.size(); ++i)
    if (!oCnNet[i].empty()) text += oCnNet[i][0].szWord;
  std::vector<MatchWord> matches;
  search_word(text, matches, language);
  return update_cnnet(text, matches, oCnNet, language);
}

bool CPostProcReplaceEngine::check_english_char(char c) {
  // Clearing bit 0x20 folds lower case onto upper: 'a' is 0x61, becomes 0x41 and gives 0. The cast
  // wraps values below 'A', so '@' gives 255 and fails, as do all bytes from 0x80 up.
  return static_cast<uint8_t>((static_cast<uint8_t>(c) & 0xDF) - 0x41) < 26;
}

bool CPostProcReplaceEngine::check_english_replace(const std::string& text,
                                                   const MatchWord& match) {
  const size_t start = static_cast<size_t>(match.start);
  const size_t end = start + static_cast<size_t>(match.length);
  // A non-letter found here accepts the match at once, without looking at the neighbours.
  // Otherwise "cat" inside "concat" is refused because 'n' precedes it, while in "a cat." it
  // passes.
  for (size_t i = start; i + 1 < end; ++i)
    if (!check_english_char(text[i])) return true;
  if (start > 0 && check_english_char(text[start - 1])) return false;
  if (end < text.size() && check_english_char(text[end])) return false;
  return true;
}

int CPostProcReplaceEngine::search_word(const std::string& text, std::vector<MatchWord>& matches,
                                        LanguageType language) {
  matches.clear();
  if (text.empty() || root_ == nullptr) return 0;
  const size_t n = text.size();
  // Trie edges and rootNext_ are indexed by unsigned byte; a plain char could be negative for
  // non-ASCII text.
  const uint8_t* t = reinterpret_cast<const uint8_t*>(text.data());
  // The longest surviving match at each start; at one start only the longest counts.
  std::vector<const RepTreeNode*> best(n, nullptr);
  bool any = false;
  const RepTreeNode* node = root_;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = t[i];
    const RepTreeNode* next = nullptr;
    // Follows failure links until some node has an edge for this byte. It ends at the root at the
    // latest, which is handled before the map search, so the root's null failure link is never
    // followed here.
    for (;;) {
      if (node == root_) {
        next = rootNext_[b];
        break;
      }
      auto it = node->children.find(b);
      if (it != node->children.end()) {
        next = it->second;
        break;
      }
      node = node->fail;
    }
    node = next != nullptr ? next : root_;
    // Visits every key ending at byte i, longest first. With keys "123" and "23" and text "123",
    // the last byte yields starts 0 and 1.
    for (const RepTreeNode* x = node->is_end ? node : node->output; x != nullptr; x = x->output) {
      const size_t start = i + 1 - x->depth;
      // With keys "12" and "123" in "1234", best[0] first gets depth 2, then depth 3 one byte
      // later. The filters run before best is written, so a refused longer key leaves an accepted
      // shorter one in place.
      if (best[start] != nullptr && best[start]->depth >= x->depth) continue;
      MatchWord m;
      m.start = static_cast<int32_t>(start);
      m.length = x->depth;
      if (!check_english_replace(text, m)) continue;
      if (language == PP_LANG_RUSSIAN &&
          ((start > 0 && t[start - 1] != ' ') || (i + 1 < n && t[i + 1] != ' ')))
        continue;
      best[start] = x;
      any = true;
    }
  }
  if (!any) return 0;
  size_t chosenEnd = 0;  // end of the last chosen match
  for (size_t s = 0; s < n; ++s) {
    // The leftmost match wins even over a longer one: if [0, 3) is chosen, a match at 2 is dropped
    // whatever its length, while one starting at 3 is kept.
    if (best[s] == nullptr || s < chosenEnd) continue;
    MatchWord m;
    m.start = static_cast<int32_t>(s);
    m.length = best[s]->depth;
    m.replacement = &best[s]->replacement;
    matches.push_back(m);
    chosenEnd = s + best[s]->depth;
  }
  return 0;
}

// Walks the text with c, emitting at each position a replacement, a number-normalised word or a
// single character. Number words take priority over matches.
int CPostProcReplaceEngine::update_cnnet(const std::string& text,
                                         const std::vector<MatchWord>& matches, cn::CnNet& net,
                                         LanguageType language) {
  // The number-normalised words at the places their slots hold in the text.
  std::vector<NumSpan> spans;
  size_t offset = 0;
  for (size_t i = 1; i + 1 < net.size(); ++i) {
    if (net[i].empty()) continue;
    const cn::PPSlotCell& cell = net[i][0];
    if (cell.bNumNormalized != 0 && !cell.szWord.empty())
      spans.push_back(NumSpan{offset, offset + cell.szWord.size(), &cell});
    offset += cell.szWord.size();
  }
  const bool withNum = !spans.empty();
  const int width = cn::TextWidth(language);
  const char* const begin = text.data();
  const char* const end = begin + text.size();

  cn::CnNet out;
  out.push_back(Unit("<s>"));
  auto replacement = [&](const std::string& rep) {
    // An '@' has a meaning only when the sentence contains number-normalised words: "a@b" then
    // becomes word "a" with label "b". Otherwise the whole string is the word.
    size_t at = withNum ? rep.find('@') : std::string::npos;
    if (at == std::string::npos) {
      out.push_back(Unit(rep));
      return;
    }
    cn::PPSlotCell cell;
    cell.szWord = rep.substr(0, at);
    cell.szLabel = rep.substr(at + 1);
    cell.bNumNormalized = 1;
    out.push_back(cn::CnSlot{cell});
  };
  size_t c = 0, mi = 0, si = 0;
  while (c < text.size()) {
    // A match that starts inside a character the walk has passed is dropped.
    while (mi < matches.size() && static_cast<size_t>(matches[mi].start) < c) ++mi;
    const NumSpan* pending = si < spans.size() ? &spans[si] : nullptr;
    if (mi < matches.size() && static_cast<size_t>(matches[mi].start) == c) {
      const MatchWord& m = matches[mi++];
      const size_t mEnd = c + static_cast<size_t>(m.length);
      // Half-open overlap test: a number at [2, 5) blocks a match at [0, 3), since 5 > 0 and 2 <
      // 3. The match is already consumed by mi++, so its text falls through to the copying below.
      if (pending != nullptr && pending->e > c && pending->p < mEnd) {
        LOG(ERROR) << "Current string: " << pending->cell->szWord.size()
                   << " bytes, has been num normalized, cannot be replaced by this string: "
                   << m.replacement->size() << " bytes, skip it";
      } else {
        replacement(*m.replacement);
        c = mEnd;
        continue;
      }
    }
    const size_t len = sp::char_bytes(begin + c, end, width);
    if (pending != nullptr && pending->e > c && pending->p < c + len) {
      // The number word begins inside the current character, so the bytes before it get their own
      // slot and no text is lost.
      if (pending->p > c) out.push_back(Unit(text.substr(c, pending->p - c)));
      cn::PPSlotCell cell;
      cell.szWord = pending->cell->szWord;
      cell.szLabel = pending->cell->szLabel;
      cell.bNumNormalized = 1;
      out.push_back(cn::CnSlot{cell});
      // Resuming after the number makes the loop at the top discard any match that started inside
      // it.
      c = pending->e;
      ++si;
      continue;
    }
    out.push_back(Unit(text.substr(c, len)));
    c += len;
  }
  out.push_back(Unit("</s>"));
  net.swap(out);
  return 0;
}

// Keys with a common prefix share nodes. Only edges are added here, so add_failure_turn must run
// again before the next search; root_ must already exist.
int CPostProcReplaceEngine::add_one_word(const std::string& key, const std::string& replacement) {
  if (key.empty()) return 0;
  RepTreeNode* node = root_;
  for (char ch : key) {
    const uint8_t b = static_cast<uint8_t>(ch);
    auto it = node->children.find(b);
    if (it != node->children.end()) {
      node = it->second;
      continue;
    }
    RepTreeNode* child = pNodeMempool_->Malloc();
    child->ch = b;
    child->depth = static_cast<uint16_t>(node->depth + 1);
    node->children.emplace(b, child);
    node = child;
  }
  node->is_end = true;
  node->replacement = replacement;
  return 0;
}

// Computes the links breadth first. A failure target is always shallower than its node, so its own
// links are final when they are read. With keys "she" and "he", node "she" fails to "he" and, as
// "he" ends a key, also gets it as output.
int CPostProcReplaceEngine::add_failure_turn() {
  // Cleared before the root check, so that an absent trie leaves no stale pointers.
  std::memset(rootNext_, 0, sizeof rootNext_);
  if (root_ == nullptr) return 0;
  std::queue<RepTreeNode*> todo;
  for (auto& entry : root_->children) {
    entry.second->fail = root_;
    entry.second->output = nullptr;
    rootNext_[entry.first] = entry.second;
    todo.push(entry.second);
  }
  while (!todo.empty()) {
    RepTreeNode* parent = todo.front();
    todo.pop();
    for (auto& entry : parent->children) {
      RepTreeNode* child = entry.second;
      RepTreeNode* target = root_;
      // The walk passes the root last; if no edge is found even there, target stays root_.
      for (RepTreeNode* f = parent->fail; f != nullptr; f = f->fail) {
        auto it = f->children.find(entry.first);
        if (it != f->children.end()) {
          target = it->second;
          break;
        }
      }
      child->fail = target;
      child->output = target->is_end ? target : target->output;
      todo.push(child);
    }
  }
  return 0;
}

int CPostProcReplaceEngine::LoadResource(const char* path) {
  std::ifstream in;
  if (sp::is_regular_file(path)) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    LOG(ERROR) << "CPostProcReplaceEngine::LoadResource | the replacement list does not open"
               << error_ret(pp_err::kFileOpen);
    return pp_err::kFileOpen;
  }
  // An existing pool and root are kept, so loading a second list without ReleaseResource adds its
  // keys to the first.
  if (pNodeMempool_ == nullptr) pNodeMempool_ = new FixElementMemPool<RepTreeNode>(64, 1, 1);
  if (root_ == nullptr) root_ = pNodeMempool_->Malloc();
  std::string line;
  std::vector<std::string> pieces;
  // The number counts skipped lines too, so the log gives the position in the list itself.
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pieces.clear();
    sp::split_str(line.c_str(), pieces, ":", false, false, false, false, false);
    if (pieces.size() != 2) {
      LOG(ERROR) << "load smooth_res err, err line:" << number << "  " << line;
      continue;
    }
    add_one_word(pieces[0], pieces[1]);
  }
  add_failure_turn();
  return 0;
}

// The nodes belong to the pool, so root_ and rootNext_ must be cleared with it. Afterwards
// search_word finds nothing, and a repeated call is harmless because deleting null does nothing.
int CPostProcReplaceEngine::ReleaseResource() {
  delete pNodeMempool_;
  pNodeMempool_ = nullptr;
  root_ = nullptr;
  std::memset(rootNext_, 0, sizeof rootNext_);
  return 0;
}

}  // namespace VELM_OXA
