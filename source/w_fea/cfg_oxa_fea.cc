/*
 * Loads the process-wide feature settings from an ini file and prints them back as text. Reading
 * and printing share one walk over the record, visit(), and differ only in the functor passed to
 * it, whose overloads pick the treatment by field type. After the walk, init() corrects the values
 * that have a limited range, so the copies that feature instances take from the singleton start
 * within it.
 */
#include "cfg_oxa_fea.h"

#include <cstdio>
#include <locale>
#include <sstream>

#include "band_warp.h"
#include "hertz_warp.h"
#include "log/ini_number_warning.h"
#include "log/logging.h"
#include "util/c_number.h"
#include "util/config_file.h"
#include "util/ini_section.h"

namespace VELM_OXA {

namespace {

struct IniReader {
  const sp::ini_section<char>& ini;
  void operator()(const char* key, int32_t& v) {
    warn_number_fault(ini, "CFG_OXA_FEA::init", key, int());
    // The value goes through a plain int and is stored only on success, so a missing key leaves
    // the field as it was.
    int x = v;
    if (ini.get_int_value(key, x) == 0) v = x;
  }
  void operator()(const char* key, float& v) {
    warn_number_fault(ini, "CFG_OXA_FEA::init", key, v);
    ini.get_float_value(key, v);
  }
  void operator()(const char* key, bool& v) {
    warn_number_fault(ini, "CFG_OXA_FEA::init", key, v);
    ini.get_bool_value(key, v);
  }
};

struct Dumper {
  // A global locale with digit grouping would print 1500 as 1,500 and break the comma-separated
  // list.
  Dumper() { out.imbue(std::locale::classic()); }
  std::ostringstream out;
  template <class T>
  void operator()(const char* key, const T& v) {
    out << key << ':' << v << ',';
  }
  void operator()(const char* key, const bool& v) { out << key << ':' << (v ? 1 : 0) << ','; }
};

}  // namespace

CFG_OXA_FEA& CFG_OXA_FEA::get_inst() {
  static CFG_OXA_FEA inst;
  return inst;
}

int CFG_OXA_FEA::init(const char* path) {
  if (path == nullptr) path = "./oxa.cfg";
  if (!sp::config_file_present(path)) return 0;
  sp::ini_section<char> ini;
  ini.open(path, "fea");
  IniReader reader{ini};
  visit(reader);
  const int pad = wfea_param_edge_pad;
  if (pad < 0 || pad > kMaxEdgePadMs) {
    wfea_param_edge_pad = pad < 0 ? 0 : kMaxEdgePadMs;
    LOG(WARNING) << "CFG_OXA_FEA::init | wfea_param_edge_pad " << pad << " outside 0.."
                 << kMaxEdgePadMs << ", taken as " << wfea_param_edge_pad;
  }
  if (wfea_param_warp_type != kWarpTypeBands && wfea_param_warp_type != kWarpTypeHertz) {
    LOG(WARNING) << "CFG_OXA_FEA::init | wfea_param_warp_type " << wfea_param_warp_type
                 << " is neither " << kWarpTypeBands << " nor " << kWarpTypeHertz << ", taken as "
                 << kWarpTypeBands;
    wfea_param_warp_type = kWarpTypeBands;
  }
  // A warp factor a session would refuse: the nearer end of the range (no
  // warp for one that is no number).
  const float warp = wfea_param_warp_factor;
  // Written as a negated range test so that nan, which fails every comparison, enters the branch
  // too; it then fails both tests below and becomes 1, while 1.5 becomes 1.2.
  if (!(warp >= kMinWarpFactor && warp <= kMaxWarpFactor)) {
    wfea_param_warp_factor =
        warp > kMaxWarpFactor ? kMaxWarpFactor : (warp < kMinWarpFactor ? kMinWarpFactor : 1.0f);
    LOG(WARNING) << "CFG_OXA_FEA::init | wfea_param_warp_factor = "
                 << sp::c_format_g(static_cast<double>(warp), 9) << " is outside "
                 << sp::c_format_g(static_cast<double>(kMinWarpFactor), 6) << " to "
                 << sp::c_format_g(static_cast<double>(kMaxWarpFactor), 6) << ": taken as "
                 << sp::c_format_g(static_cast<double>(wfea_param_warp_factor), 6);
  }
  return 0;
}

std::string CFG_OXA_FEA::dump() const {
  Dumper d;
  // visit() is non-const because the reader writes through it; Dumper takes const references, so
  // the record is not changed.
  const_cast<CFG_OXA_FEA*>(this)->visit(d);
  return d.out.str();
}

}  // namespace VELM_OXA
