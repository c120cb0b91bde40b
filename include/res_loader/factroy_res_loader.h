// VELM_OXA::Factroy_ResLoader: the process-wide loader factory shared by all
// managers: creators by type number, and the counter of automatic
// sub-resource ids (-1001, -1002, ... across all managers).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "res/res.h"
#include "res_loader/res_loader_creater.h"

class fast_mutex;

namespace VELM_OXA {

class Factroy_ResLoader {
 public:
  static Factroy_ResLoader& get_inst();

  // Enters the creator for a type number unless one is there already;
  // takes ownership either way (a refused creator is deleted). True when
  // entered.
  bool register_creator(int type, ResLoaderCreater* creator);
  // register_creator with a creator of loader class Loader.
  template <class Loader>
  bool bind(int type) {
    return register_creator(type, new ConcreateResLoaderCreate<Loader>);
  }
  bool has_creator(int type) const;
  // A new loader for the type, made for the manager; null without creator.
  ResLoader* create_loader(int type, Res_mgr* manager) const;
  // The next automatic sub-resource id.
  int32_t next_sub_res_id();
  // The factory's table of internal resources (always empty).
  Res* query_inter(const char* name) const;

 private:
  Factroy_ResLoader();
  ~Factroy_ResLoader();
  Factroy_ResLoader(const Factroy_ResLoader&) = delete;
  Factroy_ResLoader& operator=(const Factroy_ResLoader&) = delete;

  std::map<int, ResLoaderCreater*> creators_;
  std::map<std::string, Res*> internal_res_;
  int64_t sub_res_id_;
  fast_mutex* mutex_;
};

}  // namespace VELM_OXA
