// The Chinese number parser (language 0): not built yet, so the engine
// leaves Chinese sentences unchanged.
#include "post_proc_num_parsers.h"

namespace VELM_OXA {

std::unique_ptr<CPostProcNumParse> NewNumParseChinese() { return nullptr; }

}  // namespace VELM_OXA
