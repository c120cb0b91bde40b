/*
 * Fills, checks, prints and edits a configuration record by key name. Field lists expanded as
 * macros generate the code for each field, and overloads of read_field, dump_field, parse_field
 * and field_text are chosen by the member's type, so a new field type needs one of each. init lays
 * a file's values over the current ones and then replaces those out of range, while set_para_value
 * only requires that the text converts. Both parameter calls turn the name into an id and switch
 * on ids computed at compile time.
 */
#include "cfg_oxa.h"

#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "log/config_warning.h"
#include "log/ini_number_warning.h"
#include "log/logging.h"
#include "util/c_number.h"
#include "util/config_file.h"
#include "util/ini_section.h"

// Searches in two passes so that `last` cuts off fixed names while the added keys stay reachable:
// with last 137, woxa_param_sid (141) gives -1, but an added key still gives its id.
int oxa_param_id(const char* name, int last) {
  if (name == nullptr) return -1;
  for (int i = 0; i <= last && i < OXA_PARAM_COUNT; ++i) {
    if (std::strcmp(name, oxa_param_str[i]) == 0) return i;
  }
  for (int i = oxa_pid::kFirstAdded; i < OXA_PARAM_END; ++i) {
    if (std::strcmp(name, oxa_param_str[i]) == 0) return i;
  }
  return -1;
}

CFG_OXA& CFG_OXA::get_inst() {
  static CFG_OXA inst;
  return inst;
}

namespace {

typedef sp::ini_section<char, sp::cfgu_null, sp::cfgh_null<sp::cfgu_null>> Ini;

void read_field(const Ini& ini, const char* key, int32_t& v) {
  warn_number_fault(ini, "CFG_OXA::init", key, int());
  int x = v;
  // The value goes through x so that a failed read leaves the field as it was.
  if (ini.get_int_value(key, x) == 0) v = x;
}
void read_field(const Ini& ini, const char* key, bool& v) {
  warn_number_fault(ini, "CFG_OXA::init", key, v);
  ini.get_bool_value(key, v);
}
void read_field(const Ini& ini, const char* key, float& v) {
  warn_number_fault(ini, "CFG_OXA::init", key, v);
  ini.get_float_value(key, v);
}
void read_field(const Ini& ini, const char* key, std::string& v) {
  const Ini::entry_type* e = ini.find_attr(key);
  // A key with an empty value keeps the current string, so the file cannot blank a default this
  // way.
  if (e == nullptr || e->value.empty()) return;
  std::string s;
  if (ini.get_str_value(key, s) == 0) v = s;
}

void dump_field(std::ostringstream& os, int32_t v) { os << v; }
void dump_field(std::ostringstream& os, bool v) { os << (v ? 1 : 0); }
// Uses the stream's default of 6 significant digits, so a dump can show a float less exactly than
// get_para_value does.
void dump_field(std::ostringstream& os, float v) { os << v; }
void dump_field(std::ostringstream& os, const std::string& v) { os << v; }

bool parse_field(const char* text, int32_t& v) { return sp::parse_int32(text, &v); }
bool parse_field(const char* text, bool& v) { return sp::parse_bool(text, &v); }
bool parse_field(const char* text, float& v) { return sp::parse_float(text, &v); }
// Takes the text as it is, empty included, so set_para_value can clear a string where a file
// cannot.
bool parse_field(const char* text, std::string& v) {
  v = text;
  return true;
}

std::string field_text(int32_t v) { return std::to_string(v); }
std::string field_text(bool v) { return v ? "1" : "0"; }
// Nine significant digits are enough to bring a finite float back exactly when the text is parsed
// again.
std::string field_text(float v) { return sp::c_format_g(static_cast<double>(v), 9); }
std::string field_text(const std::string& v) { return v; }

}  // namespace

namespace warp_lanes {

// Collects into a local list and assigns *out only at the end, which is what leaves it untouched
// on failure. "1.06, 1.12" gives two items; "1.06,,1.12" fails at the second comma, where an item
// has to begin.
bool parse_factors(const std::string& text, std::vector<float>* out) {
  std::vector<float> factors;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t at = 0;
  const size_t n = text.size();
  while (at < n && blank(text[at])) ++at;
  while (at < n) {
    const size_t begin = at;
    while (at < n && text[at] != ',' && !blank(text[at])) ++at;
    // An item is needed here: at the start, and after every comma.
    if (at == begin) return false;
    float f = 0.0f;
    if (!sp::parse_float(text.substr(begin, at - begin).c_str(), &f)) return false;
    // The range test is negated as a whole so that a NaN, for which both comparisons are false, is
    // refused too.
    if (!(f >= kMinFactor && f <= kMaxFactor) || f == 1.0f) return false;
    if (static_cast<int>(factors.size()) == kMaxFactors) return false;
    factors.push_back(f);
    while (at < n && blank(text[at])) ++at;
    if (at < n && text[at] == ',') {
      ++at;
      while (at < n && blank(text[at])) ++at;
      // A trailing comma needs its own test, because the outer loop would end here without looking
      // for the missing item.
      if (at == n) return false;
    }
  }
  *out = factors;
  return true;
}

}  // namespace warp_lanes

void CFG_OXA::init(const char* path) {
  const char* file = path != nullptr ? path : "./oxa.cfg";
  // Leaves before the checks below as well, so without a file the record stays exactly as it was.
  if (!sp::config_file_present(file)) return;
  Ini ini;
  ini.open(file, "oxa");
#define OXA_CFG_READ(kind, key, member, def) read_field(ini, #key, key);
  OXA_CFG_ALL_FIELDS(OXA_CFG_READ)
#undef OXA_CFG_READ
  std::vector<float> factors;
  // One bad item discards the whole list: "0.9,1.5" ends as no factors, not as 0.9 alone.
  if (!warp_lanes::parse_factors(woxa_param_warp_factors, &factors)) {
    config_warning("CFG_OXA::init | woxa_param_warp_factors = " + woxa_param_warp_factors +
                   " is not a list of at most " + std::to_string(warp_lanes::kMaxFactors) +
                   " factors from 0.8 to 1.2 other than 1: taken as none");
    woxa_param_warp_factors.clear();
  }
  if (!warp_lanes::margin_ok(woxa_param_warp_margin)) {
    config_warning("CFG_OXA::init | woxa_param_warp_margin = " +
                   field_text(woxa_param_warp_margin) + " is outside 0 to 100: taken as 0");
    woxa_param_warp_margin = 0.0f;
  }
  if (!warp_lanes::choice_ok(woxa_param_warp_choice)) {
    config_warning("CFG_OXA::init | woxa_param_warp_choice = " +
                   field_text(woxa_param_warp_choice) + " is not 0, 1 or 2: taken as 0");
    woxa_param_warp_choice = warp_lanes::kByTotal;
  }
  if (!warp_lanes::rescue_ok(woxa_param_warp_rescue)) {
    config_warning("CFG_OXA::init | woxa_param_warp_rescue = " +
                   field_text(woxa_param_warp_rescue) + " is below 0: taken as 0");
    woxa_param_warp_rescue = 0;
  }
  // Every session starts on this type: one a session would refuse is taken
  // as 0.
  if (woxa_param_language_type < 0 || woxa_param_language_type > 12) {
    config_warning("CFG_OXA::init | woxa_param_language_type = " +
                   field_text(woxa_param_language_type) + " is not 0 to 12: taken as 0");
    woxa_param_language_type = 0;
  }
  if (!rejection::threshold_ok(woxa_param_reject_threshold)) {
    config_warning(
        "CFG_OXA::init | woxa_param_reject_threshold = " + field_text(woxa_param_reject_threshold) +
        " is outside 0 to 1000: taken as 0, no rejection");
    woxa_param_reject_threshold = 0;
  }
  if (!rejection::score_ok(woxa_param_reject_score)) {
    config_warning(
        "CFG_OXA::init | woxa_param_reject_score = " + field_text(woxa_param_reject_score) +
        " is outside 0 to 100000: taken as 0, no rejection by it");
    woxa_param_reject_score = 0;
  }
  if (!rejection::drop_ok(woxa_param_reject_noise_drop)) {
    config_warning("CFG_OXA::init | woxa_param_reject_noise_drop = " +
                   field_text(woxa_param_reject_noise_drop) +
                   " is outside 0 to 100000: taken as 0, a threshold that stays");
    woxa_param_reject_noise_drop = 0;
  }
  if (woxa_param_sampleRate != kOxaSampleRate) {
    config_warning(
        "CFG_OXA::init | woxa_param_sampleRate = " + std::to_string(woxa_param_sampleRate) +
        " is not " + std::to_string(kOxaSampleRate) +
        ", the one rate the engine decodes: taken as " + std::to_string(kOxaSampleRate));
    woxa_param_sampleRate = kOxaSampleRate;
  }
}

std::string CFG_OXA::dump() const {
  std::ostringstream os;
  // The classic locale keeps digit grouping and decimal commas out of the numbers: 16000 must not
  // become "16,000" in a text whose fields end with commas.
  os.imbue(std::locale::classic());
#define OXA_CFG_DUMP(kind, key, member, def) \
  os << #key << ":";                         \
  dump_field(os, key);                       \
  os << ",";
  OXA_CFG_ALL_FIELDS(OXA_CFG_DUMP)
#undef OXA_CFG_DUMP
  return os.str();
}

bool CFG_OXA::set_para_value(const char* name, const char* value) {
  if (name == nullptr || value == nullptr) return false;
  int id = oxa_param_id(name, oxa_pid::kLastRecordField - 1);
  // Refuses id 0 together with -1 for an unknown name, as the settable ids start at 1.
  if (id <= 0) return false;
  switch (id) {
#define OXA_CFG_SET(kind, key, member, def) \
  case oxa_pid::id_of(#key):                \
    return parse_field(value, key);
    OXA_CFG_ALL_FIELDS(OXA_CFG_SET)
#undef OXA_CFG_SET
  }
  return false;
}

bool CFG_OXA::get_para_value(const char* name, char* buf, uint32_t len) const {
  if (name == nullptr || buf == nullptr) return false;
  int id = oxa_param_id(name, oxa_pid::kLastRecordField - 1);
  if (id <= 0) return false;
  std::string text;
  switch (id) {
#define OXA_CFG_GET(kind, key, member, def) \
  case oxa_pid::id_of(#key):                \
    text = field_text(key);                 \
    break;
    OXA_CFG_ALL_FIELDS(OXA_CFG_GET)
#undef OXA_CFG_GET
    default:
      return false;
  }
  // Counts the NUL in 64 bits before anything is copied: "16000" needs a len of 6, and with 5 the
  // buffer stays untouched.
  if (static_cast<uint64_t>(text.size()) + 1 > len) return false;
  std::memcpy(buf, text.c_str(), text.size() + 1);
  return true;
}
