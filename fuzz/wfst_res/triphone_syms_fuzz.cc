// Fuzz target: triphone symbol tables; the first byte picks the text list
// (odd) or the binary table (even), the rest is the plain section.
#include <cstdint>

#include "wfst/triphone_syms.h"
#include "wfst/triphsyms_chinese_res.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* p = reinterpret_cast<const char*>(data + 1);
  TriphoneSyms text;
  TriphsymsChineseRes bin;
  TriphoneSymsBase* t = (data[0] & 1) ? static_cast<TriphoneSymsBase*>(&text) : &bin;
  t->load_mem_res(p, size - 1);
  for (int l = -1; l < 5; ++l)
    for (int c = -1; c < 5; ++c)
      for (int r = -1; r < 5; ++r) t->get_triphoneID(l, c, r);
  for (int i = -1; i < 5; ++i) t->get_phone(i);
  t->get_phone("sil");
  t->get_triphoneID(600, 1000, 5000);
  return 0;
}
