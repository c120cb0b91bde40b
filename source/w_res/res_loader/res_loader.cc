// The steps all loaders share: reading a file region, the memory load with
// deciphering and the digest text, and the common record constructor.
#include "res_loader/res_loader.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "log/logging.h"
#include "res/res_decrypt.h"
#include "res/res_errors.h"
#include "res_loader/mlp_resloader.h"
#include "util/md5.h"
#include "util/regular_file.h"

namespace VELM_OXA {

namespace {

bool is_neural_model_type(const RES_SET& key) {
  return res_type_is(key, "MLP_XN") || res_type_is(key, "MLP_VAD") ||
         res_type_is(key, "MLP_WAKEUP");
}

// The key's skipped bytes lie inside a resource of `size` bytes, leaving at
// least one: the file and the memory load check them alike.
bool skip_fits(const RES_SET& key, uint64_t size, const char* op) {
  if (key.nSkip >= 0 && static_cast<uint64_t>(key.nSkip) < size) return true;
  LOG(ERROR) << op << " | nSkip out of range, nSkip = " << key.nSkip << ", nResSize = " << size
             << error_ret(res_err::kInvParaVal);
  return false;
}

}  // namespace

int ResLoader::check_size(uint64_t, RES_SET const&) const { return 0; }

int ResLoader::check_model_head(FILE* f, uint64_t start, uint64_t length, RES_SET const& key) {
  char head[128];
  const size_t want = length < sizeof head ? static_cast<size_t>(length) : sizeof head;
  if (std::fread(head, 1, want, f) != want || fseeko(f, static_cast<off_t>(start), SEEK_SET) != 0) {
    LOG(ERROR) << "load | fread failed, nResSize = " << length << error_ret(res_err::kInvParaVal);
    return res_err::kInvParaVal;
  }
  // The memory load deciphers the whole model: the same key on its first
  // bytes gives them as it would.
  const CFG_OXA_RES* cfg = pResCfg != nullptr ? pResCfg : &CFG_OXA_RES::get_inst();
  if (res_type_is(key, "MLP_XN") && cfg->wres_is_encrypt &&
      iDecryptDoProcessV20190001(cfg->model_key(), cfg->model_key_size(), head, want, head) != 0) {
    LOG(ERROR) << "loadm | Mlp resource decrypt error, please check your resource"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  return mlp_check_section(head, want, length);
}

void ResLoader::create_res(Res*& res, RES_SET const& key, const char* url) {
  res = new GeneralResourceLink(key, url);
}

int ResLoader::load(Res*& res, const char* file, uint64_t offset, uint64_t size, RES_SET const& key,
                    Res const** deps, int nDeps) {
  if (file == nullptr) {
    LOG(ERROR) << "load | "
               << " para file is NULL. "
               << "OxaErr_Res_InvParaVal=" << res_err::kInvParaVal;
    return res_err::kInvParaVal;
  }
  if (size == 0) {
    LOG(ERROR) << "load | "
               << " para nResSize is NULL. "
               << "OxaErr_Res_InvParaVal=" << res_err::kInvParaVal;
    return res_err::kInvParaVal;
  }
  if (!skip_fits(key, size, "load")) return res_err::kInvParaVal;
  const uint64_t start = offset + static_cast<uint64_t>(key.nSkip);
  const uint64_t length = size - static_cast<uint64_t>(key.nSkip);
  FILE* f = sp::fopen_regular(file);
  if (f == nullptr) {
    LOG(ERROR) << "load | open file failed, file_url = " << file << error_ret(res_err::kNotExist);
    return res_err::kNotExist;
  }
  if (start < offset || start > static_cast<uint64_t>(INT64_MAX) ||
      fseeko(f, static_cast<off_t>(start), SEEK_SET) != 0) {
    std::fclose(f);
    LOG(ERROR) << "load | fseek failed, offset = " << offset << error_ret(res_err::kInvParaVal);
    return res_err::kInvParaVal;
  }
  // A region that runs past the end of the file is refused before any
  // buffer of its size is made.
  struct stat st;
  bool fits = fstat(fileno(f), &st) == 0 && st.st_size >= 0 &&
              start <= static_cast<uint64_t>(st.st_size) &&
              length <= static_cast<uint64_t>(st.st_size) - start;
  std::vector<char> buf;
  if (fits) {
    // What can be refused from the size, or from a model's section header,
    // is refused before the region is read.
    int rc = check_size(length, key);
    if (rc == 0 && is_neural_model_type(key)) rc = check_model_head(f, start, length, key);
    if (rc != 0) {
      std::fclose(f);
      return rc;
    }
    try {
      buf.resize(length);
    } catch (const std::bad_alloc&) {
      std::fclose(f);
      LOG(ERROR) << "load | out of memory, nResSize = " << length << error_ret(res_err::kBadRes);
      return res_err::kBadRes;
    }
  }
  if (!fits || std::fread(buf.data(), 1, length, f) != length) {
    std::fclose(f);
    LOG(ERROR) << "load | fread failed, nResSize = " << length << error_ret(res_err::kInvParaVal);
    return res_err::kInvParaVal;
  }
  LOG(INFO) << "load | "
            << "begin to read memory...";
  LOG(INFO) << "load | "
            << "succeed to map file";
  std::fclose(f);
  return loadm_owned(res, buf.data(), length, key, deps, nDeps, 0, nullptr, kSvDialectNone);
}

int ResLoader::loadm(Res*& res, const char* data, uint64_t size, RES_SET const& key,
                     RES_ENCRYPT_INFO const& /*encryption*/, Res const** deps, int nDeps,
                     int payloadOffset, char* md5, SV_DIALECT dialect) {
  // The skipped bytes are passed over as the file load passes over them.
  if (data != nullptr && size > 0) {
    if (!skip_fits(key, size, "loadm")) return res_err::kInvParaVal;
    data += key.nSkip;
    size -= static_cast<uint64_t>(key.nSkip);
    if (payloadOffset < 0 || static_cast<uint64_t>(payloadOffset) > size) {
      LOG(ERROR) << "loadm | payload offset out of range, offset = " << payloadOffset
                 << ", nResSize = " << size << error_ret(res_err::kInvParaVal);
      return res_err::kInvParaVal;
    }
  }
  if (is_neural_model_type(key) && data != nullptr && size > 0) {
    // Neural models are deciphered and unscrambled in place: work on a copy.
    std::vector<char> copy;
    try {
      copy.assign(data, data + size);
    } catch (const std::bad_alloc&) {
      LOG(ERROR) << "loadm | out of memory, size = " << size << error_ret(res_err::kBadRes);
      return res_err::kBadRes;
    }
    return loadm_owned(res, copy.data(), size, key, deps, nDeps, payloadOffset, md5, dialect);
  }
  // Other types only read their bytes; loadm_owned writes only neural models.
  return loadm_owned(res, const_cast<char*>(data), size, key, deps, nDeps, payloadOffset, md5,
                     dialect);
}

int ResLoader::loadm_owned(Res*& res, char* data, uint64_t size, RES_SET const& key,
                           Res const** deps, int nDeps, int payloadOffset, char* md5,
                           SV_DIALECT dialect) {
  const CFG_OXA_RES* cfg = pResCfg != nullptr ? pResCfg : &CFG_OXA_RES::get_inst();
  if (res_type_is(key, "MLP_XN") && cfg->wres_is_encrypt) {
    if (data == nullptr || size == 0) {
      LOG(ERROR) << "loadm | resource is NULL" << error_ret(res_err::kBadRes);
      return res_err::kBadRes;
    }
    int rc = iDecryptDoProcessV20190001(cfg->model_key(), cfg->model_key_size(), data, size, data);
    if (rc != 0) {
      LOG(ERROR) << "loadm | Mlp resource decrypt error, please check your resource"
                 << error_ret(res_err::kBadRes);
      return res_err::kBadRes;
    }
  }
  // The digest text is cut to 32 characters by set_md5.
  char text[64];
  std::memset(text, 0, sizeof text);
  if (CFG_OXA_RES::digest_check() && data != nullptr) {
    STDMD5::MD5 digest(data, size);
    digest.hexdigest(text);
  } else {
    std::snprintf(text, sizeof text, "NULL%.31s%d", key.szResType_, key.nResID);
  }
  if (res != nullptr) res->set_md5(text);
  return load_imp(res, data, size, key, deps, nDeps, payloadOffset, md5, dialect);
}

}  // namespace VELM_OXA
