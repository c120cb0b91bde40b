// Number engine passes over networks of arbitrary word bytes, for every
// language code.
//
// Input: byte 0 the language (mod 15); the rest the words of the inner
// slots, slots separated by "\n", cells of a slot by "\t" (an empty slot
// text is a slot without cells).
#include <cstdint>
#include <string>

#include "post_proc_num_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  num_fuzz::SetUpOnce();
  if (size < 1) return 0;
  const int language = data[0] % 15;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  cn::CnNet net(1, cn::CnSlot(1));
  net[0][0].szWord = "<s>";
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('\n', start);
    if (end == std::string::npos) end = rest.size();
    cn::CnSlot slot;
    for (size_t c = start; c < end;) {
      size_t e = rest.find('\t', c);
      if (e == std::string::npos || e > end) e = end;
      cn::PPSlotCell cell;
      cell.szWord = rest.substr(c, e - c);
      slot.push_back(cell);
      c = e + 1;
    }
    net.push_back(slot);
    start = end + 1;
  }
  net.push_back(cn::CnSlot(1));
  net.back()[0].szWord = "</s>";
  const cn::CnNet before = net;
  VELM_OXA::CPostProcNumEngine engine;
  bool carry = false;
  std::string carryText;
  engine.Process(net, ConfigInfo(), static_cast<LanguageType>(language), 1, carry, carryText, true,
                 true);
  num_fuzz::Check(before, net, language);
  return 0;
}
