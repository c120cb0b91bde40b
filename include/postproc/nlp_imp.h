// The number grammar matcher: finds the spans of one sentence that the number
// grammar resource (postproc/nlp_res_imp.h) labels as number expressions.
// The number engine makes one matcher per text it examines:
//
//   nlp_kernal m;
//   if (m.GPSetText(units, language) == 0) {
//     m.GParseText(units, &resource, language);
//     std::vector<SemanticOut> spans;
//     m.GPGetResult(&spans);
//   }
//
// The text is 16-bit code units (UCS-2). Internally: a lattice of the text's
// characters and dictionary words, composed with the grammar network, trimmed,
// and read as labelled spans of its best readings (at most kMaxReadings of
// them). A matcher belongs to one thread; the resource is shared read-only.
// Cost: see nlp_lattice.h, nlp_compose.h, nlp_select.h and nlp_kbest.h in the
// module.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "postproc/nlp_res_imp.h"

// One labelled span: it covers the units begin to end - 1 of the matcher's
// text; the label's name in UTF-8; the span's characters in GBK for
// language 0 and in UTF-8 for every other language.
struct SemanticOut {
  int32_t begin = 0;
  int32_t end = 0;
  std::string label;
  std::string text;
};

// What the last parse did (for logs and benchmarks).
struct NlpParseStats {
  int32_t composed_states = 0;  // composed states made
  int32_t readings = 0;         // readings ranked (at most kMaxReadings)
  bool cut = false;             // the text had more readings than were ranked
};

struct NlpMatch;  // the matcher's lattice, networks and results (module internal)

class nlp_kernal {
 public:
  // Readings ranked per parse; more are cut (one ERROR line).
  static constexpr int32_t kMaxReadings = 1024;
  // Texts of this many units or more are refused: languages 0 and 6, the others.
  static constexpr int32_t kMaxUnitsCjk = 100;
  static constexpr int32_t kMaxUnits = 256;

  nlp_kernal();
  ~nlp_kernal();

  // Takes the text (up to its zero unit) and builds its character lattice:
  // 0, or -1 for a null text or one at the language's limit or above (logged).
  int GPSetText(const uint16_t* text, int language);
  // Finds the labelled spans of the text given to GPSetText in `resource`:
  // 0, or -1 when no text was set, the resource is not loaded, the matcher
  // has parsed already, or the composition failed (no results then). The
  // text argument is not read again.
  int GParseText(const uint16_t* text, const nlp_res* resource, int language);
  // Replaces *out by a copy of the results, in their order. Returns 0.
  int GPGetResult(std::vector<SemanticOut>* out) const;

  const NlpParseStats& stats() const { return stats_; }
  // The matcher's internals, for the module's own tests.
  NlpMatch& match() { return *match_; }

 private:
  nlp_kernal(const nlp_kernal&) = delete;
  nlp_kernal& operator=(const nlp_kernal&) = delete;

  int GrmmarParsingMatch(const nlp_res& resource, int language);
  void get_all_path(const nlp_res& resource, int language);

  std::unique_ptr<NlpMatch> match_;
  std::vector<SemanticOut> results_;
  NlpParseStats stats_;
  bool text_set_ = false;
  bool parsed_ = false;
};
