// The [dec] configuration record and its parameter name table.
#include "cfg_oxa_dec.h"

#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>

#include "dec/w_dec_api.h"
#include "dec_prune.h"
#include "log/config_warning.h"
#include "log/ini_number_warning.h"
#include "util/c_number.h"
#include "util/config_file.h"
#include "util/ini_section.h"

// clang-format off
const char* const dec_param_str[kDecParamEnd] = {
#define OXA_DEC_NAME(kind, key, member, def) #key,
    OXA_DEC_ROWS(OXA_DEC_NAME, OXA_DEC_NAME)
#undef OXA_DEC_NAME
    "wdec_param_special_none",
    "wdec_param_sid",
    "wdec_param_special_count",
#define OXA_DEC_NAME(kind, key, member, def) #key,
    OXA_ADDED_DEC(OXA_DEC_NAME)
#undef OXA_DEC_NAME
};
// clang-format on

namespace {

// Reads the field of one index from the file section.
struct IniReader {
  const sp::ini_section<char>& ini;
  void operator()(int n, int32_t& v) {
    warn_number_fault(ini, "CFG_OXA_DEC::init", dec_param_str[n], int());
    // Read into a copy and stored only on success, so a failed read keeps the value the field had.
    int x = v;
    if (ini.get_int_value(dec_param_str[n], x) == 0) v = x;
  }
  void operator()(int n, float& v) {
    warn_number_fault(ini, "CFG_OXA_DEC::init", dec_param_str[n], v);
    ini.get_float_value(dec_param_str[n], v);
  }
  void operator()(int n, bool& v) {
    warn_number_fault(ini, "CFG_OXA_DEC::init", dec_param_str[n], v);
    ini.get_bool_value(dec_param_str[n], v);
  }
  void operator()(int n, std::string& v) {
    const sp::attr_val_t<char>* e = ini.find_attr(dec_param_str[n]);
    // An entry with an empty value counts as absent and leaves the field alone.
    if (e != nullptr && !e->value.empty()) ini.get_str_value(dec_param_str[n], v);
  }
};

// Parses text into the field of index `target`; `ok` tells whether it did.
struct Setter {
  // visit offers every field with its index; only the one equal to target is parsed. If none
  // matches, ok stays false.
  int target;
  const char* text;
  bool ok = false;
  void operator()(int n, int32_t& v) {
    if (n == target) ok = sp::parse_int32(text, &v);
  }
  void operator()(int n, float& v) {
    if (n == target) ok = sp::parse_float(text, &v);
  }
  void operator()(int n, bool& v) {
    if (n == target) ok = sp::parse_bool(text, &v);
  }
  void operator()(int n, std::string& v) {
    if (n != target) return;
    // Any text is taken, even an empty one, which the file reader would skip.
    v = text;
    ok = true;
  }
};

// The text of one field.
struct Getter {
  int target;
  std::string text;
  void operator()(int n, const int32_t& v) {
    if (n == target) text = std::to_string(v);
  }
  void operator()(int n, const float& v) {
    if (n != target) return;
    // Nine significant digits are enough to read the same float back: 0.1f becomes 0.100000001.
    text = sp::c_format_g(static_cast<double>(v), 9);
  }
  void operator()(int n, const bool& v) {
    if (n == target) text = v ? "1" : "0";
  }
  void operator()(int n, const std::string& v) {
    if (n == target) text = v;
  }
};

}  // namespace

// Searches two ranges: the names up to last, then the added names from kDecParamCount on, which
// last does not limit. The index returned is the one visit gives the field; -1 means unknown or
// null.
int dec_param_find(const char* name, int last) {
  if (name == nullptr) return -1;
  for (int n = 0; n <= last && n < kDecParamCount; ++n)
    if (std::strcmp(name, dec_param_str[n]) == 0) return n;
  for (int n = kDecParamCount; n < kDecParamEnd; ++n)
    if (std::strcmp(name, dec_param_str[n]) == 0) return n;
  return -1;
}

CFG_OXA_DEC& CFG_OXA_DEC::get_inst() {
  static CFG_OXA_DEC inst;
  return inst;
}

// Guards the shared record. get_inst does not take it, so code that changes or reads the record
// while other threads run must hold it.
std::mutex& CFG_OXA_DEC::engine_lock() {
  static std::mutex mu;
  return mu;
}

// The copy is complete before the lock is released, so the caller can read it without locking. Do
// not call this while holding engine_lock: std::mutex is not recursive and the thread would block
// itself.
CFG_OXA_DEC CFG_OXA_DEC::engine_copy() {
  std::lock_guard<std::mutex> hold(engine_lock());
  return get_inst();
}

void CFG_OXA_DEC::init(const char* path) {
  if (path == nullptr || *path == '\0') path = "./oxa.cfg";
  // Without a file the fields keep their present values and the range checks below are not
  // reached.
  if (!sp::config_file_present(path)) return;
  sp::ini_section<char> ini;
  ini.open(path, "dec");
  IniReader reader{ini};
  // All fields are read before any check, because the limit of word_bonus depends on
  // BeamThreshold.
  visit(reader);
  // A word bonus the search cannot take under the beam is taken as the
  // nearer end of what it can.
  const float most = VELM_OXA::dec_max_word_bonus(BeamThreshold);
  // Written as a negation so that NaN, which fails every comparison, is caught too and becomes 0.
  // With a limit of 30, a bonus of 40 is taken as 30 and one of -1 as 0.
  if (!(word_bonus >= 0.0f && word_bonus <= most)) {
    const float taken = word_bonus > most ? most : 0.0f;
    config_warning("CFG_OXA_DEC::init | wdec_param_word_bonus = " +
                   sp::c_format_g(static_cast<double>(word_bonus), 9) + " is outside 0 to " +
                   sp::c_format_g(static_cast<double>(most), 9) +
                   " (at most 50, and at most half of wdec_param_BeamThreshold " +
                   std::to_string(BeamThreshold) + "): taken as " +
                   sp::c_format_g(static_cast<double>(taken), 9));
    word_bonus = taken;
  }
  if (confidence_unit < 0 || confidence_unit > 1) {
    config_warning("CFG_OXA_DEC::init | wdec_param_confidence_unit = " +
                   std::to_string(confidence_unit) + " is not 0 or 1: taken as 0");
    confidence_unit = 0;
  }
}

// Returns false for an unknown name, a null value or text that does not parse, and the field then
// keeps its value. The range rules of init are not applied here.
bool CFG_OXA_DEC::set_para_value(const char* key, const char* value) {
  const int n = dec_param_find(key, kDecParamLast);
  if (n < kDecParamFirst || value == nullptr) return false;
  Setter s{n, value};
  visit(s);
  return s.ok;
}

int CFG_OXA_DEC::get_para_value(const char* key, char* buf, int size) const {
  const int n = dec_param_find(key, kDecParamLast);
  if (n < kDecParamFirst) return dec_err::kInvPara;
  Getter g{n, std::string()};
  visit(g);
  // An empty value needs no room, so a caller with no buffer gets success and nothing is written.
  if (g.text.empty() && size < 1) return 0;
  // The end NUL counts: "0.5" needs a size of 4. A buffer that is too small is left untouched
  // rather than filled with cut text.
  if (buf == nullptr || size < 1 || g.text.size() + 1 > static_cast<size_t>(size))
    return dec_err::kBufTooSmall;
  std::memcpy(buf, g.text.c_str(), g.text.size() + 1);
  return 0;
}

// Writes each setting as name:value and a comma, the last one included, in index order with the
// added ones at the end. Each setting runs its own visit, since a Getter fetches one field.
std::string CFG_OXA_DEC::dump() const {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  for (int n = kDecParamFirst; n < kDecParamEnd; ++n) {
    if (!dec_param_is_setting(n)) continue;
    Getter g{n, std::string()};
    visit(g);
    out << dec_param_str[n] << ':' << g.text << ',';
  }
  return out.str();
}
