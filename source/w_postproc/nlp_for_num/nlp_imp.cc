// The number grammar matcher: text, word split, composition, readings and
// labelled spans.
#include "postproc/nlp_imp.h"

#include <algorithm>
#include <new>

#include "log/logging.h"
#include "nlp_grammar_format.h"
#include "nlp_match.h"
#include "util/text_encoding.h"

// One nlp_kernal object handles one text. GPSetText builds the lattice, GParseText adds the
// dictionary words and runs composition, trimming and reading selection, and GPGetResult hands out
// the spans. The stages share the match_ object, while text_set_ and parsed_ enforce the call
// order and refuse a second parse.
static_assert(nlp_kernal::kMaxReadings == kNlpMaxReadings, "one bound on readings");

namespace {

// The zero-terminated name of 16-bit units at `name` in UTF-8 (the load
// checked that it ends inside its chunk).
std::string WChar2NormChar(const uint8_t* name) {
  std::vector<uint16_t> units;
  for (size_t i = 0;; ++i) {
    units.push_back(nlp_fmt::U16(name + 2 * i));
    if (units.back() == 0) break;
  }
  // A 16-bit unit needs at most three UTF-8 bytes; the string is then cut to the length the
  // conversion returns.
  std::string out(3 * units.size() + 1, '\0');
  out.resize(static_cast<size_t>(ucs2utf8s(units.data(), &out[0])));
  return out;
}

// Units begin to end - 1 of the text: GBK for language 0, UTF-8 otherwise.
std::string get_substr(const uint16_t* text, int32_t begin, int32_t end, int language) {
  std::vector<uint16_t> units(text + begin, text + end);
  const int len = static_cast<int>(units.size());
  // The zero is added after len is taken: wchar2gbk is given the length, while ucs2utf8s gets none
  // and needs the terminator.
  units.push_back(0);
  if (language == 0) {
    std::string out(2 * units.size() + 1, '\0');
    out.resize(static_cast<size_t>(
        gbk2unicode::wchar2gbk(units.data(), len, &out[0], static_cast<int>(out.size()))));
    return out;
  }
  std::string out(3 * units.size() + 1, '\0');
  out.resize(static_cast<size_t>(ucs2utf8s(units.data(), &out[0])));
  return out;
}

}  // namespace

nlp_kernal::nlp_kernal() : match_(new NlpMatch) {}
nlp_kernal::~nlp_kernal() {}

int nlp_kernal::GPSetText(const uint16_t* text, int language) {
  if (text == nullptr || text_set_ || parsed_) {
    LOG(ERROR) << "GPSetText | text is NULL or already set" << error_ret(-1);
    return -1;
  }
  const int32_t limit = (language == 0 || language == 6) ? kMaxUnitsCjk : kMaxUnits;
  int32_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  // Reading stops at limit units, so a text of exactly limit units is refused and the longest
  // accepted one has limit - 1.
  if (n >= limit) {
    LOG(ERROR) << "err,num normalize avoid, sentence too long" << error_ret(-1);
    return -1;
  }
  try {
    match_->lattice.Build(text, n);
  } catch (const std::bad_alloc&) {
    LOG(ERROR) << "GPSetText | out of memory" << error_ret(-1);
    return -1;
  }
  // Set only once Build has returned, so GParseText refuses to run after a failed build.
  text_set_ = true;
  return 0;
}

// The text parameter is ignored; the units come from the lattice built by GPSetText.
int nlp_kernal::GParseText(const uint16_t* /*text*/, const nlp_res* resource, int language) {
  if (!text_set_ || parsed_ || resource == nullptr || !resource->loaded()) {
    LOG(ERROR) << "GParseText | no text set, no resource loaded or parsed already" << error_ret(-1);
    return -1;
  }
  // Set before the work starts, so even a failed parse cannot be repeated on this object and no
  // words or results are added twice.
  parsed_ = true;
  try {
    for (const NlpDictView& dict : resource->pool().dicts)
      match_->lattice.WordSplitByOneDict(dict, 0);
    return GrmmarParsingMatch(*resource, language);
  } catch (const std::bad_alloc&) {
    // Spans are appended one by one, so running out of memory midway would otherwise leave a
    // partial list for GPGetResult.
    results_.clear();
    LOG(ERROR) << "GParseText | out of memory" << error_ret(-1);
    return -1;
  }
}

int nlp_kernal::GrmmarParsingMatch(const nlp_res& resource, int language) {
  NlpMatch& m = *match_;
  // Translation and sorting run once the words of every dictionary are in the lattice, and
  // composition then reads the finished arcs.
  m.lattice.Translate(resource.grammar());
  m.lattice.SortAllNodes();
  const int rc = nlp_compose(m.lattice, resource.grammar(), &m.composed);
  // Stored before rc is checked, so the count is also available when composition hits its limits.
  stats_.composed_states = m.composed.states_made;
  if (rc != 0) {
    LOG(ERROR) << "err, compose err" << error_ret(-1);
    return -1;
  }
  nlp_connect(&m.composed, &m.trimmed);
  get_all_path(resource, language);
  return 0;
}

void nlp_kernal::get_all_path(const nlp_res& resource, int language) {
  NlpMatch& m = *match_;
  NlpSelection selection;
  NlpSelectReadings(m.trimmed, kNlpMaxReadings, &selection);
  // Ranking needs a topological order, which a cycle rules out. No spans are added then, and since
  // this method returns nothing, the parse still ends with 0.
  if (!selection.acyclic) {
    LOG(ERROR) << "get_all_path | the composed network has a cycle" << error_ret(-1);
    return;
  }
  // The narrow selection has every reading that can reach the results, however
  // many there are; only the full drawing can leave some out. Logged once
  // per grammar.
  if (selection.cut && !selection.narrowed && resource.first_overflow())
    LOG(WARNING) << "get_all_path | more readings than can be ranked, the best "
                 << selection.readings << " are ranked (logged once for the grammar)";
  stats_.readings = selection.readings;
  stats_.cut = selection.cut;
  m.ranked.swap(selection.ranked);

  // Each merged span carries its label as a byte offset into this chunk, so names + s.label is the
  // start of the name.
  const uint8_t* names = resource.grammar().chunk[nlp_fmt::kChunkOutLabels];
  for (const SemanticSeq& s : MergeReadings(m.ranked)) {
    SemanticOut out;
    out.begin = s.begin;
    out.end = s.end;
    out.label = WChar2NormChar(names + s.label);
    out.text = get_substr(m.lattice.text(), s.begin, s.end, language);
    results_.push_back(std::move(out));
  }
}

// Copies the list, so it can be called repeatedly; before a parse or after a failed one it yields
// an empty list and still returns 0.
int nlp_kernal::GPGetResult(std::vector<SemanticOut>* out) const {
  *out = results_;
  return 0;
}
