// Fuzz target of the voice activity model loader: the input is one plain
// model section (section header, model header, values). The harness reseals
// the section's digest when the header allows, enciphers it under the
// default model key and adds it through the resource manager; a model that
// loads is deleted again.
#include <cstdint>
#include <cstring>
#include <vector>

#include "mlp_writer/mlp_header_cipher.h"
#include "res/res_header_v2.h"
#include "util/md5.h"
#include "vad_cfg_res.h"
#include "vad_module_dir.h"
#include "vad_res_mgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Kestrum::IRes_mgr* mgr = [] {
    Kestrum::vad_set_module_dir("/nonexistent-vad-fuzz-dir");
    return static_cast<Kestrum::IRes_mgr*>(createVADResMgr());
  }();
  std::vector<uint8_t> s(data, data + size);
  if (size >= Res_Header_V2::kSize) {
    uint16_t h;
    uint64_t p;
    std::memcpy(&h, s.data() + 2, 2);
    std::memcpy(&p, s.data() + 96, 8);
    if (h >= Res_Header_V2::kSize && h <= size && p <= size - h) {
      STDMD5::MD5 md5(reinterpret_cast<const char*>(s.data()) + h, p);
      char hex[32];
      md5.hexdigest(hex);
      std::memcpy(s.data() + 62, hex, 32);
    }
  }
  if (!s.empty()) mlp_writer::mlp_encrypt_section(Kestrum::kVadModelKeyDefault, &s);
  Kestrum::RES_SET key;
  std::memset(&key, 0, sizeof key);
  key.nResMode = 1;
  key.nResID = 1;
  std::strcpy(key.szResType_, "MLP_VAD");
  // An exact-size buffer, so reads past the end are caught.
  std::vector<char> bytes(s.begin(), s.end());
  if (mgr->Res_addM(key, bytes.data(), 0, bytes.size(), nullptr, 0, 0, nullptr) == 0)
    mgr->Res_delete(key);
  return 0;
}
