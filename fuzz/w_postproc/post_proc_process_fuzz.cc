// Feeds confusion-network texts through a post-processing request for every
// language and output type, with a fake number engine writing replacements
// back (every digit run of the character view and one item placed by the
// input) and a fake punctuation engine inserting slots.
//
// Input: byte 0 the language (mod 15); byte 1 bits 0-1 the output type,
// bit 2 last text, bit 3 run the engines, bit 4 read fields, bit 5 keep all
// attributes, bit 6 a NULL last text after it; bytes 2-3 the placed item's
// begin and length; the rest is the text.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "c_post_proc_app.h"
#include "c_post_proc_session.h"
#include "log/log_destination.h"
#include "w_postproc/fake_pp_engines.h"

namespace {

struct Placed {
  int begin = 0;
  int length = 0;
};
Placed g_placed;

std::vector<cn::CnUpdateItem> Items(const std::string& view) {
  static const char* const kLabels[] = {"NumStr", "NumSeq", "NumStrRus", "Date"};
  std::vector<cn::CnUpdateItem> items;
  for (size_t i = 0; i < view.size();) {
    if (view[i] < '0' || view[i] > '9') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < view.size() && view[j] >= '0' && view[j] <= '9') ++j;
    cn::CnUpdateItem item;
    item.nBegin = static_cast<int>(i);
    item.nEnd = static_cast<int>(j);
    item.szSemantic = kLabels[(i + j) % 4];
    item.szReplace = "#" + std::to_string(j - i);
    items.push_back(item);
    i = j;
  }
  cn::CnUpdateItem placed;
  placed.nBegin = g_placed.begin;
  placed.nEnd = g_placed.begin + g_placed.length;
  placed.szSemantic = "NumSeq";
  placed.szReplace = "\xE4\xB8\x80";
  items.push_back(placed);
  return items;
}

struct Setup {
  fake_pp::Factory factory;
  VELM_OXA::CPostProcApp app;
  Setup() {
    LogDestination::SetLogDestination(-1, nullptr);
    factory.record = false;
    factory.loaded = {4, 8};
    factory.additionLanguages = {0, 1, 7};
    factory.scripts[4].action = fake_pp::PunctuationAction(",");
    factory.scripts[8].action = [](cn::CnNet& net, std::string&) {
      // Zero-filled before each use; only the entries a view wrote are cleared after it.
      static std::vector<int> pos(cn::ONEBEST_BUFFSIZE, 0);
      for (LanguageType language : {PP_LANG_CHINESE, PP_LANG_ENGLISH, PP_LANG_THAI}) {
        std::string view;
        if (cn::TransCnToString(net, language, view, pos.data(), 0) == 0) {
          std::vector<cn::CnUpdateItem> items = Items(view);
          cn::UpdateCnNet(net, items, language, pos.data(), static_cast<int>(view.size()), 0);
        }
        std::fill(pos.begin(), pos.begin() + std::min(view.size(), pos.size()), 0);
      }
    };
    VELM_OXA::SetPostProcEngineFactory(&factory);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size < 4) return 0;
  const int language = data[0] % 15;
  const uint8_t bits = data[1];
  g_placed.begin = data[2];
  g_placed.length = data[3] % 16;
  const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);

  void* handle = nullptr;
  if (setup.app.CreateInst(handle) != 0) return 0;
  auto* s = static_cast<VELM_OXA::CPostProcSession*>(handle);
  s->SetParam("languagetype", std::to_string(language));
  s->SetParam("outputtype", std::to_string(bits & 3));
  s->SetParam("outCmInfo", (bits & 16) ? "true" : "false");
  s->SetParam("pproc_param_reserveAllAttribute", (bits & 32) ? "true" : "false");
  const char* out = nullptr;
  setup.app.Process(handle, text.c_str(), (bits & 4) != 0, &out, (bits & 8) != 0);
  if (bits & 64) setup.app.Process(handle, nullptr, true, &out, (bits & 8) != 0);
  setup.app.DestroyInst(handle);
  return 0;
}
