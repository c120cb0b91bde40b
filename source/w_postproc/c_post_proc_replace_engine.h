// VELM_OXA::CPostProcReplaceEngine: the replacement engine (bit 32). A user
// list of "key:replacement" lines ("PPROC_REPLACE") is loaded once for the
// process into a byte trie with failure and output links; for one sentence
// the engine joins the first cells' words, finds every listed key in one pass
// (also keys that end inside a longer key's path), keeps whole-word matches
// of Latin letters (for Russian only matches between spaces), resolves
// overlaps leftmost-longest, and rebuilds the network: one slot per
// replacement, per number-normalised word and per other character.
//
// The trie is class-wide, written only by LoadResource/ReleaseResource (under
// post-processing's exclusive lock) and read by every session's engine.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "postproc/i_post_proc_engine.h"
#include "util/fix_element_mem_pool.h"

namespace VELM_OXA {

// One node of the replacement trie; a fresh node has every field zero or empty.
struct RepTreeNode {
  uint8_t ch = 0;                            // byte on the edge from the parent
  bool is_end = false;                       // a key ends here
  std::map<uint8_t, RepTreeNode*> children;  // by unsigned byte
  RepTreeNode* fail = nullptr;               // null only at the root
  RepTreeNode* output = nullptr;             // nearest node on the failure chain that ends a key
  uint16_t depth = 0;                        // bytes from the root
  std::string replacement;                   // of the key ending here
};

// One match in the sentence text: [start, start + length) is replaced by
// *replacement (a string of the trie, valid while the list is loaded).
struct MatchWord {
  int32_t start = 0;
  int32_t length = 0;
  const std::string* replacement = nullptr;
};

class CPostProcReplaceEngine : public IPostProcEngine {
 public:
  CPostProcReplaceEngine();
  ~CPostProcReplaceEngine() override;

  // GetProcessResult; a failure is logged and its code returned.
  int Process(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, LanguageType eLanguageType,
              InterfaceType eInterfaceType, bool& bCarryFlag, std::string& szCarryText,
              bool isLastProc, bool isFirstProc) override;
  int Reset() override { return 0; }
  // Rewrites `oCnNet` as described above; reads only the network and the
  // language. While no list is loaded the network is left as it is. Returns 0.
  int GetProcessResult(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, LanguageType eLanguageType,
                       InterfaceType eInterfaceType, bool& bCarryFlag, std::string& szCarryText,
                       bool isLastProc, bool isFirstProc) override;

  // Adds the list at `path` (opened read-only): one "key:replacement" per
  // line, a carriage return before the line feed dropped; a line that does
  // not split at ":" into exactly two pieces is logged with its number and
  // skipped, an empty key ignored, a repeated key takes the later
  // replacement. Returns 0, or 17009 when the file does not open (nothing
  // added). May throw std::bad_alloc (the caller releases the trie).
  static int LoadResource(const char* path);
  // Frees the trie and its pool. Returns 0.
  static int ReleaseResource();

  // The steps of GetProcessResult, exposed for tests.
  // The matches to apply, by ascending start: of every key occurrence in
  // `text` that passes the filters (check_english_replace; for language 5
  // also a space or the text's end on both sides), at each start the
  // longest, and none that begins inside the one chosen before it. Fills
  // `matches` (emptied first). Returns 0.
  static int search_word(const std::string& text, std::vector<MatchWord>& matches,
                         LanguageType language);
  // False only for a match of ASCII letters (its last byte aside) touched by
  // a letter on either side.
  static bool check_english_replace(const std::string& text, const MatchWord& match);
  static bool check_english_char(char c);
  // Rebuilds `net` from the text, the final matches and its number-normalised cells.
  static int update_cnnet(const std::string& text, const std::vector<MatchWord>& matches,
                          cn::CnNet& net, LanguageType language);
  static int add_one_word(const std::string& key, const std::string& replacement);
  static int add_failure_turn();

  static bool replace_res_add_success;

 private:
  static RepTreeNode* root_;
  static FixElementMemPool<RepTreeNode>* pNodeMempool_;
  // The root's children by byte, filled by add_failure_turn: the scan's
  // most frequent step without a map search.
  static RepTreeNode* rootNext_[256];
};

}  // namespace VELM_OXA
