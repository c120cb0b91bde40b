// Binds type numbers to loader classes, in the fixed order of registration.
#include "res_loader/register.h"

#include "res/res_info_table.h"
#include "res_loader/factroy_res_loader.h"
#include "res_loader/res_loader_fsa.h"
#include "res_loader/res_loader_g2p.h"
#include "res_loader/res_loader_lm.h"
#include "res_loader/res_loader_oxa_mlp.h"
#include "res_loader/res_loader_spliter.h"
#include "res_loader/resloader_rlm.h"

namespace VELM_OXA {

void Register::init() {
  Factroy_ResLoader& f = Factroy_ResLoader::get_inst();
  // In this order: WFST; WORDS_TRIE; WORDSYMS, WORDSYMS_MAIN,
  // WORDSYMS_DIALECT; TRIPHONESYMS; MLP_VAD, MLP_XN, MLP_WAKEUP;
  // TRIPHO2STATEID; FSA; LM; RLM; FSABIN; PERSONAL; VOWEL2PINYIN; G2P.
  f.bind<ResLoader_Spliter>(WREC_RES_WORDS_TRIE);
  f.bind<ResLoader_Oxa_Mlp>(WREC_RES_MLP_VAD);
  f.bind<ResLoader_Oxa_Mlp>(WREC_RES_MLP_XN);
  f.bind<ResLoader_Oxa_Mlp>(WREC_RES_MLP_WAKEUP);
  f.bind<ResLoader_Fsa>(WREC_RES_FSA);
  f.bind<ResLoader_Lm>(WREC_RES_LM);
  f.bind<Resloader_Rlm>(WREC_RES_RLM);
  f.bind<ResLoader_Fsa>(WREC_RES_FSABIN);
  f.bind<ResLoader_G2P>(WREC_RES_G2P);
}

}  // namespace VELM_OXA
