// BLstmResourceMgr: the process-wide manager of punctuation models, made on
// first use; post-processing's resource step adds and deletes models through
// it.
#pragma once

#include <string>

#include "postproc/post_proc_types.h"

class BLstmResourceMgr {
 public:
  static BLstmResourceMgr* GetInstance();

  // One model from the file at `path`, read from `offset`, kept under `name`
  // for `language`. Returns 0 or a code (17009 for a NULL path).
  int ResourceAdd(const char* path, std::string name, LanguageType language, int offset);
  // Marks `language` as having a model.
  void setResAddFlag(LanguageType language);
  // Records `name` as the prior-value parameter of `language`.
  void setPriorValueFlag(LanguageType language, std::string& name);
  // Deletes every model. Returns 0.
  int ResourceDel();

 private:
  BLstmResourceMgr() = default;
};
