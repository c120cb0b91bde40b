// Fuzz target of the letter-to-phone model reader: any bytes load or are
// refused; a model that loads converts a few words without faults.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fsa/fst_g2p.h"
#include "fsa/g2p_res.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  G2pRes model;
  if (model.load_model(reinterpret_cast<const char*>(data), size) != 0) return 0;
  Fst_g2p g2p;
  for (const char* word : {"", "a", "hello", "abcabcabcabcabca"}) {
    std::vector<std::string> phones;
    g2p.get_oneword_phonelist(word, phones, &model);
  }
  return 0;
}
