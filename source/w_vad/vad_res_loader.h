// The loader side of the voice activity resource manager: the abstract
// ResLoader (reads a file region and hands the bytes to load_imp), its one
// implementation ResLoader_Vad_Mlp for "MLP_VAD" models, the creator
// interface, the process-wide loader factory and its registration.
//
// ResLoader_Vad_Mlp::load_imp deciphers the whole section in place with the
// manager's model key, checks the section header (payload inside the
// section, maker field, digest), picks the network kind by the model
// header's type name and has that kind's model loader build the model object.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "vad_cfg_res.h"
#include "vad_mlp_resloader.h"
#include "vad_res.h"

namespace Kestrum {

class Res_mgr;

class ResLoader {
 public:
  virtual ~ResLoader() {}
  // Reads `size` bytes at `offset` of `path` into a buffer of its own and
  // runs load_imp on it. 20005 when the file cannot be opened or read or the
  // region lies past its end. A region check_head_bytes refuses from its
  // first bytes is refused with that code before the rest is read.
  int load(Res*& res, const char* path, uint64_t offset, uint64_t size, const RES_SET& key,
           const Res** deps, int ndeps);
  virtual int unload(Res* res) = 0;
  virtual int create_res(Res*& res, const RES_SET& key, const char* url) = 0;
  // Loads `size` bytes at `data`; the bytes may be changed in place.
  virtual int load_imp(Res*& res, char* data, uint64_t offset, uint64_t size, const RES_SET& key,
                       const Res** deps, int ndeps, int reserved, char* reserved_text) = 0;
  // The refusal load_imp would give a section of `size` bytes that begins
  // with the `n` bytes of `head` (at most 128; may be changed), or 0 when
  // they do not decide it.
  virtual int check_head_bytes(char* head, uint64_t n, uint64_t size) { return 0; }

 private:
  // Reads the region's first bytes (`f` is at `offset`, and is put back
  // there) and runs check_head_bytes on them.
  int check_head(std::FILE* f, uint64_t offset, uint64_t size);
};

class ResLoader_Vad_Mlp : public ResLoader {
 public:
  explicit ResLoader_Vad_Mlp(Res_mgr* mgr) : mgr_(mgr) {}
  int unload(Res* res) override;
  int create_res(Res*& res, const RES_SET& key, const char* url) override;
  int load_imp(Res*& res, char* data, uint64_t offset, uint64_t size, const RES_SET& key,
               const Res** deps, int ndeps, int reserved, char* reserved_text) override;
  // The section header, deciphered as load_imp deciphers it, must hold a
  // payload inside the section (20016 otherwise, or 20023 when it cannot be
  // deciphered).
  int check_head_bytes(char* head, uint64_t n, uint64_t size) override;
  // `section` holds the deciphered section (header_len bytes of section
  // header, then `payload_size` bytes of model header and values).
  int parse_mlp_res(const char* section, uint64_t header_len, uint64_t payload_size,
                    GeneralResourceLink* link);

 private:
  Res_mgr* mgr_;
  std::unique_ptr<Mlp_resloader> model_loader_;
};

class ResLoaderCreater {
 public:
  virtual ~ResLoaderCreater() {}
  virtual ResLoader* create(Res_mgr* mgr) = 0;
};

template <class T>
class ConcreateResLoaderCreate : public ResLoaderCreater {
 public:
  ResLoader* create(Res_mgr* mgr) override { return new T(mgr); }
};

// Loader type id -> creator; made on first use, lives for the process.
class Factroy_ResLoader {
 public:
  static Factroy_ResLoader& get_inst();
  // Null when no creator is registered for `id`.
  ResLoader* Create_ResLoader(int id, Res_mgr* mgr);
  // Registers `creator` for `id` unless one exists (takes ownership).
  void register_creator(int id, std::unique_ptr<ResLoaderCreater> creator);
  bool has_creator(int id);
  // The shared-resource table by name, which nothing fills.
  Res* query_shared(const char* name);

 private:
  std::mutex mutex_;
  std::map<int, std::unique_ptr<ResLoaderCreater>> creators_;
};

struct Register {
  // Registers the "MLP_VAD" loader (id 0) once.
  static void init();
};

}  // namespace Kestrum
