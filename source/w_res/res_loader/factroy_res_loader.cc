// The process-wide loader factory.
#include "res_loader/factroy_res_loader.h"

#include "thr/simple_mutex.h"

namespace VELM_OXA {

// Keeps one creator per resource type and hands out loaders and sub-resource numbers, with the
// tables and the counter guarded by one mutex. Creators are registered first and then stay until
// the factory is destroyed.
Factroy_ResLoader& Factroy_ResLoader::get_inst() {
  static Factroy_ResLoader inst;
  return inst;
}

// next_sub_res_id() lowers the counter before returning it, so the first number is -1001.
Factroy_ResLoader::Factroy_ResLoader() : sub_res_id_(-1000), mutex_(new fast_mutex) {}

Factroy_ResLoader::~Factroy_ResLoader() {
  // The internal table stays empty, so there is nothing to unload.
  for (auto& c : creators_) delete c.second;
  creators_.clear();
  delete mutex_;
}

// Takes ownership in every case: for a type already present the first creator stays and the new
// one is deleted.
bool Factroy_ResLoader::register_creator(int type, ResLoaderCreater* creator) {
  fast_mutex_autolock lock(mutex_);
  if (creator == nullptr) return false;
  if (creators_.count(type) != 0) {
    delete creator;
    return false;
  }
  // A creator that cannot be entered for want of memory is deleted too.
  try {
    creators_[type] = creator;
  } catch (...) {
    delete creator;
    throw;
  }
  return true;
}

bool Factroy_ResLoader::has_creator(int type) const {
  fast_mutex_autolock lock(mutex_);
  return creators_.count(type) != 0;
}

ResLoader* Factroy_ResLoader::create_loader(int type, Res_mgr* manager) const {
  ResLoaderCreater* c = nullptr;
  {
    fast_mutex_autolock lock(mutex_);
    auto it = creators_.find(type);
    if (it == creators_.end()) return nullptr;
    c = it->second;
  }
  // Runs outside the lock, so a creator may call the factory again without deadlock. The pointer
  // stays valid because entries are never replaced.
  return c->create(manager);
}

int32_t Factroy_ResLoader::next_sub_res_id() {
  fast_mutex_autolock lock(mutex_);
  --sub_res_id_;
  return static_cast<int32_t>(sub_res_id_);
}

Res* Factroy_ResLoader::query_inter(const char* name) const {
  if (name == nullptr) return nullptr;
  fast_mutex_autolock lock(mutex_);
  auto it = internal_res_.find(name);
  return it == internal_res_.end() ? nullptr : it->second;
}

}  // namespace VELM_OXA
