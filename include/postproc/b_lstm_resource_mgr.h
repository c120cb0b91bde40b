// BLstmResourceMgr: the process-wide owner of the BiLSTM punctuation models
// (module punc, source/w_postproc/punc). Loads a model file into a
// BibLstmMemRes, keeps it under a model name, and records per post-processing
// language (0 to 15) whether a model was added, under which name and under
// which prior-value parameter name. Post-processing's resource step adds and
// deletes models through it; punctuation engines and instances read it.
//
// Models are shared: GetRes hands out a reference that keeps the model alive
// after a ResourceDel or a replacing add, until the last holder drops it.
// One mutex guards the maps and flags, so every member may be called from
// any thread; a model is read-only once it is registered.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "postproc/post_proc_types.h"

class BibLstmMemRes;

class BLstmResourceMgr {
 public:
  static const int kLanguages = 16;  // flag table size, LanguageType 0..15

  // The instance, made on first use and destroyed at process exit.
  static BLstmResourceMgr* GetInstance();

  // Loads the model at byte `offset` of `path` for the kind `name` and keeps
  // it under `name` (replacing the one kept there), records `name` for
  // `language` and returns 0. 17009 (pp_err::kFileOpen) for a null or empty
  // path or a file that does not open, -1 for a model that does not load or
  // memory that runs out; then nothing changes. The added flag is not
  // touched: the caller sets it.
  int ResourceAdd(const char* path, std::string name, LanguageType language, int offset);
  // Drops the manager's reference to every model and clears the added
  // flags, the recorded model names and the prior-value names. Returns 0.
  int ResourceDel();
  // The model kept under `name`, or null (also for a null name).
  std::shared_ptr<const BibLstmMemRes> GetRes(const char* name) const;

  // Marks `language` as having a model; languages outside 0..15 are ignored.
  void setResAddFlag(LanguageType language);
  // 1 when a model was added for `language` (since the last delete), else 0.
  uint32_t isResAddFlagOf(LanguageType language) const;
  // The model name recorded for `language`, or null. The characters stay
  // valid for the life of the process.
  const char* getResNameOf(LanguageType language) const;
  // The prior-value parameter name recorded for `language`, or null; valid
  // for the life of the process.
  const char* getPriorNameOf(LanguageType language) const;
  // Records `name` as the prior-value parameter name of `language`.
  void setPriorValueFlag(LanguageType language, const std::string& name);

 private:
  BLstmResourceMgr() = default;
  BLstmResourceMgr(const BLstmResourceMgr&) = delete;
  BLstmResourceMgr& operator=(const BLstmResourceMgr&) = delete;
  // `name` kept for good; the characters never move. Call with mutex_ held.
  const char* Intern(const std::string& name);

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const BibLstmMemRes>> modelMap;
  std::map<LanguageType, const char*> resNameMap;
  std::map<LanguageType, const char*> priorNameMap;
  uint32_t resAddFlags[kLanguages] = {};
  std::set<std::string> names_;  // every name ever recorded
};
