/*
 * Holds the bookkeeping of a model record: its texts are zeroed at construction, and its use count
 * changes under the record's mutex and is put back to zero when released too often.
 */
#include "vad_res.h"

#include <cstring>

#include "vad_log.h"

namespace Kestrum {

Res::Res(const RES_SET& key, const char* u) : res_set(key), refCount(0) {
  std::memset(param_names, 0, sizeof param_names);
  std::memset(param_values, 0, sizeof param_values);
  std::memset(url, 0, sizeof url);
  std::memset(md5, 0, sizeof md5);
  if (u != nullptr) std::strncpy(url, u, sizeof url - 1);
}

Res::~Res() {}

void Res::set_md5(const char* hex) {
  // Reads 32 bytes whatever the text's length, so the caller's buffer must be at least that long.
  std::memcpy(md5, hex, 32);
  md5[32] = 0;
}

int Res::incRefCount() {
  fast_mutex_autolock g(&mutex);
  return ++refCount;
}

int Res::decRefCount() {
  fast_mutex_autolock g(&mutex);
  if (--refCount < 0) {
    VAD_LOGE("DecRefCount | refCount number should not be negative");
    refCount = 0;
  }
  return refCount;
}

int Res::getRefCount() {
  fast_mutex_autolock g(&mutex);
  return refCount;
}

const char* Res::param_name(int i, char* buf16) const {
  buf16[0] = 0;
  // A raw 16-byte field may lack a terminator; the copy stops at 15 bytes and adds one.
  if (i >= 0 && i < kParams) {
    std::memcpy(buf16, param_names[i], kParamLen - 1);
    buf16[kParamLen - 1] = 0;
  }
  return buf16;
}

const char* Res::param_value(int i, char* buf16) const {
  buf16[0] = 0;
  if (i >= 0 && i < kParams) {
    std::memcpy(buf16, param_values[i], kParamLen - 1);
    buf16[kParamLen - 1] = 0;
  }
  return buf16;
}

}  // namespace Kestrum
