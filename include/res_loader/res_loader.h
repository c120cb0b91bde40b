// VELM_OXA::ResLoader: the loader of one resource. The manager makes a fresh
// loader per add (through Factroy_ResLoader), which creates the record,
// loads it from a file (load) or from memory (loadm), and unloads it when
// the add fails or the resource is deleted. A type's parser is its load_imp.
#pragma once

#include <cstdint>
#include <cstdio>

#include "res/cfg_oxa_res.h"
#include "res/general_resource_link.h"
#include "res/res.h"
#include "res/res_set.h"

namespace VELM_OXA {

class Res_mgr;

class ResLoader {
 public:
  explicit ResLoader(Res_mgr* manager) : pResCfg(nullptr), pResMgr(manager) {}

  // Shared file load: reads bytes [offset + nSkip, offset + size) of the
  // file into a private buffer and runs the memory load on it. "WFST",
  // "LM" and "RLM" loaders replace it. Before it reads anything it refuses,
  // with the code the memory load would give after reading, a region past
  // the type's size bound (check_size) and a neural model whose section
  // header does not describe a section of the region's length.
  virtual int load(Res*& res, const char* file, uint64_t offset, uint64_t size, RES_SET const& key,
                   Res const** deps, int nDeps);
  // Deletes the inner object and the record.
  virtual void unload(Res* res) = 0;
  // Makes a GeneralResourceLink for the key (url cut to 1023 characters).
  virtual void create_res(Res*& res, RES_SET const& key, const char* url);
  virtual ~ResLoader() {}
  // The type's parser. `data` holds `size` bytes that stay valid only for
  // the call: the parser copies what it keeps. For the neural model types
  // ("MLP_*") the bytes are the loader's private copy and may be changed
  // in place (unscrambling); for other types they must not be written.
  virtual int load_imp(Res*& res, const char* data, uint64_t size, RES_SET const& key,
                       Res const** deps, int nDeps, int payloadOffset, char* md5,
                       SV_DIALECT dialect) = 0;
  // The type's bound on a resource's size: 0 when `size` bytes are within
  // it, else its code with its log line, the refusal load_imp gives such a
  // resource. Types without a bound take every size.
  virtual int check_size(uint64_t size, RES_SET const& key) const;

  // Shared memory load: passes over the key's nSkip bytes as load does (a
  // skip outside [0, size) is refused with 15014), deciphers "MLP_XN" models
  // (with wres_is_encrypt on) and copies neural models into a private buffer
  // first, so the caller's bytes are never changed; sets the digest text;
  // runs load_imp. `payloadOffset` counts from the first byte kept.
  int loadm(Res*& res, const char* data, uint64_t size, RES_SET const& key,
            RES_ENCRYPT_INFO const& encryption, Res const** deps, int nDeps, int payloadOffset,
            char* md5, SV_DIALECT dialect);

  CFG_OXA_RES* pResCfg;  // the manager's configuration copy; not owned
  Res_mgr* pResMgr;      // the manager that made the loader; not owned

 protected:
  // The file load's look at a neural model's section header: reads the
  // first bytes of the region (`f` is at `start`, and is put back there),
  // deciphers them as the memory load would and runs mlp_check_section on
  // them. 0, 15008 or 15014 (a read that fails).
  int check_model_head(std::FILE* f, uint64_t start, uint64_t length, RES_SET const& key);
  // The memory load on a buffer the loader owns (may be changed in place).
  int loadm_owned(Res*& res, char* data, uint64_t size, RES_SET const& key, Res const** deps,
                  int nDeps, int payloadOffset, char* md5, SV_DIALECT dialect);

 private:
  ResLoader(const ResLoader&) = delete;
  ResLoader& operator=(const ResLoader&) = delete;
};

}  // namespace VELM_OXA
