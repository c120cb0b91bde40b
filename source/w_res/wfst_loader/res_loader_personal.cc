/*
 * Builds a PersonalRes from the raw bytes of a hot-word list and hangs it on the resource link the
 * caller passes in. Loading checks the bytes and the link, then follows the single dependency, a
 * WFST network, to its WORDSYMS sub-resource, whose table the list is built against. The link gets
 * the list only once parsing has succeeded and the index is built; unloading frees both list and
 * link.
 */
#include "personal/res_loader_personal.h"

#include <memory>

#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "personal/personal_res.h"
#include "res/res_errors.h"
#include "wfst/word_syms_res.h"

namespace VELM_OXA {

namespace {

// Logs and hands back kBadRes, so that a failed check is a single return statement.
int refuse(const char* what) {
  LOG(ERROR) << "load_imp | " << what << error_ret(res_err::kBadRes);
  return res_err::kBadRes;
}

}  // namespace

const char kListSizeRefusal[] =
    "ResLoader_Personal::load | the length of the file to be read should be between in (0,1)M";

// Accepts 1 up to and including kMaxListSize bytes; the key plays no part.
int ResLoader_Personal::check_size(uint64_t size, RES_SET const&) const {
  return size == 0 || size > kMaxListSize ? refuse(kListSizeRefusal) : 0;
}

int ResLoader_Personal::load_imp(Res*& res, const char* data, uint64_t size, RES_SET const& key,
                                 Res const** deps, int nDeps, int, char*, SV_DIALECT) {
  PerfLogRpt perf("load_imp");
  // A null buffer is refused with the size message, so that text in the log can mean either case.
  if (data == nullptr) return refuse(kListSizeRefusal);
  if (int rc = check_size(size, key)) return rc;
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  if (link == nullptr)
    return refuse("ResLoader_Personal::load | personal res link should not be NULL");
  // Exactly one dependency counts: with two, this stays null even if the first is a network.
  const GeneralResourceLink* wfst =
      (nDeps == 1 && deps != nullptr) ? dynamic_cast<const GeneralResourceLink*>(deps[0]) : nullptr;
  if (wfst == nullptr) {
    // The list is read against a network's word table: without one (none
    // named) the resource it needs is missing.
    const int code = nDeps <= 1 ? res_err::kNotExist : res_err::kBadRes;
    LOG(ERROR) << "load_imp | ResLoader_Personal::load | a hot-word list needs one dependency, "
                  "the WFST network whose words it names; "
               << nDeps << " given" << error_ret(code);
    return code;
  }
  const GeneralResourceLink* words =
      dynamic_cast<const GeneralResourceLink*>(wfst->find_sub_res("WORDSYMS"));
  // The link can exist with no table attached, so both are tested before the table is used.
  if (words == nullptr || words->pInnerRes == nullptr)
    return refuse("personal resource must depend wordsyms and triphsyms res");

  std::unique_ptr<PersonalRes> list(
      new PersonalRes(static_cast<const WordSymsRes*>(words->pInnerRes)));
  int rc = list->loadPersonalWord(data, size);
  // The parser's own code goes back unchanged, not turned into kBadRes, and the unique_ptr frees
  // the half-built list.
  if (rc != 0) {
    LOG(ERROR) << "load_imp | PersonalSortTable::buildSortTable | loadPersonalWord err, ret = "
               << rc;
    LOG(ERROR) << "load_imp | ResLoader_Personal::load | personalRes->buildSortTable err, ret = "
               << rc;
    return rc;
  }
  list->buildSortIndex();
  // From here the link owns the list, and unload must delete it.
  link->pInnerRes = list.release();
  return 0;
}

// Deletes the link as well, so res must not be used afterwards. The word table is left alone,
// since it belongs to the network's sub-resource.
void ResLoader_Personal::unload(Res* res) {
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  if (link == nullptr) {
    LOG(ERROR) << "ResLoader_Personal::unload | personal res link should not be NULL";
    return;
  }
  delete static_cast<PersonalRes*>(link->pInnerRes);
  link->pInnerRes = nullptr;
  delete link;
}

}  // namespace VELM_OXA
