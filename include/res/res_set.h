// The key of a loaded resource (RES_SET) and its order. Every table of the
// resource manager and of the loader factory is ordered by ResSetCmp.
#pragma once

#include <cstdint>
#include <cstring>

// Dialect code handed from a container section to its loader; 255 = none.
typedef uint8_t SV_DIALECT;
const SV_DIALECT kSvDialectNone = 255;

// Capacity of the type name field, terminator included.
const int kResTypeNameSize = 32;

// A plain record copied by value. Two keys name the same resource exactly
// when id and type name are equal; nLoadMode and nSkip take no part.
struct RES_SET {
  uint32_t nLoadMode;                 // carried, never read by the manager
  int32_t nResID;                     // caller's id; automatic ids are below -1000
  char szResType_[kResTypeNameSize];  // NUL-terminated type name
  int32_t nSkip;                      // bytes a file load skips at the start
};

namespace VELM_OXA {

// Fills a key: the type name is cut to 31 characters and zero-padded.
inline RES_SET make_res_set(int32_t id, const char* type, int32_t skip = 0,
                            uint32_t load_mode = 0) {
  RES_SET k;
  std::memset(&k, 0, sizeof k);
  k.nLoadMode = load_mode;
  k.nResID = id;
  if (type != nullptr) std::strncpy(k.szResType_, type, kResTypeNameSize - 1);
  k.nSkip = skip;
  return k;
}

// True when the key's type name is exactly `type`.
inline bool res_type_is(const RES_SET& k, const char* type) {
  return std::strncmp(k.szResType_, type, kResTypeNameSize) == 0;
}

// Order by id (signed), then by type name byte by byte.
struct ResSetCmp {
  bool operator()(const RES_SET& a, const RES_SET& b) const {
    if (a.nResID != b.nResID) return a.nResID < b.nResID;
    return std::strncmp(a.szResType_, b.szResType_, kResTypeNameSize) < 0;
  }
};

inline bool res_set_equal(const RES_SET& a, const RES_SET& b) {
  return a.nResID == b.nResID && std::strncmp(a.szResType_, b.szResType_, kResTypeNameSize) == 0;
}

// Per-key record of a key given through the "res_encrypt_key" parameter.
struct RES_ENCRYPT_INFO {
  bool bEncrypt;   // set when a key was given
  char szKey[32];  // NUL-terminated, at most 31 characters, zero-filled
};

}  // namespace VELM_OXA
