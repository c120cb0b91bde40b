// Feeds arbitrary word and slot texts through the result assembler's final
// texts: the one-best packing (htk, readable, plain, vad), the grammar
// hypotheses over a lattice made of the words (slot words merged, joined,
// cut to 255 bytes, alternatives from parallel arcs) with their packing,
// and the join and cut of any two texts.
//
// Input: byte 0 the language type (mod 13); byte 1 bit 0 N-best search,
// bit 1 post-processing, bit 2 last block, bit 3 encryption, bits 4-5 the
// slot of words without one; the rest is up to 16 lines "slot<TAB>text"
// (a line without a tab is a text in the default slot). Slots are named by
// the bytes before the tab; their index is the first byte mod 5 (4 reads as
// 1024, an index the merge refuses).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cfg_oxa.h"
#include "dec/dec_result.h"
#include "oxa_flush_imp.h"
#include "oxa_module_api.h"
#include "oxa_res_parser.h"
#include "w_oxa/fake_modules.h"
#include "w_oxa_flush/scripted_dec.h"
#include "wfst/word_syms_res.h"

extern "C" {
VELM_OXA::IRes_mgr* createOxaResMgr(const char*);
}

namespace {

const int kFirstWord = 10;
const size_t kMaxWords = 16;

struct World {
  CFG_OXA cfg;
  oxa_flush_test::ScriptedDec dec;
  WordSymsRes words;
  std::vector<std::string> texts;
  int fea = 1, pp = 4, net = 0;
  VELM_OXA::OxaResParser* parser = nullptr;
  VELM_OXA::OxaFlushImp* flush = nullptr;

  World() {
    VELM_OXA::bind_pp_api();
    VELM_OXA::bind_fea_api();
    VELM_OXA::bind_rescore_api();
    VELM_OXA::bind_fa_api();
    VELM_OXA::GeneralResourceLink* n = fake::add_resource(1, "WFST", &net);
    fake::add_sub(n, "WORDSYMS", &words);
    parser = new VELM_OXA::OxaResParser(createOxaResMgr(""));
    OxaResSet key = OxaResSet();
    key.nResID = 1;
    std::strcpy(key.szResType, "WFST");
    parser->start(&key, 1);
    flush = new VELM_OXA::OxaFlushImp(nullptr, &fea, &dec, nullptr, nullptr, &pp, &cfg, parser);
    dec.params = {{"wdec_param_nFrameSplit", "1"},
                  {"wdec_param_nDimSplitStep", "4"},
                  {"wdec_param_nDialects", "0"},
                  {"wdec_param_state_count", "3"},
                  {"wdec_param_decoderNetType", "fsa"}};
    set_texts({"-", "<s>", "</s>"});
    flush->start(&cfg, 1);
    flush->flush(false);  // binds the word table
  }
  void set_texts(const std::vector<std::string>& t) {
    texts = t;
    words.words.clear();
    for (const std::string& s : texts) words.words.push_back(s.c_str());
    words.wordCount = static_cast<int32_t>(texts.size());
  }
};

template <class R>
void pack(VELM_OXA::OxaFlushImp* flush, R* r, int n) {
  flush->packRecResultInSadBuffer(r, n);
  for (int f = 0; f < VELM_OXA::OxaFlushImp::kFormatCount; ++f) {
    fast_mutex_autolock hold(flush->result_mutex());
    flush->buffer(f)->free_texts();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* w = new World();
  if (size < 2) return 0;
  fake::reset();
  const int language = data[0] % 13;
  const bool nbest = (data[1] & 1) != 0;
  w->cfg.woxa_param_bPostProcOn = (data[1] & 2) != 0;
  w->cfg.woxa_param_enable_encryption = (data[1] & 8) != 0;
  const int defaultSlot = (data[1] >> 4) & 3;
  if (w->flush->start(&w->cfg, language) != 0) return 0;
  std::memcpy(w->flush->szOutputKey, "0123456789abcdef", 17);
  w->flush->bLastBlock = (data[1] & 4) != 0;
  w->dec.params["wdec_param_fsa_nbest"] = nbest ? "1" : "0";

  // Lines: slot names and texts.
  const std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::vector<std::string> slots, texts;
  for (size_t at = 0; at <= input.size() && texts.size() < kMaxWords;) {
    size_t end = input.find('\n', at);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(at, end - at);
    const size_t tab = line.find('\t');
    slots.push_back(tab == std::string::npos ? std::string(1, static_cast<char>('a' + defaultSlot))
                                             : line.substr(0, tab));
    texts.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
    at = end + 1;
  }
  std::vector<std::string> table = {"-", "<s>", "</s>"};
  table.resize(kFirstWord);
  w->dec.wordStrs.clear();
  w->dec.slotIds.clear();
  for (size_t i = 0; i < texts.size(); ++i) {
    table.push_back(texts[i]);
    w->dec.wordStrs[kFirstWord + static_cast<int>(i)] = texts[i];
    const int index = slots[i].empty() ? 0 : static_cast<uint8_t>(slots[i][0]) % 5;
    w->dec.slotIds[slots[i]] = index == 4 ? 1024 : index;
  }
  w->set_texts(table);

  // One-best result of the words, between the sentence marks.
  std::vector<DecWord> words(texts.size() + 2);
  words.front().wordId = 1;
  std::strcpy(words.front().text, "<s>");
  for (size_t i = 0; i < texts.size(); ++i) {
    DecWord& d = words[i + 1];
    d.wordId = kFirstWord + static_cast<int>(i);
    texts[i].copy(d.text, DecWord::kTextSize - 1);
    d.slotName = slots[i].c_str();
  }
  words.back().wordId = 2;
  std::strcpy(words.back().text, "</s>");
  DecResult one;
  one.score = static_cast<int32_t>(size);
  one.wordCount = static_cast<int32_t>(words.size());
  one.words = words.data();
  pack(w->flush, &one, 1);

  // The grammar lattice: the words in a chain, every third with a parallel
  // arc of the next word, so that slots get alternatives (a parallel arc at
  // every word would let each walk run to its 1000-state limit).
  LatticeVelm<int> lat;
  const int n = static_cast<int>(texts.size());
  for (int i = 0; i < n; ++i) {
    const char* slot = slots[static_cast<size_t>(i)].c_str();
    lat.add_arc(i, i + 1, kFirstWord + i, -1.0f - i, -1.0f, -static_cast<float>(i), 0, slot);
    if (i % 3 == 0 && i + 1 < n)
      lat.add_arc(i, i + 1, kFirstWord + i + 1, -2.0f - i, -1.0f, -1.0f - i, 0, slot);
  }
  lat.nEndNode = n;
  lat.add_arc(n, -n, 0, 0.0f, 0.0f, 0.0f, 0, nullptr);
  int count = 0;
  VELM_OXA::DecRltInfo* hyps = nullptr;
  if (w->flush->get_fsa_nbest_rlt(&lat, one.score, count, hyps) == 0) pack(w->flush, hyps, count);

  // Join and cut of neighbouring texts.
  for (size_t i = 0; i + 1 < texts.size(); ++i) {
    std::string joined = texts[i];
    w->flush->join_slot_text(joined, texts[i + 1]);
    if (joined.size() > 255) std::abort();
  }
  return 0;
}
