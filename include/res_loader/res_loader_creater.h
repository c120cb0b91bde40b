// VELM_OXA::ResLoaderCreater: makes a loader of one class for a manager;
// the factory holds one per registered type number.
// ConcreateResLoaderCreate<Loader> is the creator of each loader class.
#pragma once

#include "res_loader/res_loader.h"

namespace VELM_OXA {

class ResLoaderCreater {
 public:
  virtual ResLoader* create(Res_mgr* manager) = 0;
  virtual ~ResLoaderCreater() {}
};

template <class Loader>
class ConcreateResLoaderCreate : public ResLoaderCreater {
 public:
  ResLoader* create(Res_mgr* manager) override { return new Loader(manager); }
};

}  // namespace VELM_OXA
