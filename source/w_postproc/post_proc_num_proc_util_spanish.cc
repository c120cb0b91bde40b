// The Spanish number parser (language 8): not built yet, so the engine
// leaves Spanish sentences unchanged.
#include "post_proc_num_parsers.h"

namespace VELM_OXA {

std::unique_ptr<CPostProcNumParse> NewNumParseSpanish() { return nullptr; }

}  // namespace VELM_OXA
