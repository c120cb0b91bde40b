// The Arabic number parser (language 10) and its number filter rule: not
// built yet, so no Arabic sentence passes the filter and the engine leaves
// them unchanged.
#include "post_proc_num_parsers.h"

namespace VELM_OXA {

std::unique_ptr<CPostProcNumParse> NewNumParseArabic() { return nullptr; }

int NeedDoNumProcessArabic(const std::wstring&) { return 0; }

}  // namespace VELM_OXA
