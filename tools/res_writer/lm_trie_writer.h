// Converter of an ARPA model (arpa_reader.h) into the "LM" resource that
// rescoring reads on disk: model word 0 is "<unk>" (added at -99 when the
// model lacks it), the others follow in the model's unigram order; the n-gram
// set is closed under prefixes and suffixes (a missing one is inserted with
// the probability that back-off gives it); every n-gram is stored newest word
// first in a trie of bit-packed arrays with 16-bit quantised probabilities and
// back-offs. A back-off is stored as -0.0 when the n-gram is the context of no
// longer n-gram and the model gives it none (or 0), as +0.0 when it is a
// context. The quantisation tables hold the values exactly (by bit pattern)
// while an order has at most 65536 of them, else quantile bins (their mean),
// with +0.0 and -0.0 back-offs always exact.
//
// Cost: O(n log n) in the number of n-grams; memory a few tens of bytes per n-gram.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "res_writer/arpa_reader.h"
#include "res_writer/lm_writer.h"

namespace res_writer {

struct LmConversion {
  LmSpec spec;                      // header fields, word map, counts and tables
  std::vector<std::string> absent;  // decoder words the model lacks (mapped to 0)
  std::vector<uint64_t> inserted;   // n-grams inserted per order (index 0: unigrams)
  bool binned = false;              // some table needed quantile bins
};

// Converts `arpa` (order 2 or more). With `decoderWords` (index = decoder word
// id, as tools/wfst_writer numbers the lines of its words.txt) the resource is
// of type 2 with a word map of decoderWords.size() - 1 entries, so the last
// decoder word (the hot-word marker) lies beyond it; without, of type 1 (no
// map: rescoring then scores every n-gram 0). False with *err when the model
// cannot be stored (order below 2, more than 2^32 - 1 words).
bool arpa_to_lm(const ArpaModel& arpa, const std::vector<std::string>* decoderWords,
                LmConversion* out, std::string* err);

// The conversion of "res_writer lm OUT --arpa FILE [--words FILE]": the bytes
// of the "LM" resource file of an ARPA text (read_arpa, then arpa_to_lm);
// `absent` (may be null) receives the decoder words the model lacks. False
// with *err when the text is no ARPA model or cannot be stored.
bool arpa_text_to_lm(const std::string& arpaText, const std::vector<std::string>* decoderWords,
                     std::string* bytes, std::vector<std::string>* absent, std::string* err);

}  // namespace res_writer
