// VELM_OXA::Res: the common part of every loaded-resource record: key copy,
// origin, digest text, use and dependency counts and the two locks.
// Counts are read and written only under the record's own mutex.
#pragma once

#include <cstdint>

#include "res/i_res.h"

class fast_mutex;
class RwLock;

namespace VELM_OXA {

const int kResUrlSize = 1024;
const int kResMd5Size = 32;

class Res : public IRes {
 public:
  // Copies the key and the url (cut to 1023 characters); digest all zero,
  // both counts 0, a new recursive mutex and a new reader/writer lock.
  Res(const RES_SET& key, const char* url);
  ~Res() override;

  const char* get_url() const override { return szUrl; }
  const RES_SET& get_res_set() const override { return resSet; }
  const char* get_md5() const override { return szMd5; }
  void set_md5(const char* text) override;
  int incRefCount() override;
  // Clamped at 0 (logs an error when the count would go negative).
  int decRefCount() override;
  int getRefCount() override;

  // Dependency count: how many loaded resources named this one as a
  // dependency. Kept by the manager; lowering below 0 is clamped and logged.
  int incDependCount();
  int decDependCount();
  int getDependCount();

  RES_SET resSet;
  char szUrl[kResUrlSize];
  char szMd5[kResMd5Size + 1];
  fast_mutex* pMutex;
  int32_t refCount;
  int32_t dependCount;
  RwLock* pRwLock;

 private:
  Res(const Res&) = delete;
  Res& operator=(const Res&) = delete;
};

}  // namespace VELM_OXA
