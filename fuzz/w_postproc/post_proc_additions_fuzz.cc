// Confusion-network texts through the addition of every language, two
// sentences in a row with the session's carried state between them.
//
// Input: byte 0 the language (mod 15); byte 1 bit 0 the first sentence
// begins an utterance, bit 1 interface type 0 (else 1), bit 2 simplified to
// traditional, bit 3 read fields; the rest is the text, whose first "\n"
// separates the two sentences.
#include <cstdint>
#include <memory>
#include <string>

#include "log/log_destination.h"
#include "post_proc_engine_factory.h"
#include "postproc/post_proc_cn_net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    LogDestination::SetLogDestination(-1, nullptr);
    return true;
  }();
  (void)quiet;
  if (size < 2) return 0;
  const LanguageType language = static_cast<LanguageType>(data[0] % 15);
  const uint8_t bits = data[1];
  std::unique_ptr<VELM_OXA::IPostProcAddition> addition =
      VELM_OXA::PostProcEngineFactory().MakeAddition(language);
  if (addition == nullptr) return 0;
  ConfigInfo cfg;
  cfg.languagetype = language;
  cfg.interfacetype = (bits & 2) ? 0 : 1;
  cfg.needJianToFan = (bits & 4) ? 1 : 0;
  const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t cut = text.find('\n');
  const std::string sentences[2] = {text.substr(0, cut),
                                    cut == std::string::npos ? "" : text.substr(cut + 1)};
  bool carryFlag = false;
  std::string carryText;
  bool first = (bits & 1) != 0;
  for (int k = 0; k < 2; ++k) {
    cn::CnNet net;
    cn::BuildCnNet(sentences[k].c_str(), language, first, net, (bits & 8) != 0);
    const bool last = k == 1;
    addition->Pre_All_Proc(net, cfg, carryFlag, carryText, last, first);
    addition->Process(net, cfg, language, cfg.interfacetype, carryFlag, carryText, last, first);
    addition->Post_All_Proc(net, cfg, carryFlag, carryText, last, first);
    first = false;
  }
  return 0;
}
