// Letter-to-phone model writer: the section bytes that G2pRes::load_model
// reads, from an explicit network or from a list of letter-group ->
// phone-group rules with weights. For tests, fuzz seeds and examples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct G2pArcSpec {
  uint32_t weight;
  uint32_t next;
  uint32_t ilabel;
  uint32_t olabel;
};

struct G2pModelSpec {
  std::vector<std::string> inputSymbols;   // texts with '|' between letters
  std::vector<std::string> outputSymbols;  // phone groups joined by '|'
  std::vector<std::vector<G2pArcSpec>> states;
  std::vector<std::pair<int32_t, int32_t>> finals;  // state id, final weight
};

// One rule: the letters (e.g. "th") are read as the phones (e.g. "th" or
// "ax|b") at the cost `weight`.
struct G2pRule {
  std::string letters;
  std::string phones;
  uint32_t weight;
};

// The four blocks, each behind a 128-byte section header with its size.
std::string write_g2p_model(const G2pModelSpec& spec);
// Blocks from raw payloads (for damaged models in tests).
std::string write_g2p_blocks(const std::vector<std::string>& payloads);
// Symbol block payload: texts each followed by a NUL.
std::string g2p_symbol_block(const std::vector<std::string>& texts);
// State block payload; arcs are written in the order given.
std::string g2p_state_block(const std::vector<std::vector<G2pArcSpec>>& states);
// A one-state model: state 0 is start and final (weight 0) and carries one
// loop per rule, sorted by input label. Input symbol 0 is "<eps>"; output
// symbols 0 to 2 are "<eps>", "<s>", "</s>" (they carry no phones).
G2pModelSpec g2p_model_from_rules(const std::vector<G2pRule>& rules);
uint64_t g2p_pack_arc(const G2pArcSpec& a);
