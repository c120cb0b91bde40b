// Kestrum::Res, a loaded voice activity model record (key, origin, digest,
// the model's embedded parameter blocks, use count, update/save lock), and
// Kestrum::GeneralResourceLink, the record that carries the model object.
// Made by the loader for the manager, which owns them.
#pragma once

#include <cstdint>

#include "thr/simple_mutex.h"
#include "thr/simple_rwlock.h"
#include "vad/vad_res_mgr.h"

namespace Kestrum {

class Res : public IRes {
 public:
  static constexpr int kParams = 32;
  static constexpr int kParamLen = 16;

  Res(const RES_SET& key, const char* url);
  ~Res() override;
  Res(const Res&) = delete;
  Res& operator=(const Res&) = delete;

  const char* get_url() const override { return url; }
  const RES_SET& get_res_set() const override { return res_set; }
  const char* get_md5() const override { return md5; }
  void set_md5(const char* hex) override;
  int incRefCount() override;
  int decRefCount() override;
  int getRefCount() override;

  RwLock* rw_lock() { return &rwlock; }

  // The model's name and value blocks (entry i of one belongs to entry i of
  // the other), as raw 16-byte fields; see param_name/param_value.
  char param_names[kParams][kParamLen];
  char param_values[kParams][kParamLen];
  // Entry i as text (at most 15 bytes, cut at the first NUL).
  const char* param_name(int i, char* buf16) const;
  const char* param_value(int i, char* buf16) const;

 protected:
  RES_SET res_set;
  char url[1024];
  char md5[33];
  fast_mutex mutex;
  int32_t refCount;
  RwLock rwlock;
};

class GeneralResourceLink : public Res {
 public:
  GeneralResourceLink(const RES_SET& key, const char* url) : Res(key, url) {}
  // The model object (one of the objects of vad_mlp_models.h), null until a
  // model loader attaches one.
  void* inner = nullptr;
  int32_t inner_loaded = 0;
};

}  // namespace Kestrum
