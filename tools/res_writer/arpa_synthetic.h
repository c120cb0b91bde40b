// Seeded synthetic n-gram models in ARPA text, for the LM converter's tests,
// fuzz seeds and benchmarks. counts[0] words "w0000000", "w0000001", ...
// (sorted as their ids); counts[k] distinct (k + 1)-grams, each a random
// k-gram extended by a random newest word, so every n-gram's prefix exists but
// its suffix often does not. Unigram log10 probabilities lie in [-7, -0.5],
// longer ones in [-5, -0.05], with 5 decimals; n-grams that are contexts get
// back-offs in [-1.5, 0] (some exactly 0); the others get none, "0" or a
// value. Sections are sorted by word ids. The same seed and counts give the
// same text on every platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace res_writer {

std::string synthetic_arpa(uint64_t seed, const std::vector<uint64_t>& counts);

}  // namespace res_writer
