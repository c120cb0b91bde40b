// Letter-to-phone model sections made by code.
#include "fsa_writer/g2p_model_writer.h"

#include <algorithm>
#include <map>

namespace {

// Turns a letter-to-phone network into bytes: symbols, states and finals become four payloads,
// each put behind its own header. Rules take the same path once they are made into a one-state
// network, whose arcs name symbols by their position in the lists. Numbers go out low byte first
// whatever the host's order, so 0x0102 in two bytes is 02 01.
void put_le(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string letter_group(const std::string& letters) {
  std::string g;
  for (size_t i = 0; i < letters.size(); ++i) {
    if (i) g.push_back('|');
    g.push_back(letters[i]);
  }
  return g;
}

}  // namespace

// Weight has bits 0 to 23, next 24 to 43, ilabel 44 to 53 and olabel 54 to 63. Higher bits are
// masked off, so labels must stay below 1024.
uint64_t g2p_pack_arc(const G2pArcSpec& a) {
  return (static_cast<uint64_t>(a.weight) & 0xFFFFFF) |
         ((static_cast<uint64_t>(a.next) & 0xFFFFF) << 24) |
         ((static_cast<uint64_t>(a.ilabel) & 0x3FF) << 44) |
         ((static_cast<uint64_t>(a.olabel) & 0x3FF) << 54);
}

std::string g2p_symbol_block(const std::vector<std::string>& texts) {
  std::string b;
  for (const std::string& t : texts) {
    b += t;
    b.push_back('\0');
  }
  return b;
}

std::string g2p_state_block(const std::vector<std::vector<G2pArcSpec>>& states) {
  std::string b;
  // States carry no id of their own; position is the id. A state with two arcs takes 4 + 2 * 8 =
  // 20 bytes.
  for (const auto& arcs : states) {
    put_le(b, static_cast<uint32_t>(arcs.size()), 4);
    for (const G2pArcSpec& a : arcs) put_le(b, g2p_pack_arc(a), 8);
  }
  return b;
}

std::string write_g2p_blocks(const std::vector<std::string>& payloads) {
  std::string out;
  for (const std::string& p : payloads) {
    std::string header(128, '\0');
    std::string size;
    put_le(size, p.size(), 8);
    header.replace(96, 8, size);
    out += header;
    out += p;
  }
  return out;
}

std::string write_g2p_model(const G2pModelSpec& spec) {
  std::string finals;
  for (const auto& f : spec.finals) {
    put_le(finals, static_cast<uint32_t>(f.first), 4);
    put_le(finals, static_cast<uint32_t>(f.second), 4);
  }
  return write_g2p_blocks({g2p_symbol_block(spec.inputSymbols),
                           g2p_symbol_block(spec.outputSymbols), g2p_state_block(spec.states),
                           finals});
}

G2pModelSpec g2p_model_from_rules(const std::vector<G2pRule>& rules) {
  G2pModelSpec spec;
  spec.inputSymbols = {"<eps>"};
  spec.outputSymbols = {"<eps>", "<s>", "</s>"};
  // The input map starts empty although symbol 0 is taken: ids come from the list size, so the
  // first letter group gets 1 and the first new phone group 3.
  std::map<std::string, uint32_t> in, out = {{"<eps>", 0}, {"<s>", 1}, {"</s>", 2}};
  std::vector<G2pArcSpec> loops;
  for (const G2pRule& r : rules) {
    std::string g = letter_group(r.letters);
    auto i = in.find(g);
    if (i == in.end()) {
      i = in.emplace(g, static_cast<uint32_t>(spec.inputSymbols.size())).first;
      spec.inputSymbols.push_back(g);
    }
    auto o = out.find(r.phones);
    if (o == out.end()) {
      o = out.emplace(r.phones, static_cast<uint32_t>(spec.outputSymbols.size())).first;
      spec.outputSymbols.push_back(r.phones);
    }
    loops.push_back({r.weight, 0, i->second, o->second});
  }
  // Stable, so rules with the same letters keep their order from the rules list.
  std::stable_sort(loops.begin(), loops.end(),
                   [](const G2pArcSpec& a, const G2pArcSpec& b) { return a.ilabel < b.ilabel; });
  spec.states = {loops};
  spec.finals = {{0, 0}};
  return spec;
}
