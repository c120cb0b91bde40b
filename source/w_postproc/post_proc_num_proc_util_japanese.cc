// The Japanese number parser (language 6): not built yet, so the engine
// leaves Japanese sentences unchanged.
#include "post_proc_num_parsers.h"

namespace VELM_OXA {

std::unique_ptr<CPostProcNumParse> NewNumParseJapanese() { return nullptr; }

}  // namespace VELM_OXA
