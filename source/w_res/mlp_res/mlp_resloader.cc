// Routing of neural model sections to their model loaders, and the loaders.
#include "res_loader/mlp_resloader.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "log/logging.h"
#include "mlp_aligned_block.h"
#include "mlp_header_scramble.h"
#include "mlp_res_builders.h"
#include "res/res_errors.h"
#include "res_loader/mlp_res_cldnn_parser.h"
#include "res_loader/mlp_res_dnn_parser.h"
#include "res_loader/mlp_res_ubrnn_parser.h"
#include "util/md5.h"

namespace VELM_OXA {

namespace {

// Turns one model section held in memory into a model object plus the loader that can free it.
// mlp_parse_res clears the outputs and calls parse_res, which checks the section header and, on
// request, the MD5, unscrambles a copy of the model header, picks a loader by model type,
// validates and loads. Each loader hides its own object type behind a void pointer, so a model
// must go back to the unload of the loader it came with. The outputs are set only when every step
// has succeeded.
const size_t kSectionHeaderLen = 128;
const size_t kMakerOffset = 44;
// The digest is 32 hex characters, bytes 62 to 93, and so ends before the payload size at byte 96.
const size_t kMd5Offset = 62;
const size_t kPayloadSizeOffset = 96;
const char kMaker[8] = {'v', 'e', 'l', 'm', 'o', 'r', 'a', '\0'};

// Type code of the first of `names` that exists with a known type.
int first_known_type(const MlpResHeaderParser* p, const char* const* names, int n) {
  // A name that is missing and one whose type is unknown both give kMlpTypeNone, so either way the
  // next name is tried.
  int code = kMlpTypeNone;
  for (int i = 0; i < n && code == kMlpTypeNone; ++i) code = p->get_var_datatype(names[i]);
  return code;
}

// A model being built, handed to its loader's unload unless released: a
// refused or failed build (an allocation that throws) leaves nothing behind.
class BuildGuard {
 public:
  // The loader is borrowed, not owned, and must outlive the guard.
  BuildGuard(Mlp_resloader* loader, void* model) : loader_(loader), model_(model) {}
  ~BuildGuard() {
    if (model_ != nullptr) loader_->unload(model_);
  }
  BuildGuard(const BuildGuard&) = delete;
  BuildGuard& operator=(const BuildGuard&) = delete;
  // Empties the guard, so its destructor does nothing and the caller becomes responsible for the
  // model.
  void* release() {
    void* m = model_;
    model_ = nullptr;
    return m;
  }

 private:
  Mlp_resloader* loader_;
  void* model_;
};

// Owns the object while it parses, so an error or an exception deletes it. model is written only
// on success, and line is the message logged on failure.
template <class T>
int run_parser(std::unique_ptr<T> obj, const MlpResHeaderParser* p, void*& model,
               const char* line) {
  int ret = obj->parser(p);
  if (ret != 0) {
    obj.reset();
    LOG(ERROR) << line << error_ret(ret);
    return ret;
  }
  model = obj.release();
  return 0;
}

}  // namespace

// The element type of the output weights decides between the fixed-point and the float model. The
// names are tried in the same order of preference as in ubrnn_names.
int MlpUbrnn_resloader::load(const MlpResHeaderParser* p, void*& model) {
  model = nullptr;
  static const char* const kOut[] = {"out_trans_weight_", "softmax_weight_",
                                     "output_cemulti_weight_", "convout_weight_"};
  int code = first_known_type(p, kOut, 4);
  if (code == kMlpTypeChar) {
    return run_parser(
        std::unique_ptr<MLPUBRnnMemResFix>(new MLPUBRnnMemResFix()), p, model,
        "MlpUbrnn_resloader::load | pTempRes->parser: load fix point UBRNN res fail.");
  }
  if (code == kMlpTypeFloat) {
    return run_parser(std::unique_ptr<MLPUBRnnMemResFloat>(new MLPUBRnnMemResFloat()), p, model,
                      "MlpUbrnn_resloader::load | pTempRes->parser: load float UBRNN res fail.");
  }
  // No output layer, or one of a type no executor reads: refused.
  LOG(ERROR) << "MlpUbrnn_resloader::load | UBRNN res fail, unknow res data type."
             << error_ret(res_err::kBadRes);
  return res_err::kBadRes;
}

// The pointer was stored as the derived type and is read back as the base, so the base must stay
// at the start of both model classes.
void MlpUbrnn_resloader::unload(void* model) { delete static_cast<MLPUBRnnMemResBase*>(model); }

int MlpCldnn_resloader::load(const MlpResHeaderParser* p, void*& model) {
  model = nullptr;
  static const char* const kConv[] = {"conv_low_weight", "conv1_weight"};
  int code = first_known_type(p, kConv, 2);
  // Any other type, and a model with neither variable, goes to the float parser, which has to
  // accept or refuse it.
  if (code == kMlpTypeChar || code == kMlpTypeShort) {
    return run_parser(
        std::unique_ptr<MLPCldnnMemResFixpoint>(new MLPCldnnMemResFixpoint()), p, model,
        "MlpCldnn_resloader::load | pTempRes->parser: load fix point CLDNN res fail.");
  }
  return run_parser(std::unique_ptr<MLPCldnnMemResFloat>(new MLPCldnnMemResFloat()), p, model,
                    "MlpCldnn_resloader::load | pTempRes->parser: load float CLDNN res fail.");
}

// CLDNN models are deleted through the same base as the recurrent ones, so they must keep deriving
// from it.
void MlpCldnn_resloader::unload(void* model) { delete static_cast<MLPUBRnnMemResBase*>(model); }

int MlpFloatDnn_resloader::load(const MlpResHeaderParser* p, void*& model) {
  model = nullptr;
  MlpDnnSparseMemRes* obj = new MlpDnnSparseMemRes();
  BuildGuard guard(this, obj);
  int ret = obj->parser(p);
  if (ret != 0) {
    // Releasing the guard first leaves it empty, so the object is not unloaded a second time when
    // the guard goes out of scope.
    unload(guard.release());
    LOG(ERROR) << "MlpFloatDnn_resloader::load | pTempRes->parser: load float Dnn Sparse res fail."
               << error_ret(ret);
    return ret;
  }
  model = guard.release();
  return 0;
}

void MlpFloatDnn_resloader::unload(void* model) {
  MlpDnnSparseMemRes* obj = static_cast<MlpDnnSparseMemRes*>(model);
  if (obj == nullptr) return;
  // release() has to come before the delete, since it works on the object.
  obj->release();
  delete obj;
}

int MlpDnn_resloader::load(const MlpResHeaderParser* p, void*& model) {
  model = nullptr;
  MlpDnnFixMemRes* obj = new MlpDnnFixMemRes();
  BuildGuard guard(this, obj);
  const int ret = mlp_build_dnn_fix(p, obj);
  // The guard still holds obj here, so returning unloads it together with whatever block the build
  // had allocated.
  if (ret != 0) return ret;
  model = guard.release();
  return 0;
}

void MlpDnn_resloader::unload(void* model) {
  MlpDnnFixMemRes* obj = static_cast<MlpDnnFixMemRes*>(model);
  if (obj == nullptr) return;
  // The block is freed through a member of obj, so this must precede the delete, and the null test
  // above must precede both.
  mlp_aligned_free(obj->pData_);
  delete obj;
}

int MlpCldnnIntent_resloader::load(const MlpResHeaderParser* p, void*& model) {
  model = nullptr;
  MlpCldnnIntentMemRes* obj = new MlpCldnnIntentMemRes();
  BuildGuard guard(this, obj);
  const int ret = mlp_build_intent(p, obj);
  if (ret != 0) return ret;
  model = guard.release();
  return 0;
}

void MlpCldnnIntent_resloader::unload(void* model) {
  MlpCldnnIntentMemRes* obj = static_cast<MlpCldnnIntentMemRes*>(model);
  if (obj == nullptr) return;
  mlp_aligned_free(obj->pData_);
  mlp_aligned_free(obj->pData2_);
  mlp_aligned_free(obj->pData3_);
  delete obj;
}

// head needs to hold only the first 128 bytes, while size is the length of the whole section, so a
// caller can check a section before it has all of it in memory.
int mlp_check_section(const char* head, uint64_t head_size, uint64_t size) {
  if (head == nullptr || size < kSectionHeaderLen || head_size < kSectionHeaderLen) {
    LOG(ERROR) << "mlp_parse_res | " << size << " bytes hold no section header"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  if (std::memcmp(head + kMakerOffset, kMaker, sizeof(kMaker)) != 0) {
    LOG(ERROR) << "mlp_parse_res | the section header's maker field is not the engine's: no model "
                  "section, or one deciphered with another key"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  uint16_t header_len;
  // Copied out byte by byte because head need not be aligned for a 16-bit read.
  std::memcpy(&header_len, head + 2, sizeof(header_len));
  // The sum is taken in 64 bits. Once it passes, size - header_len cannot wrap, here or in
  // parse_res.
  if (uint64_t(header_len) + sizeof(MlpResFileHeaderV3) > size) {
    LOG(ERROR) << "MLPRES exits error, please check!" << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  // The section header's payload size accounts for every byte after the
  // section header: a file with bytes lost or added is damaged.
  uint64_t payload_size;
  std::memcpy(&payload_size, head + kPayloadSizeOffset, sizeof(payload_size));
  // With a header_len of 128 and a size of 1000128, the field must hold exactly 1000000.
  if (payload_size != size - header_len) {
    LOG(ERROR) << "mlp_parse_res | the model holds " << size - header_len
               << " bytes after its section header, which gives " << payload_size
               << ": the file is damaged" << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  return 0;
}

namespace {

int parse_res(const char* data, uint64_t size, Mlp_resloader** loader, void** model,
              bool check_md5) {
  if (data == nullptr) return res_err::kBadRes;
  if (int rc = mlp_check_section(data, size, size)) return rc;
  uint16_t header_len;
  std::memcpy(&header_len, data + 2, sizeof(header_len));
  const uint64_t payload_size = size - header_len;
  if (check_md5) {
    char text[32];
    // The digest covers the model header as stored, still scrambled, together with the payload, so
    // it is taken from data and not from the unscrambled copy.
    STDMD5::MD5(data + header_len, payload_size).hexdigest(text);
    if (std::memcmp(text, data + kMd5Offset, sizeof text) != 0) {
      LOG(ERROR) << "mlp_parse_res | the model's MD5 differs from its section header's: the file "
                    "is damaged"
                 << error_ret(res_err::kBadRes);
      return res_err::kBadRes;
    }
  }
  // The header is unscrambled in a copy: the caller's bytes stay as they are.
  MlpResFileHeaderV3 header;
  mlp_unscramble_header(reinterpret_cast<const uint8_t*>(data) + header_len,
                        reinterpret_cast<uint8_t*>(&header), sizeof(header));
  const char* payload = data + header_len + sizeof(header);
  // The size left for variables cannot wrap, because mlp_check_section has made sure that both
  // headers fit.
  MlpResHeaderParser parser(header, payload, size - header_len - sizeof(header));
  if (header.nVars_ > MlpResFileHeaderV3::kMaxVars || header.nVars_ < 0) {
    LOG(ERROR) << "MLPRES exits error, please check!" << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  std::unique_ptr<Mlp_resloader> l;
  // The type is compared before validate runs. That works on an unterminated field too, since
  // is_model_type never reads beyond it.
  if (parser.is_model_type("MLP_RES_UBRNN")) {
    l.reset(new MlpUbrnn_resloader());
  } else if (parser.is_model_type("MLP_VAD")) {
    l.reset(new MlpDnn_resloader());
  } else if (parser.is_model_type("MLP_DNN_SPARSE")) {
    l.reset(new MlpFloatDnn_resloader());
  } else if (parser.is_model_type("MLP_RES_CLDNN")) {
    l.reset(new MlpCldnn_resloader());
  } else if (parser.is_model_type("MLP_RES_INTENT")) {
    l.reset(new MlpCldnnIntent_resloader());
  } else {
    LOG(ERROR) << "resLoader_Oxa_Mlp | load MLP_RES TYPE not supported.";
    // A separate code lets the caller tell an unknown model type from a damaged file.
    return res_err::kNotSupported;
  }
  // Loading waits for validate because the loaders read names, types and shapes without repeating
  // all of its checks.
  int ret = parser.validate();
  void* obj = nullptr;
  if (ret == 0) ret = l->load(&parser, obj);
  // load leaves obj null when it fails, so only the loader remains, and l deletes it.
  if (ret != 0) return ret;
  *loader = l.release();
  *model = obj;
  return 0;
}

}  // namespace

int mlp_parse_res(const char* data, uint64_t size, Mlp_resloader** loader, void** model,
                  bool check_md5) {
  *loader = nullptr;
  *model = nullptr;
  // Only a failed allocation is turned into an error code here; other exceptions pass through. By
  // the time it is caught, the guards and unique_ptrs have freed the partial model and the loader,
  // and both outputs are still null.
  try {
    return parse_res(data, size, loader, model, check_md5);
  } catch (const std::bad_alloc&) {
    LOG(ERROR) << "mlp_parse_res | out of memory" << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
}

}  // namespace VELM_OXA
