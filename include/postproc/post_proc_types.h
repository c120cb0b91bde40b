// Vocabulary of post-processing shared by its framework and by the number and
// punctuation engines: the language and interface codes, the engine bits, the
// session configuration ConfigInfo and the result codes (base 17000).
#pragma once

#include <cstdint>

#include "util/oxa_errors.h"

// Post-processing language. Language 0 carries GBK text, every other UTF-8.
// Codes without a name (3, 4, 9, 12, 13) are valid and select nothing
// language-specific.
enum LanguageType : int32_t {
  PP_LANG_CHINESE = 0,
  PP_LANG_ENGLISH = 1,
  PP_LANG_CANTONESE = 2,
  PP_LANG_RUSSIAN = 5,
  PP_LANG_JAPANESE = 6,
  PP_LANG_KOREAN = 7,
  PP_LANG_SPANISH = 8,
  PP_LANG_ARABIC = 10,
  PP_LANG_THAI = 11,
  PP_LANG_ENGLISH2 = 14,
};

// Interface type handed to every engine; only the English addition reads it.
typedef int32_t InterfaceType;

// Engine bits of ConfigInfo::procSwitch; engines run in ascending bit order.
namespace pp_bit {
const uint32_t kSmooth = 1;
const uint32_t kPunc = 4;
const uint32_t kNum = 8;
const uint32_t kAddition = 16;
const uint32_t kReplace = 32;
const uint32_t kCloseAllMask = 0x7F;  // cleared at once when all processing is closed
}  // namespace pp_bit

// Configuration of one post-processing session, copied by value into every
// engine call. Defaults are those of the process-wide template before the
// first session is created.
struct ConfigInfo {
  uint32_t procSwitch = 0;  // engine bits
  LanguageType languagetype = PP_LANG_CHINESE;
  int32_t outputtype = 0;  // 0 JSON, 1 plain text, other: empty result
  InterfaceType interfacetype = 1;
  uint32_t needJianToFan = 0;       // simplified to traditional (Chinese, Cantonese)
  uint8_t puncCacheModule = 1;      // punctuation keeps recent sentences as context
  uint8_t outCmInfo = 0;            // the network text carries fields after each word
  uint8_t reserveAllAttribute = 0;  // attributes 3 and 8 survive the session's filter
};

// Result codes of post-processing.
namespace pp_err {
const int kSlotNotNull = oxa_err::kPostproc + 3;     // 17003 create given a slot that is not NULL
const int kNotSupported = oxa_err::kPostproc + 6;    // 17006 part of the module not built
const int kFileOpen = oxa_err::kPostproc + 9;        // 17009 a resource file that does not open
const int kTextTooLong = oxa_err::kPostproc + 10;    // 17010 10240 characters or more
const int kAllFailed = oxa_err::kPostproc + 11;      // 17011 every engine that ran failed
const int kInvHandle = oxa_err::kPostproc + 12;      // 17012 OxaErr_Postproc_InvHandle
const int kInvPara = oxa_err::kPostproc + 13;        // 17013 OxaErr_Postproc_InvPara
const int kInvParaVal = oxa_err::kPostproc + 14;     // 17014 OxaErr_Postproc_InvParaVal
const int kBadGlobalPara = oxa_err::kPostproc + 17;  // 17017 unknown global key, bad label list
const int kTagging = oxa_err::kPostproc + 18;        // 17018 punctuation tagging failed
const int kAlreadyLoaded = oxa_err::kPostproc + 19;  // 17019 resource type already loaded
// The punctuation model instance's answer to a prior list that is not five
// values, outside this base.
const int kPuncPriors = 10005;
}  // namespace pp_err
