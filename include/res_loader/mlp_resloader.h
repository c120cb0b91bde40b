// Model loaders of the neural model resources: Mlp_resloader and its five
// kinds, one per model type name of the model header, and mlp_parse_res,
// which checks a resource section, reads its model header and hands it to
// the loader of its model type. The resource loader of "MLP_XN",
// "MLP_VAD" and "MLP_WAKEUP" resources binds the model object it returns.
#pragma once

#include <cstdint>

#include "res_loader/mlp_res_header_parser.h"

namespace VELM_OXA {

class Mlp_resloader {
 public:
  Mlp_resloader() = default;
  virtual ~Mlp_resloader() = default;
  // Builds the model object from a validated header; on success `model`
  // holds it and 0 is returned, otherwise the code and `model` is NULL.
  virtual int load(const MlpResHeaderParser* parser, void*& model) = 0;
  // Releases a model object made by load; NULL does nothing.
  virtual void unload(void* model) = 0;

 private:
  Mlp_resloader(const Mlp_resloader&) = delete;
  Mlp_resloader& operator=(const Mlp_resloader&) = delete;
};

// "MLP_RES_UBRNN": MLPUBRnnMemResFix or MLPUBRnnMemResFloat.
class MlpUbrnn_resloader : public Mlp_resloader {
 public:
  int load(const MlpResHeaderParser* parser, void*& model) override;
  void unload(void* model) override;
};

// "MLP_VAD": MlpDnnFixMemRes.
class MlpDnn_resloader : public Mlp_resloader {
 public:
  int load(const MlpResHeaderParser* parser, void*& model) override;
  void unload(void* model) override;
};

// "MLP_DNN_SPARSE": MlpDnnSparseMemRes.
class MlpFloatDnn_resloader : public Mlp_resloader {
 public:
  int load(const MlpResHeaderParser* parser, void*& model) override;
  void unload(void* model) override;
};

// "MLP_RES_CLDNN": MLPCldnnMemResFixpoint or MLPCldnnMemResFloat.
class MlpCldnn_resloader : public Mlp_resloader {
 public:
  int load(const MlpResHeaderParser* parser, void*& model) override;
  void unload(void* model) override;
};

// "MLP_RES_INTENT": MlpCldnnIntentMemRes.
class MlpCldnnIntent_resloader : public Mlp_resloader {
 public:
  int load(const MlpResHeaderParser* parser, void*& model) override;
  void unload(void* model) override;
};

// Parses one neural model resource section (its 128-byte section header
// first) of `size` bytes. On success `*loader` is the model loader made for
// it (owned by the caller, who later calls its unload with `*model` and
// deletes it) and `*model` the model object. On failure both are NULL and
// the code is 15008 (bad section, header or model) or 15006 (unknown model
// type). With `check_md5` (wres_param_is_calc_md5) the MD5 text of the
// section header must be that of the payload as stored (model header and
// data), or the section is refused with 15008. The caller's bytes are never
// modified.
int mlp_parse_res(const char* data, uint64_t size, Mlp_resloader** loader, void** model,
                  bool check_md5 = false);

// The checks of mlp_parse_res that need only the section header: `head`
// holds the first `head_size` bytes (at least 128) of a section of `size`
// bytes, deciphered. 0, or 15008 with its log line when the maker field,
// the header length or the payload size do not describe a section of `size`
// bytes. The file load runs it before it reads the rest.
int mlp_check_section(const char* head, uint64_t head_size, uint64_t size);

}  // namespace VELM_OXA
