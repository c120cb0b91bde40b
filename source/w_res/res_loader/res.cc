// The common loaded-resource record.
#include "res/res.h"

#include <cstring>

#include "log/logging.h"
#include "thr/simple_mutex.h"
#include "thr/simple_rwlock.h"

namespace VELM_OXA {

// Holds a resource's key, URL and digest text together with two counters, for references and for
// dependents. Each counter call takes the record's mutex and returns the value it left, so callers
// can act on that result without a second read. Reaching zero frees nothing here.
Res::Res(const RES_SET& key, const char* url)
    : resSet(key), pMutex(new fast_mutex), refCount(0), dependCount(0), pRwLock(nullptr) {
  // A lock that memory runs out for leaves nothing of the record behind.
  try {
    pRwLock = new RwLock;
  } catch (...) {
    // No destructor runs for a constructor that throws, so the mutex must be freed by hand.
    delete pMutex;
    throw;
  }
  std::memset(szUrl, 0, sizeof szUrl);
  if (url != nullptr) std::strncpy(szUrl, url, kResUrlSize - 1);
  std::memset(szMd5, 0, sizeof szMd5);
}

Res::~Res() {
  delete pRwLock;
  delete pMutex;
}

void Res::set_md5(const char* text) {
  if (text == nullptr) return;
  // Exactly 32 characters; a shorter text is taken up to its terminator.
  std::memset(szMd5, 0, sizeof szMd5);
  std::strncpy(szMd5, text, kResMd5Size);
}

int Res::incRefCount() {
  fast_mutex_autolock lock(pMutex);
  return ++refCount;
}

int Res::decRefCount() {
  fast_mutex_autolock lock(pMutex);
  --refCount;
  // One release too many is logged and the count put back from -1 to 0, so a later increment gives
  // 1.
  if (refCount < 0) {
    LOG(ERROR) << "DecRefCount | refCount number should not be negative";
    refCount = 0;
  }
  return refCount;
}

int Res::getRefCount() {
  fast_mutex_autolock lock(pMutex);
  return refCount;
}

int Res::incDependCount() {
  fast_mutex_autolock lock(pMutex);
  return ++dependCount;
}

int Res::decDependCount() {
  fast_mutex_autolock lock(pMutex);
  --dependCount;
  if (dependCount < 0) {
    LOG(ERROR) << "decDependCount | dependCount number should not be negative";
    dependCount = 0;
  }
  return dependCount;
}

int Res::getDependCount() {
  fast_mutex_autolock lock(pMutex);
  return dependCount;
}

}  // namespace VELM_OXA
