// Whole-buffer decryption of model resources, exported from libw_oxa: the
// resource loaders decipher "MLP_XN" models with it, the voice activity loader
// its models, each under a key of its own. The same call enciphers.
#pragma once

#include <cstdint>

#include "util/oxa_export.h"

// Default of the model key setting of the [res] section. Never logged.
inline constexpr char kResModelKeyDefault[] = "kqm38tdz51";

// XORs resBytes bytes of inRes into outRes (which may be inRes) with a
// 32-byte working key drawn from `Key` and confusion_code. Returns 0, or the
// first failing check: 1 no key, 2 KeySize outside 8..32, 3 no input,
// 4 resBytes 0, 5 no output.
extern "C" OXA_EXPORT int iDecryptDoProcessV20190001(const void* Key, uint32_t KeySize,
                                                     const void* inRes, uint64_t resBytes,
                                                     void* outRes);
