// Fuzz target of the punctuation model loader. The first byte picks the kind
// the model is parsed for; the rest is a model file, loaded from memory
// through the same checks and parsing as a file. A model that loads then
// builds feature rows and reads its tags.
#include <cstdint>
#include <string>
#include <vector>

#include "biblstm_mem_res.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kKinds[8] = {BibLstmMemRes::kKindPunc,
                                        BibLstmMemRes::kKindPuncEnglish,
                                        BibLstmMemRes::kKindPuncPd,
                                        BibLstmMemRes::kKindSmooth,
                                        BibLstmMemRes::kKindPara,
                                        BibLstmMemRes::kKindTatata,
                                        "OTHER",
                                        BibLstmMemRes::kKindPunc};
  if (size == 0) return 0;
  const std::string kind = kKinds[data[0] & 7];
  // An exact-size copy, so reads past the end are caught.
  std::vector<uint8_t> bytes(data + 1, data + size);
  BibLstmMemRes model;
  if (model.Restore_mem(bytes.data(), bytes.size(), kind, 0) != 0) return 0;
  const std::vector<std::string> words = {"w0", "<unk>", "w 1", "not there"};
  int16_t* rows = model.MallocWrodFeture_fix(words, {1.0f, -0.5f, 0.25f, 2.0f});
  BibLstmMemRes::FreeWrodFeture(rows);
  float* frows = model.MallocWrodFeture(words, {});
  BibLstmMemRes::FreeWrodFeture(frows);
  for (uint32_t k = 0; k <= model.header.out_dim && k < 64; ++k) (void)model.get_tag_string(k);
  return 0;
}
