// Fuzz target of the resource section header reader. The input is read as a
// section; it is also wrapped as the payload of a well-formed section (which
// must pass) and laid over that section's header (which must not crash).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "res/res_header_v2.h"

namespace {

// Returns 0 when the section reads, checks and its digest matches.
int parse(const std::vector<uint8_t>& bytes) {
  Res_Header_V2 h;
  int ret = Res_Header_V2::read(bytes.data(), bytes.size(), &h);
  if (ret != 0) return ret;
  ret = h.check(bytes.size());
  if (ret != 0) return ret;
  (void)h.is_common();
  (void)h.name_is("WfstRes");
  return h.md5_matches(bytes.data() + h.header_len, h.payload_size) ? 0 : 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> raw(data, data + size);
  parse(raw);

  Res_Header_V2 h;
  h.init("fuzz");
  h.set_payload(size, size, data, size);
  std::vector<uint8_t> section(Res_Header_V2::kSize + size);
  h.write(section.data());
  if (size > 0) memcpy(section.data() + Res_Header_V2::kSize, data, size);
  if (parse(section) != 0) __builtin_trap();  // the writer's own output must read back

  if (size > 0) memcpy(section.data(), data, std::min<size_t>(size, Res_Header_V2::kSize));
  parse(section);
  return 0;
}
