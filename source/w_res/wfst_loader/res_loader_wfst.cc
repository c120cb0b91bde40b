/*
 * Loads a whole WFST container from a region of a file and takes it down again. The container
 * loader passes sections to ManagerSink, which registers each with the resource manager under a
 * fresh key and lists it as a sub-resource of the network's link. The network itself is attached
 * to that link last, once the container loader has succeeded. A failed load removes the sections
 * already added, and unload frees the network, the sub-resources and the link, in that order.
 */
#include "wfst/res_loader_wfst.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "res/cfg_oxa_res.h"
#include "res/res_errors.h"
#include "res/res_mgr.h"
#include "res_loader/factroy_res_loader.h"
#include "wfst/wfst_container_loader.h"
#include "wfst/word_syms_res.h"

namespace VELM_OXA {

namespace {

// Adds each handed section to the manager as a sub-resource of `link`.
class ManagerSink : public WfstSectionSink {
 public:
  ManagerSink(IRes_mgr* manager, GeneralResourceLink* link) : manager_(manager), link_(link) {}

  int addSection(const WfstSectionInfo& info, const char* stored, uint64_t size,
                 const WordSymsRes** words) override {
    // A fresh id for each section keeps sections of the same name, from two networks for instance,
    // under separate keys.
    RES_SET key = make_res_set(Factroy_ResLoader::get_inst().next_sub_res_id(), info.name);
    // The section info is const, so the manager gets a local copy of the digest.
    char md5[33];
    std::memcpy(md5, info.md5, sizeof md5);
    SV_DIALECT dialect =
        info.is("TRIPHONESYMS") ? static_cast<SV_DIALECT>(info.dialect) : kSvDialectNone;
    int rc = manager_->Res_addM(key, stored, size, nullptr, 0, 0, md5, dialect);
    if (rc != 0) return rc;
    Res* sub = manager_->Res_query(key);
    // A section that is registered but cannot be listed on the link is taken out again at once,
    // since neither unload nor deleteSubResources would find it.
    if (sub == nullptr || !link_->add_sub_res(sub)) {
      if (sub != nullptr) manager_->Res_delete(key);
      return res_err::kBadRes;
    }
    GeneralResourceLink* subLink = dynamic_cast<GeneralResourceLink*>(sub);
    // Gives the caller the word table just loaded; for other sections *words is left as it was.
    if (info.is("WORDSYMS") && subLink != nullptr)
      *words = static_cast<const WordSymsRes*>(subLink->pInnerRes);
    return 0;
  }

 private:
  // Both pointers are borrowed: the sink is a local of one load call and frees neither.
  IRes_mgr* manager_;
  GeneralResourceLink* link_;
};

}  // namespace

// The manager through its interface: this module uses no code of the
// manager's own module (which registers these loaders).
IRes_mgr* ResLoader_Wfst::manager() const { return pResMgr; }

int ResLoader_Wfst::load(Res*& res, const char* file, uint64_t offset, uint64_t size,
                         RES_SET const& key, Res const**, int) {
  PerfLogRpt perf("load");
  if (size == 0) {
    LOG(ERROR) << "load | the length of the file to be read should be greater than 0"
               << error_ret(res_err::kInvParaVal);
    return res_err::kInvParaVal;
  }
  // The region the caller names lies in the file, as every loader of a file
  // region requires (a file that cannot be read is the container reader's to
  // report).
  struct stat st;
  // Subtracting avoids the overflow that offset + size could have. With a file of 100 bytes and
  // offset 60, a size of 50 is more than the 40 left and is refused. The offset test has to come
  // first, or the subtraction would wrap.
  if (file != nullptr && stat(file, &st) == 0 && S_ISREG(st.st_mode) &&
      (offset > static_cast<uint64_t>(st.st_size) ||
       size > static_cast<uint64_t>(st.st_size) - offset)) {
    LOG(ERROR) << "load | the region passes the end of the file, offset = " << offset
               << ", nResSize = " << size << ", file size = " << st.st_size
               << error_ret(res_err::kInvParaVal);
    return res_err::kInvParaVal;
  }
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  // The sink uses the manager without a test of its own, so a null one must stop here.
  if (link == nullptr || pResMgr == nullptr) {
    LOG(ERROR) << "load | wfst res link should not be NULL" << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  WfstLoadOptions options;
  if (pResCfg != nullptr) {
    options.addNetwork = pResCfg->wres_param_need_add_wfstnet;
    options.addG2p = pResCfg->wres_param_need_add_g2p;
    options.addFsa = pResCfg->wres_param_need_add_fsa;
  }
  options.checkMd5 = CFG_OXA_RES::digest_check();
  ManagerSink sink(manager(), link);
  std::unique_ptr<WfstNet> net;
  char md5[33];
  // Sections reach the sink during this call, so sub-resources may already hang on the link when
  // it fails.
  int rc = WfstContainerLoader::load(file, offset + static_cast<uint64_t>(key.nSkip), options,
                                     &sink, &net, md5);
  if (rc != 0) {
    LOG(ERROR) << "load | wLoadWfstNet failed" << error_ret(rc);
    deleteSubResources(link);
    return rc;
  }
  link->set_md5(md5);
  link->pInnerRes = net.release();
  return 0;
}

// Does nothing and reports success: load reads the container itself and leaves no parsing for this
// step.
int ResLoader_Wfst::load_imp(Res*&, const char*, uint64_t, RES_SET const&, Res const**, int, int,
                             char*, SV_DIALECT) {
  return 0;
}

// Undoes a failed load from the last section to the first. The count drops and the slot is cleared
// before the manager deletes the resource, so the link never lists one that is gone.
void ResLoader_Wfst::deleteSubResources(GeneralResourceLink* link) {
  while (link->nSubResCount > 0) {
    Res* sub = link->pSubResLinks[--link->nSubResCount];
    link->pSubResLinks[link->nSubResCount] = nullptr;
    if (sub != nullptr && manager() != nullptr) manager()->Res_delete(sub->get_res_set());
  }
}

void ResLoader_Wfst::unload(Res* res) {
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  if (link == nullptr) {
    LOG(ERROR) << "ResLoader_Wfst::unload | WFST link should not be NULL";
    return;
  }
  if (link->pInnerRes == nullptr)
    LOG(ERROR) << "ResLoader_Wfst::unload | WFST link should not be NULL";
  // The network goes before its sub-resources because the container loader was handed a pointer to
  // a word table that one of them owns.
  delete static_cast<WfstNet*>(link->pInnerRes);
  link->pInnerRes = nullptr;
  // In list order, as they were added.
  for (int i = 0; i < link->nSubResCount && i < kMaxSubResLinks; ++i) {
    Res* sub = link->pSubResLinks[i];
    // The key is read from the sub-resource itself, so this must happen while it still exists.
    if (sub != nullptr && manager() != nullptr) manager()->Res_delete(sub->get_res_set());
    link->pSubResLinks[i] = nullptr;
  }
  link->nSubResCount = 0;
  delete link;
}

}  // namespace VELM_OXA
