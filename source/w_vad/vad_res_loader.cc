/*
 * Loads a model section from a file and turns it into a model object on a GeneralResourceLink.
 * load tests the region and its first bytes, reads it whole and passes it to load_imp, which
 * deciphers it in place, checks header and digest and calls parse_mlp_res. That picks one of three
 * model loaders by the type name and keeps it in model_loader_, so that unload can free the model
 * through it. The record itself must come from create_res beforehand. A factory maps ids to
 * creators of such loaders, and Register::init enters this one under id 0.
 */
#include "vad_res_loader.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "res/res_decrypt.h"
#include "res/res_header_v2.h"
#include "util/md5.h"
#include "util/regular_file.h"
#include "vad/vad_res_errors.h"
#include "vad_log.h"
#include "vad_mlp_header.h"
#include "vad_res_mgr.h"

namespace Kestrum {

namespace {

const char* const kDnnTypes[] = {"MLP_VAD", "MLP_RES_DNN_40FB_8K"};
const char kFsmnType[] = "MLP_RES_FSMN_40FB";
const char kLstmType[] = "MLP_RES_RNNCNNPAD28";

bool type_is(const char* field32, const char* name) { return std::strncmp(field32, name, 32) == 0; }

int damaged(const char* what) {
  VAD_LOGE("load_imp | Res damaged: %s", what);
  vad_log_error_code("RES_MGR_ERROR_RES_DAMAGED", vad_res_err::kDamaged);
  return vad_res_err::kDamaged;
}

int decrypt_error() {
  VAD_LOGE("decrypt error");
  vad_log_error_code("RES_MGR_ERROR_DECRYPT_ERROR", vad_res_err::kDecrypt);
  return vad_res_err::kDecrypt;
}

// The deciphered section header among the first `n` bytes of a section of
// `size` bytes: read into `h`, with its payload inside the section.
int check_section_header(const char* data, uint64_t n, uint64_t size, Res_Header_V2* h) {
  if (Res_Header_V2::read(data, n, h) != 0) return damaged("no section header");
  // H is tested against size before the subtraction, so size - H cannot wrap; adding H and P
  // instead could overflow for a large payload size.
  const uint64_t H = h->header_len, P = h->payload_size;
  if (H < Res_Header_V2::kSize || H > size || P > size - H)
    return damaged("payload past the section");
  return 0;
}

}  // namespace

int ResLoader::load(Res*& res, const char* path, uint64_t offset, uint64_t size, const RES_SET& key,
                    const Res** deps, int ndeps) {
  // Closed on every way out, an allocation that throws included.
  sp::unique_file file(sp::fopen_regular(path));
  FILE* f = file.get();
  if (f == nullptr) {
    VAD_LOGE("ResLoader_Lm::load | open file failed, file_url = %s", path);
    return vad_res_err::kInvParaVal;
  }
  std::vector<char> buf;
  int rc = 0;
  if (std::fseek(f, 0, SEEK_END) != 0) {
    rc = vad_res_err::kInvParaVal;
  } else {
    long len = std::ftell(f);
    // Subtracting the offset after testing it avoids an overflow of offset + size. A length of 100
    // with offset 90 leaves 10, so a size of 20 is refused.
    if (len < 0 || offset > (uint64_t)len || size > (uint64_t)len - offset) {
      VAD_LOGE("ResLoader_Lm::load | offset add resLen over than fileLen");
      rc = vad_res_err::kInvParaVal;
    } else if (std::fseek(f, (long)offset, SEEK_SET) != 0) {
      VAD_LOGE("ResLoader_Lm::load | seek failed");
      rc = vad_res_err::kInvParaVal;
    } else if ((rc = check_head(f, offset, size)) != 0) {
      // Refused from its first bytes, before the region is read.
    } else {
      VAD_LOGI("begin to read memory...");
      buf.resize((size_t)size);
      if (size != 0 && std::fread(buf.data(), 1, (size_t)size, f) != (size_t)size) {
        VAD_LOGE("ResLoader_Lm::load | read file failed");
        rc = vad_res_err::kInvParaVal;
      } else {
        VAD_LOGI("succeed to map file");
      }
    }
  }
  file.reset();
  if (rc != 0) return rc;
  return load_imp(res, buf.data(), 0, size, key, deps, ndeps, 0, nullptr);
}

int ResLoader::check_head(std::FILE* f, uint64_t offset, uint64_t size) {
  char head[Res_Header_V2::kSize];
  const size_t n = size < sizeof head ? (size_t)size : sizeof head;
  // The seek after the read returns to the start of the section, because load then reads the
  // region from the current position.
  if (std::fread(head, 1, n, f) != n || std::fseek(f, (long)offset, SEEK_SET) != 0) {
    VAD_LOGE("ResLoader_Lm::load | read file failed");
    return vad_res_err::kInvParaVal;
  }
  return check_head_bytes(head, n, size);
}

int ResLoader_Vad_Mlp::check_head_bytes(char* head, uint64_t n, uint64_t size) {
  if (n == 0) return 0;  // load_imp answers for an empty section
  const CFG_RES cfg = mgr_ ? mgr_->cfg() : CFG_RES::snapshot();
  // Only the small copy in head is deciphered. load reads the region afresh from the file, so
  // load_imp still gets enciphered bytes.
  if (iDecryptDoProcessV20190001(cfg.model_key(), cfg.model_key_size(), head, n, head) != 0)
    return decrypt_error();
  Res_Header_V2 h;
  return check_section_header(head, n, size, &h);
}

int ResLoader_Vad_Mlp::create_res(Res*& res, const RES_SET& key, const char* url) {
  res = new GeneralResourceLink(key, url);
  return 0;
}

int ResLoader_Vad_Mlp::unload(Res* res) {
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  if (link == nullptr) {
    VAD_LOGE("mlp_reslink should not be NULL");
    return vad_res_err::kInvParaVal;
  }
  // Deleting the link does not free inner, so the model has to go first. After the delete the
  // caller's res pointer must not be used.
  if (model_loader_) {
    model_loader_->unload(link->inner);
  } else {
    vad_free_model(link->inner);
  }
  link->inner = nullptr;
  delete link;
  model_loader_.reset();
  return 0;
}

int ResLoader_Vad_Mlp::load_imp(Res*& res, char* data, uint64_t, uint64_t size, const RES_SET& key,
                                const Res**, int, int, char*) {
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  if (link == nullptr || data == nullptr) {
    VAD_LOGE("mlp_reslink should not be NULL");
    vad_log_error_code("RES_MGR_ERROR_INVALID_PARA_VALUE", vad_res_err::kInvParaVal);
    return vad_res_err::kInvParaVal;
  }
  const CFG_RES cfg = mgr_ ? mgr_->cfg() : CFG_RES::snapshot();
  if (iDecryptDoProcessV20190001(cfg.model_key(), cfg.model_key_size(), data, size, data) != 0)
    return decrypt_error();
  Res_Header_V2 h;
  if (int rc = check_section_header(data, size, size, &h)) return rc;
  const uint64_t H = h.header_len, P = h.payload_size;

  char text[80] = {};
  // With the digest switched off this label stands in for it: type VAD and id 3 give NULLVAD3. At
  // most 4 + 16 + 11 characters are written, which fit the 32 that set_md5 takes, and the zeroed
  // array pads the rest.
  std::snprintf(text, sizeof text, "NULL%.16s%d", key.szResType_, key.nResID);
  if (cfg.wres_param_is_calc_md5) {
    STDMD5::MD5 md5(data + H, P);
    md5.hexdigest(text);
  }
  link->set_md5(text);
  // The expected digest is 32 characters at offset 62 with its terminator at 94. The link already
  // carries the computed value when they differ.
  if (cfg.wres_param_is_calc_md5 && (std::memcmp(data + 62, text, 32) != 0 || data[94] != 0)) {
    VAD_LOGE("load_imp | Md5 match error");
    vad_log_error_code("RES_MGR_ERROR_MD5MATCH_DATA", vad_res_err::kMd5);
    return vad_res_err::kMd5;
  }
  return parse_mlp_res(data, H, P, link);
}

int ResLoader_Vad_Mlp::parse_mlp_res(const char* section, uint64_t H, uint64_t P,
                                     GeneralResourceLink* link) {
  // Eight characters take in the terminator after the seven letters, so a longer name with this
  // beginning does not match.
  if (std::strncmp(section + 44, "velmora", 8) != 0) {
    VAD_LOGE("parse_mlp_res | maker field not recognised");
    return vad_res_err::kMaker;
  }
  const char* payload = section + H;
  // The type name is 32 bytes at offset 16, hence at least 48 bytes.
  if (P < 48) return damaged("no model header");
  const char* type = payload + 16;
  const bool dnn = type_is(type, kDnnTypes[0]) || type_is(type, kDnnTypes[1]);
  const bool fsmn = type_is(type, kFsmnType), lstm = type_is(type, kLstmType);
  // A type that matches none of the names is measured with the V5 layout as well, so its parameter
  // blocks are taken from there before it is refused.
  const uint64_t hlen = dnn ? sizeof(MlpResFileHeaderV3) : sizeof(MlpResFileHeaderV5);
  const uint64_t names_at =
      dnn ? offsetof(MlpResFileHeaderV3, param_names) : offsetof(MlpResFileHeaderV5, param_names);
  const uint64_t values_at =
      dnn ? offsetof(MlpResFileHeaderV3, param_values) : offsetof(MlpResFileHeaderV5, param_values);
  // The embedded parameter blocks are copied whatever the outcome.
  if (P >= hlen) {
    std::memcpy(link->param_names, payload + names_at, sizeof link->param_names);
    std::memcpy(link->param_values, payload + values_at, sizeof link->param_values);
  }
  if (!dnn && !fsmn && !lstm) {
    VAD_LOGE("resLoader_Mlp | load MLP_RES TYPE not supported.");
    vad_log_error_code("RES_MGR_ERROR_RES_TYPE", vad_res_err::kResType);
    return vad_res_err::kResType;
  }
  if (P < hlen) return damaged("model header past the payload");
  const char* values = payload + hlen;
  const uint64_t vsize = P - hlen;
  int rc;
  if (dnn) {
    MlpResFileHeaderV3 hd;
    std::memcpy(&hd, payload, sizeof hd);
    MlpResHeaderParserV3<MlpResFileHeaderV3> parser(hd, values, vsize);
    rc = parser.validate();
    if (rc != 0) return rc;
    MlpDnn_resloader* l = new MlpDnn_resloader;
    // model_loader_ takes ownership at once and keeps it even when load_8bit then fails. The typed
    // pointer l is still needed, as load_8bit is not part of the base class.
    model_loader_.reset(l);
    rc = l->load_8bit(parser, link);
  } else {
    std::unique_ptr<MlpResFileHeaderV5> hd(new MlpResFileHeaderV5);
    std::memcpy(hd.get(), payload, sizeof *hd);
    MlpResHeaderParserV3<MlpResFileHeaderV5> parser(*hd, values, vsize);
    rc = parser.validate();
    if (rc != 0) return rc;
    if (fsmn) {
      MlpFsmn_resloader* l = new MlpFsmn_resloader;
      model_loader_.reset(l);
      rc = l->load_8bit(parser, link);
    } else {
      MlpLstm_resloader* l = new MlpLstm_resloader;
      model_loader_.reset(l);
      rc = l->load_8bit(parser, link);
    }
  }
  return rc;
}

Factroy_ResLoader& Factroy_ResLoader::get_inst() {
  static Factroy_ResLoader inst;
  return inst;
}

ResLoader* Factroy_ResLoader::Create_ResLoader(int id, Res_mgr* mgr) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = creators_.find(id);
  // An unknown id gives null. create runs with the mutex held, so a creator must not call back
  // into the factory.
  return it == creators_.end() ? nullptr : it->second->create(mgr);
}

void Factroy_ResLoader::register_creator(int id, std::unique_ptr<ResLoaderCreater> creator) {
  std::lock_guard<std::mutex> g(mutex_);
  // The first creator for an id stays; a later one is destroyed with its pointer.
  if (creators_.count(id) == 0) creators_[id] = std::move(creator);
}

bool Factroy_ResLoader::has_creator(int id) {
  std::lock_guard<std::mutex> g(mutex_);
  return creators_.count(id) != 0;
}

Res* Factroy_ResLoader::query_shared(const char*) { return nullptr; }

void Register::init() {
  Factroy_ResLoader& f = Factroy_ResLoader::get_inst();
  // The test and the registration lock separately. Two threads may both pass the test, but
  // register_creator tests again, so one creator is kept.
  if (!f.has_creator(0)) {
    f.register_creator(
        0, std::unique_ptr<ResLoaderCreater>(new ConcreateResLoaderCreate<ResLoader_Vad_Mlp>));
  }
}

}  // namespace Kestrum
