// Fst_g2p: the letter-to-phone converter of a grammar object. For one word of
// ASCII letters it builds a linear acceptor over every letter group the model
// knows, composes it with the model breadth first, takes the cheapest path to
// a final state (one pass in topological order) and reads the phone names
// off it. Ties between final states of equal cost go to the lowest composed
// state. One conversion at a time; arcs come from the converter's own pool,
// reset after each conversion. Time: O(composed states + arcs).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fsa/g2p_res.h"
#include "util/fix_element_mem_pool.h"

// One composed state: (acceptor state, model state, filter state 0).
struct TriState {
  int32_t wordState;
  int32_t modelState;
  int32_t filterState;
};

// Shortest-path entry of a composed state.
struct PathNode {
  int32_t cost;
  int32_t prev;
  int32_t label;
};

class Fst_g2p {
 public:
  static const int kMaxLetters = 16;
  static const int32_t kInfiniteCost = 900000000;

  Fst_g2p();
  ~Fst_g2p();

  // Appends the phone names of `word` to `phones`. -1 when the word is not
  // 0 to 16 ASCII letters (or there is no model); a word without a path to
  // a final state gives 0 and no names.
  int get_oneword_phonelist(const std::string& word, std::vector<std::string>& phones,
                            const G2pRes* model);

  // Lower-cases `text` in place; -1 for a non-letter or more than 16 letters.
  int lowercase(std::string& text);
  // `length` bytes of `src` with '|' between neighbouring bytes.
  static std::string convert_str(const char* src, int length);
  // Linear acceptor of the word: states 0 .. n, an arc i -> j for every letter
  // group i .. j-1 among the model's input symbols. 0 or -1.
  int word_to_fsa(const std::string& word, std::vector<NetNode>& acceptor, const G2pRes& model);
  // Composition of the acceptor with the model; `finals` maps composed final
  // states to the model's final weights. 0, or -1 when the composed network
  // would outgrow the packed state field.
  int compose(const std::vector<NetNode>& acceptor, std::vector<NetNode>& composed,
              std::map<int32_t, int32_t>& finals, const G2pRes& model);
  // Cheapest path to a final state; its phone names are appended. 0, or -1
  // when the network has no final state.
  int shortest_path(int32_t& cost, std::vector<std::string>& phones,
                    const std::vector<NetNode>& composed, const std::map<int32_t, int32_t>& finals,
                    const G2pRes& model);
  // Index of the first arc with input label `label` in arcs sorted by input
  // label, or -1.
  static int bi_search(const std::vector<WfstArcG2p*>& arcs, uint32_t label);
  // Number of incoming arcs of every node.
  static void get_input_arc_num(const std::vector<NetNode>& net, std::vector<int32_t>& counts);
  // Phone names of the path ending at `state`, in path order.
  static void get_path(const std::vector<PathNode>& entries, int32_t state,
                       std::vector<std::string>& phones, const G2pRes& model);

 private:
  Fst_g2p(const Fst_g2p&) = delete;
  Fst_g2p& operator=(const Fst_g2p&) = delete;

  FixElementMemPool<WfstArcG2p> pool_;
};
