// The Thai number parser (language 11) and its number filter rule: not
// built yet, so no Thai sentence passes the filter and the engine leaves
// them unchanged.
#include "post_proc_num_parsers.h"

namespace VELM_OXA {

std::unique_ptr<CPostProcNumParse> NewNumParseThai() { return nullptr; }

int NeedDoNumProcessThai(const std::wstring&) { return 0; }

}  // namespace VELM_OXA
