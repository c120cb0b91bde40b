// The vocabulary of resource type names: res_info_table maps each type
// number (WREC_RES_TYPE, equal to its row) to its name. Used by the manager
// to refuse unknown types and by the loader registration.
#pragma once

namespace VELM_OXA {

enum WREC_RES_TYPE {
  WREC_RES_HMM_8K = 0,
  WREC_RES_HMM_6K = 1,
  WREC_RES_HMM_16K = 2,
  WREC_RES_HMM_FB = 3,
  WREC_RES_MLP_VAD = 4,
  WREC_RES_MLP_XN = 5,
  WREC_RES_WFST = 6,
  WREC_RES_LM = 7,
  WREC_RES_LM_PERSONAL = 8,
  WREC_RES_PERSONAL = 9,
  WREC_RES_PERSONALASNY = 10,
  WREC_RES_HMM_8KTele = 11,
  WREC_RES_WFST_GRAM = 12,
  WREC_RES_RLM = 13,
  WREC_RES_RLMHIST = 14,
  WREC_RES_SPEAKERCODE = 15,
  WREC_RES_IFST = 16,
  WREC_RES_APT = 17,
  WREC_RES_IVEC = 18,
  WREC_RES_MLP_QUORIN = 19,
  WREC_RES_WFST_PATCH = 20,
  WREC_RES_WFST_PATCHASNY = 21,
  WREC_RES_AC_DICT = 22,
  WREC_RES_LEXICON_DICT = 23,
  WREC_RES_SERICOMB = 24,
  WREC_RES_SEMANTIC = 25,
  WREC_RES_WORDS_TRIE = 26,
  WREC_RES_WORDSYMS = 27,
  WREC_RES_WORDSYMS_MAIN = 28,
  WREC_RES_WORDSYMS_DIALECT = 29,
  WREC_RES_TRIPHONESYMS = 30,
  WREC_RES_PHONESYMS = 31,
  WREC_RES_STATESYMS = 32,
  WREC_RES_PINYINSYMS = 33,
  WREC_RES_PHONE_DISTANCE = 34,
  WREC_RES_FSA = 35,
  WREC_RES_TRIPHO2STATEID = 36,
  WREC_RES_FSABIN = 37,
  WREC_RES_VOWEL2PINYIN = 38,
  WREC_RES_G2P = 39,
  WREC_RES_MLP_WAKEUP = 40,
};

const int kResTypeCount = 41;

struct RES_INFO {
  WREC_RES_TYPE type;
  const char* name;
};

extern const RES_INFO res_info_table[kResTypeCount];

// The type number of a name of the table, or -1.
int res_type_of(const char* name);

}  // namespace VELM_OXA
