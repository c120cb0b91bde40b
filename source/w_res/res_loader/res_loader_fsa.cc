// Grammar resource loader: checks, binding of the network tables, parse and compile.
#include "res_loader/res_loader_fsa.h"

#include <memory>

#include "fsa/fsa_net.h"
#include "fsa/fsa_res_loader.h"
#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "res/gnrl_res_base.h"
#include "res/res_errors.h"

namespace VELM_OXA {

// Turns a grammar, given as text or as a saved binary net, into an FsaNet bound to the tables of
// the one WFST network it depends on. load_imp has check_inputs test the size and the dependency,
// puts options, tables and digest on the net, and then either restores the net or parses and
// compiles it. Those settings must be in place before either build runs. The finished net hangs on
// the link's pInnerRes until unload deletes net and link together.
int ResLoader_Fsa::check_type_size(uint64_t size, RES_SET const& key) {
  const bool text = res_type_is(key, "FSA");
  const uint64_t limit = text ? kMaxFsaText : kMaxFsaImage;
  if (size == 0 || size > limit) {
    LOG(ERROR) << "load_imp | ResLoader_Fsa::load | FSA file too big or small ,size should "
               << (text ? "in(0, 1M)" : "in(0, 30M)") << ",  resID= " << key.nResID
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  return 0;
}

int ResLoader_Fsa::check_size(uint64_t size, RES_SET const& key) const {
  return check_type_size(size, key);
}

int ResLoader_Fsa::check_inputs(uint64_t size, RES_SET const& key, Res const** deps, int nDeps,
                                const GeneralResourceLink** wfst) {
  if (int rc = check_type_size(size, key)) return rc;
  // The pointer stays null when the count is not one, when the array is null, or when the single
  // dependency is of another class, so one test below covers all three. With no dependency or one
  // the code is kNotExist, with two or more it is kBadRes.
  const GeneralResourceLink* link =
      (nDeps == 1 && deps != nullptr) ? dynamic_cast<const GeneralResourceLink*>(deps[0]) : nullptr;
  if (link == nullptr || !res_type_is(link->resSet, "WFST")) {
    // The grammar is compiled against a network's tables: without one (none
    // named, or one that is no network) the resource it needs is missing.
    const int code = nDeps <= 1 ? res_err::kNotExist : res_err::kBadRes;
    LOG(ERROR) << "load_imp | ResLoader_Fsa::load | resID= " << key.nResID
               << ": a grammar needs one dependency, the WFST network (the lexicon) it is "
                  "compiled against; "
               << nDeps << " given" << (nDeps == 1 && deps != nullptr ? ", not a WFST" : "")
               << error_ret(code);
    return code;
  }
  // A table counts as present only when the sub-resource exists and already holds its inner
  // object; an entry with an empty pInnerRes is refused like an absent one.
  auto has_table = [link](const char* type) {
    const GeneralResourceLink* sub =
        dynamic_cast<const GeneralResourceLink*>(link->find_sub_res(type));
    return sub != nullptr && sub->pInnerRes != nullptr;
  };
  if (!has_table("WORDSYMS") || !has_table("TRIPHONESYMS")) {
    LOG(ERROR) << "load_imp | ERROR: resLoader_fsa | load: wfst must has wordsyms and triphsyms res"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  *wfst = link;
  return 0;
}

int ResLoader_Fsa::load_imp(Res*& res, const char* data, uint64_t size, RES_SET const& key,
                            Res const** deps, int nDeps, int, char*, SV_DIALECT) {
  PerfLogRpt perf("load_imp");
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  if (link == nullptr || data == nullptr) {
    LOG(ERROR) << "load_imp | ResLoader_Fsa::load | FSA link should not be NULL"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  const GeneralResourceLink* wfst = nullptr;
  int rc = check_inputs(size, key, deps, nDeps, &wfst);
  if (rc != 0) return rc;
  // Gives null for an absent table. WORDSYMS and TRIPHONESYMS were proved present by check_inputs,
  // so null can only come back for the optional ones: G2P and the main and dialect word tables.
  auto inner = [wfst](const char* type) -> void* {
    const GeneralResourceLink* sub =
        dynamic_cast<const GeneralResourceLink*>(wfst->find_sub_res(type));
    return sub != nullptr ? sub->pInnerRes : nullptr;
  };
  void* words = inner("WORDSYMS");
  void* triphones = inner("TRIPHONESYMS");
  // The loader's own configuration wins when it is set; otherwise the process-wide instance
  // supplies this switch and the compile options below.
  const bool withG2p = pResCfg != nullptr ? pResCfg->wres_param_need_add_g2p
                                          : CFG_OXA_RES::get_inst().wres_param_need_add_g2p;
  const CFG_OXA_RES& cfg = pResCfg != nullptr ? *pResCfg : CFG_OXA_RES::get_inst();
  FsaCompileOptions options;
  options.fsalevel[0] = cfg.fsalevel1;
  options.fsalevel[1] = cfg.fsalevel2;
  options.fsalevel[2] = cfg.fsalevel3;
  options.fsalevel[3] = cfg.fsalevel4;
  options.punishCoefficient = cfg.wres_punish_coefficient;
  options.isCtc = cfg.wres_is_ctc;
  // Until release() at the end the unique_ptr owns the net, so an early return on a failed parse
  // or build frees it and leaves the link's pInnerRes untouched.
  std::unique_ptr<FsaNet> net(new FsaNet);
  net->setCompileOptions(options);
  net->setRes(words, triphones, withG2p ? inner("G2P") : nullptr);
  net->setDependencyDigest(wfst->get_md5());

  if (res_type_is(key, "FSABIN")) {
    // A saved main or dialect grammar was compiled against its own word
    // table: bind it again before the network is read.
    const FSA_LANGUAGE_TYPE language = FsaNet::savedLanguageType(data, size);
    // Without a language-specific table the general binding made above stays in force. The
    // rebinding passes null for G2P, so a main or dialect grammar with its own table gets no
    // letter-to-phone model even when the switch is on.
    if (language == FSA_LANGUAGE_MAIN && inner("WORDSYMS_MAIN") != nullptr)
      net->setRes(inner("WORDSYMS_MAIN"), triphones, nullptr);
    else if (language == FSA_LANGUAGE_DIALECT && inner("WORDSYMS_DIALECT") != nullptr)
      net->setRes(inner("WORDSYMS_DIALECT"), triphones, nullptr);
    rc = net->buildFsaNetFromSaveRes(data, size);
  } else {
    Fsa_res_loader parser;
    // The parser reports the language through this variable, so in the text case the choice of
    // word table has to wait until the parse has run, yet must come before the compile.
    FSA_LANGUAGE_TYPE language = FSA_LANGUAGE_NONE;
    rc = parser.parseFsaFile(data, size, language);
    // Main and dialect grammars use their own word table when the network has one.
    if (language == FSA_LANGUAGE_MAIN && inner("WORDSYMS_MAIN") != nullptr)
      net->setRes(inner("WORDSYMS_MAIN"), triphones, nullptr);
    else if (language == FSA_LANGUAGE_DIALECT && inner("WORDSYMS_DIALECT") != nullptr)
      net->setRes(inner("WORDSYMS_DIALECT"), triphones, nullptr);
    // The parser and the compile log each fault once, where they find it.
    if (rc != 0) return rc;
    rc = net->buildFsaNet(parser, language);
  }
  if (rc != 0) return rc;
  // The cast to the base comes before the pointer is stored as void*, because unload casts it back
  // to gnrlResBase*; storing the FsaNet address directly could give a different address if the
  // base is not at its start.
  link->pInnerRes = static_cast<gnrlResBase*>(net.release());
  return 0;
}

void ResLoader_Fsa::unload(Res* res) {
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  if (link == nullptr) {
    LOG(ERROR) << "unload | ResLoader_Fsa::unload | FSA link should not be NULL";
    return;
  }
  // Deleting a null pInnerRes does nothing, so a link whose load failed can be unloaded too. The
  // link itself is deleted as well, and the caller's pointer is dead afterwards.
  delete static_cast<gnrlResBase*>(link->pInnerRes);
  link->pInnerRes = nullptr;
  delete link;
  LOG(INFO) << "unload | "
            << "unload fsa success";
}

}  // namespace VELM_OXA
