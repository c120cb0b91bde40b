// Binds type numbers to loader classes, in the fixed order of registration.
#include "res_loader/register.h"

#include "res/res_info_table.h"
#include "res_loader/factroy_res_loader.h"
#include "res_loader/res_loader_creater.h"
#include "res_loader/res_loader_fsa.h"
#include "res_loader/res_loader_g2p.h"
#include "res_loader/res_loader_lm.h"
#include "res_loader/res_loader_oxa_mlp.h"
#include "res_loader/res_loader_spliter.h"
#include "res_loader/resloader_rlm.h"

namespace VELM_OXA {

namespace {

template <class Loader>
void bind(Factroy_ResLoader& f, WREC_RES_TYPE type) {
  f.register_creator(type, new ConcreateResLoaderCreate<Loader>);
}

}  // namespace

void Register::init() {
  Factroy_ResLoader& f = Factroy_ResLoader::get_inst();
  // In this order: WFST; WORDS_TRIE; WORDSYMS, WORDSYMS_MAIN,
  // WORDSYMS_DIALECT; TRIPHONESYMS; MLP_VAD, MLP_XN, MLP_WAKEUP;
  // TRIPHO2STATEID; FSA; LM; RLM; FSABIN; PERSONAL; VOWEL2PINYIN; G2P.
  bind<ResLoader_Spliter>(f, WREC_RES_WORDS_TRIE);
  bind<ResLoader_Oxa_Mlp>(f, WREC_RES_MLP_VAD);
  bind<ResLoader_Oxa_Mlp>(f, WREC_RES_MLP_XN);
  bind<ResLoader_Oxa_Mlp>(f, WREC_RES_MLP_WAKEUP);
  bind<ResLoader_Fsa>(f, WREC_RES_FSA);
  bind<ResLoader_Lm>(f, WREC_RES_LM);
  bind<Resloader_Rlm>(f, WREC_RES_RLM);
  bind<ResLoader_Fsa>(f, WREC_RES_FSABIN);
  bind<ResLoader_G2P>(f, WREC_RES_G2P);
}

}  // namespace VELM_OXA
