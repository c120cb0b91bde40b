// VELM_OXA::IRes: the abstract interface of a loaded resource record, as
// sessions and loaders see it (key, origin, digest text, use count).
#pragma once

#include "res/res_set.h"

namespace VELM_OXA {

class IRes {
 public:
  virtual ~IRes() {}
  virtual const char* get_url() const = 0;
  virtual const RES_SET& get_res_set() const = 0;
  virtual const char* get_md5() const = 0;
  // Copies exactly 32 characters of `text`.
  virtual void set_md5(const char* text) = 0;
  // Use count taken by sessions; each returns the new value.
  virtual int incRefCount() = 0;
  virtual int decRefCount() = 0;
  virtual int getRefCount() = 0;
};

}  // namespace VELM_OXA
