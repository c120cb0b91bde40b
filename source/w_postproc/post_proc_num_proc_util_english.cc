// The English number parser (language 1): not built yet, so the engine
// leaves English sentences unchanged.
#include "post_proc_num_parsers.h"

namespace VELM_OXA {

std::unique_ptr<CPostProcNumParse> NewNumParseEnglish() { return nullptr; }

}  // namespace VELM_OXA
