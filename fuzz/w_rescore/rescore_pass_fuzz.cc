// Fuzz target of the rescoring pass: bytes become a small decoder lattice
// (cycles, dangling and negative targets, huge target and word ids
// included) that goes through wRescoreBuild and wRescoreGetResult on an
// instance bound to a tiny model made by the LM converter (orders 3 and 4)
// and its word table. Every call must return a code, never crash or hang, and
// a result handed out must hold words of the table.
//
// Input: byte 0 chooses the order (bit 0), nbest (bits 1-2: 1, 2, 3 or 16)
// and cut_nbest_count (bits 3-4: 0, 1, 3, 16); byte 1 the end node (mod 32);
// then records of 5 bytes: source (mod 32), target (mod 32, or 255 a huge id,
// 254 the negated source, a closing arc), word (mod 12: 0 to 9 the table's
// ids with 8 a word the model lacks and 9 the marker, 10 a huge id, 11 a
// negative one), acoustic and graph score (signed byte / 8).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dec/lat_def.h"
#include "log/log_destination.h"
#include "res/general_resource_link.h"
#include "res_loader/lm_res_parser.h"
#include "res_loader/res_loader_lm.h"
#include "res_writer/arpa_reader.h"
#include "res_writer/lm_trie_writer.h"
#include "rescore/w_rescore_api.h"
#include "w_rescore/lm_models.h"
#include "wfst/word_syms_res.h"

namespace {

const size_t kMaxArcs = 64;
const int kNodes = 32;

// A started instance on one converted model and its word table.
struct Bound {
  std::string path;
  VELM_OXA::ResLoader_Lm loader{nullptr};
  VELM_OXA::Res* res = nullptr;
  std::vector<std::string> texts;
  WordSymsRes words;
  void* inst = nullptr;

  ~Bound() {
    if (inst != nullptr) {
      wRescoreStop(inst);
      wRescoreDestroyInst(inst);
    }
    if (res != nullptr) loader.unload(res);
    std::remove(path.c_str());
  }
};

RescoreResSet entry(void* res, const char* type) {
  RescoreResSet e{res, {}};
  std::snprintf(e.szResType, sizeof e.szResType, "%s", type);
  return e;
}

std::unique_ptr<Bound> bind(int order, const char* arpa) {
  std::unique_ptr<Bound> b(new Bound);
  res_writer::ArpaModel model;
  res_writer::LmConversion conv;
  std::string err;
  if (!res_writer::read_arpa(arpa, &model, &err)) return nullptr;
  // Table: <eps>, the model's words, a word the model lacks, the marker.
  b->texts.push_back("<eps>");
  for (const std::string& w : model.vocab)
    if (w != "<unk>") b->texts.push_back(w);
  b->texts.push_back("zz_not_in_the_model");
  b->texts.push_back("#HOTWORD#");
  if (!res_writer::arpa_to_lm(model, &b->texts, &conv, &err)) return nullptr;
  b->path = "/tmp/rescore_pass_fuzz_" + std::to_string(getpid()) + "_" + std::to_string(order);
  if (!res_writer::write_lm_file(b->path, conv.spec)) return nullptr;
  RES_SET key = VELM_OXA::make_res_set(1, "LM");
  b->loader.create_res(b->res, key, b->path.c_str());
  if (b->loader.load(b->res, b->path.c_str(), 0, 1, key, nullptr, 0) != 0) return nullptr;
  b->words.wordCount = static_cast<int32_t>(b->texts.size());
  for (const std::string& t : b->texts) b->words.words.push_back(t.c_str());
  if (wRescoreCreateInst(&b->inst) != 0) return nullptr;
  if (order == 4) wRescoreSetParameter(b->inst, "wrescore_param_use_higher_ngram", "1");
  auto* lm = static_cast<const VELM_OXA::LMResParser*>(
      static_cast<VELM_OXA::GeneralResourceLink*>(b->res)->pInnerRes);
  const RescoreResSet set[] = {entry(const_cast<VELM_OXA::LMResParser*>(lm), "LM"),
                               entry(&b->words, "WORDSYMS")};
  if (wRescoreStart(b->inst, set, 2) != 0) return nullptr;
  return b;
}

Bound* bound(int order) {
  static std::unique_ptr<Bound> three = bind(3, rescore_test::kArpa3);
  static std::unique_ptr<Bound> four = bind(4, rescore_test::kArpa4);
  return order == 4 ? four.get() : three.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (LogDestination::SetLogDestination(-1, nullptr), true);
  (void)quiet;
  if (size < 2) return 0;
  Bound* b = bound((data[0] & 1) != 0 ? 4 : 3);
  if (b == nullptr) __builtin_trap();
  static const char* const kNbest[] = {"1", "2", "3", "16"};
  static const char* const kCut[] = {"0", "1", "3", "16"};
  wRescoreSetParameter(b->inst, "wrescore_param_nbest", kNbest[(data[0] >> 1) & 3]);
  wRescoreSetParameter(b->inst, "wrescore_param_cut_nbest_count", kCut[(data[0] >> 3) & 3]);

  const int32_t table = b->words.wordCount;
  LatticeVelm<int> lat;
  lat.nEndNode = data[1] % kNodes;
  for (size_t i = 2; i + 5 <= size && static_cast<size_t>(lat.nArcNum) < kMaxArcs; i += 5) {
    const int from = data[i] % kNodes;
    int to = data[i + 1] % kNodes;
    if (data[i + 1] == 255) to = 0x7FFFFFF0;
    if (data[i + 1] == 254) to = -from;
    int word = data[i + 2] % 12;
    if (word == 10) word = 0x7FFFFFFF;
    if (word == 11) word = -3;
    if (word == 8) word = table - 2;
    if (word == 9) word = table - 1;
    const float am = static_cast<int8_t>(data[i + 3]) / 8.0f;
    const float lm = static_cast<int8_t>(data[i + 4]) / 8.0f;
    lat.add_arc(from, to, word, am + lm, am, lm, 0, nullptr);
  }
  wRescoreBuild(b->inst, &lat);
  wRecResult* out = nullptr;
  int count = 0;
  wRescoreGetResult(b->inst, &out, &count);
  if (out != nullptr) {
    if (count < 0) __builtin_trap();
    for (int k = 0; k < count; ++k) {
      if (out[k].nWordNum < 0 || (out[k].nWordNum > 0 && out[k].pWords == nullptr))
        __builtin_trap();
      for (int w = 0; w < out[k].nWordNum; ++w) {
        const wRecWord& word = out[k].pWords[w];
        if (word.nWordId < 1 || word.nWordId > table - 2) __builtin_trap();
        if (std::string(word.szWord) != b->texts[static_cast<size_t>(word.nWordId)])
          __builtin_trap();
      }
    }
  }
  wRescoreReset(b->inst);
  return 0;
}
