#include "wfst/wfst_register.h"

#include "personal/res_loader_personal.h"
#include "res/res_info_table.h"
#include "res_loader/factroy_res_loader.h"
#include "res_loader/res_loader_creater.h"
#include "wfst/res_loader_tri_phone2_state_id.h"
#include "wfst/res_loader_triphone.h"
#include "wfst/res_loader_wfst.h"
#include "wfst/sub_res_loader_vowel2py.h"
#include "wfst/sub_res_loader_word_syms.h"

namespace VELM_OXA {

namespace {

template <class Loader>
void bind(Factroy_ResLoader& f, WREC_RES_TYPE type) {
  f.register_creator(type, new ConcreateResLoaderCreate<Loader>);
}

}  // namespace

void WfstRegister::init() {
  Factroy_ResLoader& f = Factroy_ResLoader::get_inst();
  bind<ResLoader_Wfst>(f, WREC_RES_WFST);
  bind<SubResLoader_WordSyms>(f, WREC_RES_WORDSYMS);
  bind<SubResLoader_WordSyms>(f, WREC_RES_WORDSYMS_MAIN);
  bind<SubResLoader_WordSyms>(f, WREC_RES_WORDSYMS_DIALECT);
  bind<ResLoader_Triphone>(f, WREC_RES_TRIPHONESYMS);
  bind<ResLoader_TriPhone2StateId>(f, WREC_RES_TRIPHO2STATEID);
  bind<ResLoader_Personal>(f, WREC_RES_PERSONAL);
  bind<SubResLoader_vowel2py>(f, WREC_RES_VOWEL2PINYIN);
}

}  // namespace VELM_OXA
