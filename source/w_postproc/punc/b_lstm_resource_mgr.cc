/*
 * Keeps the loaded punctuation models by name, with tables that map a language to its model name,
 * prior name and flag. ResourceAdd parses a file without the lock and publishes the result under
 * mutex_, which the lookups take too. GetRes gives out shared ownership, so an instance can go on
 * using a model after ResourceDel has emptied the tables. Names returned as plain pointers live in
 * names_, which ResourceDel leaves alone.
 */
#include "postproc/b_lstm_resource_mgr.h"

#include <fcntl.h>
#include <unistd.h>

#include <new>

#include "biblstm_mem_res.h"
#include "log/logging.h"
#include "util/regular_file.h"

BLstmResourceMgr* BLstmResourceMgr::GetInstance() {
  static BLstmResourceMgr instance;
  return &instance;
}

const char* BLstmResourceMgr::Intern(const std::string& name) {
  // Elements of a standard set do not move on later insertions, so the pointer stays valid, and a
  // repeated name gives back the first copy. The caller must hold mutex_.
  return names_.insert(name).first->c_str();
}

int BLstmResourceMgr::ResourceAdd(const char* path, std::string name, LanguageType language,
                                  int offset) {
  if (path == nullptr || path[0] == '\0') {
    LOG(ERROR) << "BLstmResourceMgr::ResourceAdd | no punc model path"
               << error_ret(pp_err::kFileOpen);
    return pp_err::kFileOpen;
  }
  const int fd = sp::open_regular(path, O_RDONLY);
  if (fd < 0) {
    LOG(ERROR) << "BLstmResourceMgr::ResourceAdd | can't open punc model " << path
               << error_ret(pp_err::kFileOpen);
    return pp_err::kFileOpen;
  }
  // Loaded outside the lock: the tables stay readable meanwhile.
  std::shared_ptr<BibLstmMemRes> model;
  try {
    model = std::make_shared<BibLstmMemRes>();
  } catch (const std::bad_alloc&) {
    close(fd);
    LOG(ERROR) << "BLstmResourceMgr::ResourceAdd | out of memory" << error_ret(-1);
    return -1;
  }
  const int rc = model->Restore_fd(fd, name, offset);
  close(fd);
  if (rc != 0) return rc;
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    // Interning comes first, so running out of memory here leaves both tables as they were. A name
    // already present gets the new model, while holders of the old one keep it through their
    // shared pointer.
    const char* interned = Intern(name);
    modelMap[name] = std::move(model);
    resNameMap[language] = interned;
  } catch (const std::bad_alloc&) {
    LOG(ERROR) << "BLstmResourceMgr::ResourceAdd | out of memory" << error_ret(-1);
    return -1;
  }
  return 0;
}

int BLstmResourceMgr::ResourceDel() {
  std::map<std::string, std::shared_ptr<const BibLstmMemRes>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(modelMap);
    resNameMap.clear();
    priorNameMap.clear();
    for (uint32_t& f : resAddFlags) f = 0;
  }
  // Models no instance holds are freed here, outside the lock.
  return 0;
}

std::shared_ptr<const BibLstmMemRes> BLstmResourceMgr::GetRes(const char* name) const {
  if (name == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = modelMap.find(name);
  // The shared pointer is copied under the lock, so the model cannot be freed between the lookup
  // and the caller's use.
  return it != modelMap.end() ? it->second : nullptr;
}

void BLstmResourceMgr::setResAddFlag(LanguageType language) {
  // The flags are an array indexed by language, unlike the maps, so the range must be tested
  // first.
  if (language < 0 || language >= kLanguages) return;
  std::lock_guard<std::mutex> lock(mutex_);
  resAddFlags[language] = 1;
}

uint32_t BLstmResourceMgr::isResAddFlagOf(LanguageType language) const {
  if (language < 0 || language >= kLanguages) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  return resAddFlags[language];
}

const char* BLstmResourceMgr::getResNameOf(LanguageType language) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = resNameMap.find(language);
  return it != resNameMap.end() ? it->second : nullptr;
}

const char* BLstmResourceMgr::getPriorNameOf(LanguageType language) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = priorNameMap.find(language);
  return it != priorNameMap.end() ? it->second : nullptr;
}

void BLstmResourceMgr::setPriorValueFlag(LanguageType language, const std::string& name) {
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    priorNameMap[language] = Intern(name);
  } catch (const std::bad_alloc&) {
    LOG(ERROR) << "BLstmResourceMgr::setPriorValueFlag | out of memory";
  }
}
