// The traditional/simplified list reader on a random file, then both
// conversions of fixed networks in GBK and in UTF-8, and of a network made
// of the list's own items.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "additions/fan2_jian.h"
#include "log/log_destination.h"
#include "util/text_encoding.h"
#include "w_postproc/fake_pp_engines.h"

namespace {

// 国國发發门門, ASCII, a lone last lead byte, bytes 0x80 and 0xFF.
const std::vector<std::string> kGbk = {
    "<s>", "\xB9\xFA\x87\xF8", "\xB7\xA2\xB0\x6C\xC3\xC5\xE9\x54", "ab\x80", "\xFF\xB9", "\xB9",
    "</s>"};
// The same characters in UTF-8, an emoji, a cut-off sequence, an overlong form.
const std::vector<std::string> kUtf8 = {"<s>",
                                        "\xE5\x9B\xBD\xE5\x9C\x8B",
                                        "\xE5\x8F\x91\xE7\x99\xBC\xE9\x97\xA8\xE9\x96\x80",
                                        "x\xF0\x9F\x98\x80y\xE5\x9C",
                                        "\xC0\xAF\xFF\xC3\xA9",
                                        "</s>"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int fd = [] {
    LogDestination::SetLogDestination(-1, nullptr);
    return memfd_create("fan2jian", 0);
  }();
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) < 0) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  VELM_OXA::Fan2Jian list;
  if (list.init(path.c_str()) != 0) return 0;

  std::vector<std::string> items{"<s>"};
  items.insert(items.end(), list.items().begin(), list.items().end());
  items.push_back("</s>");
  const std::vector<std::string>& own = items;
  for (bool toSimplified : {true, false}) {
    for (const std::vector<std::string>* words : {&kGbk, &own}) {
      cn::CnNet net = fake_pp::MakeNet(*words);
      list.ConvertNet(net, toSimplified, PP_LANG_CHINESE);
    }
    for (const std::vector<std::string>* words : {&kUtf8, &own}) {
      cn::CnNet net = fake_pp::MakeNet(*words);
      list.ConvertNet(net, toSimplified, PP_LANG_CANTONESE);
    }
  }
  return 0;
}
