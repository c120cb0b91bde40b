// Settings of resource loading. visit(), made from the module's rows, walks
// every setting for the INI reader, the parameter calls and the dump.
#include "res/cfg_oxa_res.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>

#include "log/ini_number_warning.h"
#include "log/logging.h"
#include "res/res_decrypt.h"
#include "util/c_number.h"
#include "util/config_file.h"
#include "util/ini_section.h"
#include "w_oxa/cfg_oxa_fields.h"

namespace VELM_OXA {

// clang-format off
const char* const res_param_str[kResParamEnd] = {
#define OXA_RES_NAME(kind, key, member, def) #key,
    OXA_RES_ROWS(OXA_RES_NAME, OXA_RES_NAME, OXA_RES_NAME)
#undef OXA_RES_NAME
    "wres_param_special_none",
    "wres_param_special_count",
#define OXA_RES_NAME(kind, key, member, def) #key,
    OXA_ADDED_RES(OXA_RES_NAME)
#undef OXA_RES_NAME
};
// clang-format on

namespace {

// Kept apart from the row tables because the key lives in a char buffer that needs its own length
// check, wiping and hiding.
const char kModelKeyName[] = "wres_param_model_key";

// Access of one setting through the parameter calls.
enum Access { kStored = 0, kRead = 1, kWrite = 2, kReadWrite = 3 };

// Gives the key buffer a type of its own, so that overload resolution sends it to the key
// handlers. It only borrows the pointer, so a write through text lands directly in the settings
// object.
struct ModelKey {
  char* text;
};

// The volatile writes keep the compiler from dropping the clearing of memory that is about to be
// released, as in the destructor.
void wipe(char* p, size_t n) {
  volatile char* v = p;
  for (size_t i = 0; i < n; ++i) v[i] = 0;
}

// Base 0 lets strtol take decimal, hex and octal: "0x10" gives 16 and "010" gives 8. Trailing text
// is ignored, so "12ab" gives 12; text with no leading number fails and leaves out untouched.
bool parse_int(const char* s, int32_t* out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 0);
  if (end == s) return false;
  *out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(v)));
  return true;
}

// NaN and the infinities get fixed spellings, so their text doesn't depend on the C library. Nine
// significant digits are enough to tell any two 32-bit floats apart.
std::string float_text(float f) {
  if (std::isnan(f)) return std::signbit(f) ? "-nan" : "nan";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
  return sp::c_format_g(static_cast<double>(f), 9);
}

// Reads section "res" into the settings.
class IniVisitor {
 public:
  explicit IniVisitor(const sp::ini_section<char, sp::cfgu_null, sp::cfgh_null<sp::cfgu_null>>& s)
      : s_(s) {}
  // Each handler reads into a local that starts as the current value and stores it only when the
  // reader returns 0, so a failed read keeps the earlier setting.
  void operator()(const char* name, int32_t& f, int) {
    warn_number_fault(s_, "CFG_OXA_RES::init", name, int());
    int v = f;
    if (s_.get_int_value(name, v) == 0) f = v;
  }
  void operator()(const char* name, bool& f, int) {
    warn_number_fault(s_, "CFG_OXA_RES::init", name, f);
    bool v = f;
    if (s_.get_bool_value(name, v) == 0) f = v;
  }
  void operator()(const char* name, float& f, int) {
    warn_number_fault(s_, "CFG_OXA_RES::init", name, f);
    float v = f;
    if (s_.get_float_value(name, v) == 0) f = v;
  }
  void operator()(const char* name, std::string& f, int) {
    std::string v = f;
    if (s_.get_str_value(name, v, nullptr) == 0) f = v;
  }
  // A missing, empty or wrongly sized key leaves the current one in place, and the warning names
  // the setting but not the text.
  void operator()(const char* name, ModelKey& f, int) {
    std::string v;
    if (s_.get_str_value(name, v, nullptr) != 0 || v.empty()) return;
    if (v.size() < 8 || v.size() > 32) {
      LOG(WARNING) << "CFG_OXA_RES::init | " << name << " must hold 8 to 32 characters, ignored";
    } else {
      // Clearing the whole buffer first removes the tail of a longer old key: after 16 characters
      // are replaced by 8, bytes 8 to 15 are zero and model_key_size() gives 8.
      wipe(f.text, kModelKeySize);
      std::memcpy(f.text, v.data(), v.size());
    }
    // The local copy of the key is cleared too, whether it was accepted or not, before the string
    // frees its memory.
    wipe(&v[0], v.size());
  }

 private:
  // Held by reference, so the section must outlive the visitor.
  const sp::ini_section<char, sp::cfgu_null, sp::cfgh_null<sp::cfgu_null>>& s_;
};

// Finds one setting by name and writes or reads it.
class SetVisitor {
 public:
  SetVisitor(const char* name, const char* value) : name_(name), value_(value) {}
  // found means the name was met, ok that a value was stored. A name that is met but refused ends
  // with found true and ok false.
  bool found = false;
  bool ok = false;
  void operator()(const char* name, int32_t& f, int access) {
    if (!match(name, access)) return;
    int32_t v;
    if (parse_int(value_, &v)) {
      f = v;
      ok = true;
    }
  }
  void operator()(const char* name, bool& f, int access) {
    if (!match(name, access)) return;
    bool v;
    if (sp::parse_bool(value_, &v)) {
      f = v;
      ok = true;
    }
  }
  void operator()(const char* name, float& f, int access) {
    if (!match(name, access)) return;
    float v;
    if (sp::parse_float(value_, &v)) {
      f = v;
      ok = true;
    }
  }
  void operator()(const char* name, std::string& f, int access) {
    if (!match(name, access)) return;
    f = value_;
    ok = true;
  }
  // The length is checked before the wipe, so a refused key leaves the old one whole.
  void operator()(const char* name, ModelKey& f, int access) {
    if (!match(name, access)) return;
    size_t n = std::strlen(value_);
    if (n < 8 || n > 32) return;
    wipe(f.text, kModelKeySize);
    std::memcpy(f.text, value_, n);
    ok = true;
  }

 private:
  // found is set before the access test, so the first setting of that name settles the call even
  // when it may not be written. kReadWrite passes, as 3 & 2 is not zero, while kStored and kRead
  // do not.
  bool match(const char* name, int access) {
    if (found || std::strcmp(name, name_) != 0) return false;
    found = true;
    return (access & kWrite) != 0;
  }
  const char* name_;
  const char* value_;
};

// Turns the one readable setting with the given name into text; ok stays false when there is none.
class GetVisitor {
 public:
  explicit GetVisitor(const char* name) : name_(name) {}
  bool ok = false;
  std::string text;
  void operator()(const char* name, int32_t& f, int access) {
    if (match(name, access)) text = std::to_string(f);
  }
  void operator()(const char* name, bool& f, int access) {
    if (match(name, access)) text = f ? "1" : "0";
  }
  void operator()(const char* name, float& f, int access) {
    if (match(name, access)) text = float_text(f);
  }
  void operator()(const char* name, std::string& f, int access) {
    if (match(name, access)) text = f;
  }
  void operator()(const char* name, ModelKey&, int access) { match(name, access); }

 private:
  // A write-only setting fails here, as 2 & 1 is 0, so the caller can't tell it from an unknown
  // name.
  bool match(const char* name, int access) {
    if (ok || std::strcmp(name, name_) != 0 || (access & kRead) == 0) return false;
    ok = true;
    return true;
  }
  const char* name_;
};

// Ignores the access argument, so settings closed to the parameter calls are listed as well; only
// the key's value is withheld.
class DumpVisitor {
 public:
  // The classic locale keeps a global locale from adding digit grouping to the integers.
  DumpVisitor() { out.imbue(std::locale::classic()); }
  std::ostringstream out;
  void operator()(const char* name, int32_t& f, int) { out << name << " = " << f << "\n"; }
  void operator()(const char* name, bool& f, int) { out << name << " = " << f << "\n"; }
  void operator()(const char* name, float& f, int) {
    out << name << " = " << float_text(f) << "\n";
  }
  void operator()(const char* name, std::string& f, int) { out << name << " = " << f << "\n"; }
  void operator()(const char* name, ModelKey&, int) { out << name << " = (hidden)\n"; }
};

}  // namespace

// The one walk behind init, the parameter calls and ToString. The row kind picks the access: X
// rows are read and written, M rows only stored, W rows only written. A visitor needs an overload
// for each field type.
template <class V>
void CFG_OXA_RES::visit(V& v) {
  ModelKey key{wres_param_model_key};
#define OXA_RES_VISIT_X(kind, key, member, def) v(#key, member, kReadWrite);
#define OXA_RES_VISIT_M(kind, key, member, def) v(#key, member, kStored);
#define OXA_RES_VISIT_W(kind, key, member, def) v(#key, member, kWrite);
  OXA_RES_ROWS(OXA_RES_VISIT_X, OXA_RES_VISIT_M, OXA_RES_VISIT_W)
  OXA_ADDED_RES(OXA_RES_VISIT_X)
#undef OXA_RES_VISIT_X
#undef OXA_RES_VISIT_M
#undef OXA_RES_VISIT_W
  v(kModelKeyName, key, kWrite);
}

CFG_OXA_RES::CFG_OXA_RES() {
  std::memset(wres_param_model_key, 0, sizeof wres_param_model_key);
  // The buffer is zeroed first and one byte is held back, so the key stays terminated even if the
  // default is cut.
  std::strncpy(wres_param_model_key, kResModelKeyDefault, kModelKeySize - 1);
}

CFG_OXA_RES::CFG_OXA_RES(const CFG_OXA_RES& other) { *this = other; }

CFG_OXA_RES& CFG_OXA_RES::operator=(const CFG_OXA_RES& o) {
  // Also keeps the memcpy below from being given the same buffer twice, which it doesn't allow.
  if (this == &o) return *this;
#define OXA_RES_COPY(kind, key, member, def) member = o.member;
  // Uses the same row tables as visit(), so a new row is copied without a change here. The key is
  // in no row and is copied separately.
  OXA_RES_ROWS(OXA_RES_COPY, OXA_RES_COPY, OXA_RES_COPY)
  OXA_ADDED_RES(OXA_RES_COPY)
#undef OXA_RES_COPY
  std::memcpy(wres_param_model_key, o.wres_param_model_key, sizeof wres_param_model_key);
  return *this;
}

CFG_OXA_RES::~CFG_OXA_RES() { wipe(wres_param_model_key, sizeof wres_param_model_key); }

CFG_OXA_RES& CFG_OXA_RES::get_inst() {
  static CFG_OXA_RES inst;
  return inst;
}

// Reads the shared instance, whichever object is at hand. Relaxed order makes the flag itself
// atomic but orders no other memory around it.
bool CFG_OXA_RES::digest_check() {
  return __atomic_load_n(&get_inst().wres_param_is_calc_md5, __ATOMIC_RELAXED);
}

void CFG_OXA_RES::set_digest_check(bool on) {
  __atomic_store_n(&get_inst().wres_param_is_calc_md5, on, __ATOMIC_RELAXED);
}

void CFG_OXA_RES::init(const char* path) {
  const char* p = path != nullptr ? path : "./oxa.cfg";
  // Without a file the settings stay as they are.
  if (!sp::config_file_present(p)) return;
  sp::ini_section<char, sp::cfgu_null, sp::cfgh_null<sp::cfgu_null>> section;
  section.open(p, "res");
  IniVisitor v(section);
  visit(v);
}

// The result says whether the name can be read, and fits whether the text was copied. A buffer
// that is too small still returns true, with fits false and the buffer untouched.
bool CFG_OXA_RES::get_para_value(const char* name, char* buffer, unsigned length,
                                 bool* fits) const {
  if (fits != nullptr) *fits = false;
  if (name == nullptr) return false;
  GetVisitor v(name);
  // visit() is not const because other visitors write through it; GetVisitor only reads, so the
  // cast changes nothing.
  const_cast<CFG_OXA_RES*>(this)->visit(v);
  if (!v.ok) return false;
  // The strict comparison leaves room for the terminator: "123" needs a length of at least 4.
  if (buffer != nullptr && v.text.size() < length) {
    std::memcpy(buffer, v.text.c_str(), v.text.size() + 1);
    if (fits != nullptr) *fits = true;
  }
  return true;
}

// Unknown names, settings closed to writing and values that don't parse all give the same false.
bool CFG_OXA_RES::set_para_value(const char* name, const char* value) {
  if (name == nullptr || value == nullptr) return false;
  SetVisitor v(name, value);
  visit(v);
  return v.ok;
}

bool CFG_OXA_RES::is_param_name(const char* name) {
  if (name == nullptr) return false;
  for (const char* n : res_param_str) {
    if (std::strcmp(n, name) == 0) return true;
  }
  return false;
}

// Only the addtype settings have a fixed set of values, matched with case; other names pass. Null
// passes as well, and set_para_value is what refuses it.
bool CFG_OXA_RES::value_in_range(const char* name, const char* value) {
  if (name == nullptr || value == nullptr) return true;
  bool addType = false;
  // Relies on the addtype entries standing together in the enum, and on res_param_str following
  // the enum's order.
  for (int i = kResParam_wres_param_word_addtype; i <= kResParam_wres_param_vad_addtype; ++i)
    addType = addType || std::strcmp(name, res_param_str[i]) == 0;
  if (!addType) return true;
  for (const char* option : {"FromFile", "FromFileNonLoad", "FromMemory"}) {
    if (std::strcmp(value, option) == 0) return true;
  }
  return false;
}

unsigned CFG_OXA_RES::model_key_size() const {
  return static_cast<unsigned>(strnlen(wres_param_model_key, kModelKeySize - 1));
}

std::string CFG_OXA_RES::ToString() const {
  DumpVisitor v;
  const_cast<CFG_OXA_RES*>(this)->visit(v);
  return v.out.str();
}

}  // namespace VELM_OXA
