/*
 * Binds each WFST-related resource type to the loader class that handles it, in the factory's
 * single instance; a type has to be bound before the factory can supply its loader.
 */
#include "wfst/wfst_register.h"

#include "personal/res_loader_personal.h"
#include "res/res_info_table.h"
#include "res_loader/factroy_res_loader.h"
#include "wfst/res_loader_tri_phone2_state_id.h"
#include "wfst/res_loader_triphone.h"
#include "wfst/res_loader_wfst.h"
#include "wfst/sub_res_loader_vowel2py.h"
#include "wfst/sub_res_loader_word_syms.h"

namespace VELM_OXA {

void WfstRegister::init() {
  Factroy_ResLoader& f = Factroy_ResLoader::get_inst();
  f.bind<ResLoader_Wfst>(WREC_RES_WFST);
  // The three word-table types share one loader class, so a change to SubResLoader_WordSyms
  // affects them all.
  f.bind<SubResLoader_WordSyms>(WREC_RES_WORDSYMS);
  f.bind<SubResLoader_WordSyms>(WREC_RES_WORDSYMS_MAIN);
  f.bind<SubResLoader_WordSyms>(WREC_RES_WORDSYMS_DIALECT);
  f.bind<ResLoader_Triphone>(WREC_RES_TRIPHONESYMS);
  f.bind<ResLoader_TriPhone2StateId>(WREC_RES_TRIPHO2STATEID);
  f.bind<ResLoader_Personal>(WREC_RES_PERSONAL);
  f.bind<SubResLoader_vowel2py>(WREC_RES_VOWEL2PINYIN);
}

}  // namespace VELM_OXA
