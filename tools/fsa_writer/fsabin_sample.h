// A small hand-built compiled grammar for the saved-network tests, the fuzz
// harness and its seed writer: triphone nodes with 0 to 3 arcs and a spare,
// two slots, border contexts, neighbour tables, a word net and extended
// words, over the lexicon below. Users link the fsa module.
#pragma once

#include <cstdint>
#include <string>

class FsaNet;

namespace fsabin_sample {

extern const char kTriphones[];  // phone list for make_lexicon
extern const char kWords[];      // word list for make_lexicon ("-", "<s>", "</s>" included)
extern const char kDigest[];     // the dependency digest the sample is saved against

// The packed word of a triphone arc.
uint64_t packed(uint32_t target, uint32_t triphone, uint32_t label);
// Fills a freshly made, bound grammar object with the sample network.
void fill(FsaNet* net);

}  // namespace fsabin_sample
