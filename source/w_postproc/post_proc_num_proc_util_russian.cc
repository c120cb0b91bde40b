// The Russian number parser (language 5) and its number filter rule: not
// built yet, so no Russian sentence passes the filter and the engine leaves
// them unchanged.
#include "post_proc_num_parsers.h"

namespace VELM_OXA {

std::unique_ptr<CPostProcNumParse> NewNumParseRussian() { return nullptr; }

int NeedDoNumProcessRussian(const std::wstring&) { return 0; }

}  // namespace VELM_OXA
