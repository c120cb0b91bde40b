// Partial result texts: a 20-word hypothesis joined, converted and encrypted
// and stored in the pgs buffer, as the decoding drive asks for one every 10
// frames (100 ms of audio). Goal: under 20 us on the host. The final pass:
// see flush_bench below.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cfg_oxa.h"
#include "dec/dec_result.h"
#include "oxa_flush_imp.h"
#include "oxa_module_api.h"
#include "oxa_res_parser.h"
#include "util/text_encoding.h"
#include "w_oxa/fake_modules.h"
#include "w_oxa_flush/scripted_dec.h"
#include "wfst/word_syms_res.h"

extern "C" {
VELM_OXA::IRes_mgr* createOxaResMgr(const char*);
void destroyOxaResMgr(VELM_OXA::IRes_mgr*);
}

namespace {

// language 0 (GBK words) or 1 (UTF-8 words); conversion to the other
// encoding; encryption on or off.
void BM_PartialText(benchmark::State& state) {
  const int language = static_cast<int>(state.range(0));
  const bool encrypt = state.range(1) != 0;
  VELM_OXA::bind_fea_api();
  CFG_OXA cfg;
  cfg.woxa_param_character_encoding = language == 0 ? "utf-8" : "gbk";
  cfg.woxa_param_enable_encryption = encrypt;
  int fea = 1;
  VELM_OXA::OxaFlushImp flush(nullptr, &fea, nullptr, nullptr, nullptr, nullptr, &cfg, nullptr);
  if (flush.start(&cfg, language) != 0) {
    state.SkipWithError("start failed");
    return;
  }
  std::snprintf(flush.szOutputKey, sizeof flush.szOutputKey, "0123456789abcdef");
  // <s>, 20 words of two characters, </s>.
  const char* const syllables[] = {"语音", "识别", "打开", "空调", "温度", "调到", "二十"};
  std::vector<DecWord> words(22);
  words[0].wordId = 1;
  std::snprintf(words[0].text, sizeof words[0].text, "<s>");
  for (int i = 1; i <= 20; ++i) {
    words[i].wordId = 100 + i;
    const std::string w = syllables[i % 7];
    const std::string text = language == 0 ? utf8gbk(w.c_str()) : w;
    std::snprintf(words[i].text, sizeof words[i].text, "%s", text.c_str());
  }
  words[21].wordId = 2;
  std::snprintf(words[21].text, sizeof words[21].text, "</s>");
  DecResult result;
  result.wordCount = 22;
  result.words = words.data();
  for (auto _ : state) {
    flush.nLastPgsLen = 0;
    if (flush.processPGSRslt(result) != 0) state.SkipWithError("partial failed");
    fast_mutex_autolock hold(flush.result_mutex());
    flush.buffer(VELM_OXA::OxaFlushImp::kPgs)->free_texts();
  }
  flush.stop();
}
BENCHMARK(BM_PartialText)
    ->ArgNames({"lang", "encrypt"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0});

}  // namespace

// Final pass latency, from the last block to the texts in the buffers,
// with a scripted decoder (its own search, result and lattice generation
// are the decoder's benchmarks): a one-best result of 15 words with its
// lattice handed out (a "wfst" decoder without a language model stores the
// one-best), and a grammar N-best (five sentences) on a lattice with a
// 5,000-word slot followed by a second slot, post-processing faked. Goals:
// at most 5 ms one-best and 10 ms N-best on the host.
namespace flush_bench {

struct Setup {
  CFG_OXA cfg;
  oxa_flush_test::ScriptedDec dec;
  WordSymsRes words;
  std::vector<std::string> texts;
  LatticeVelm<int> lattice;
  int fea = 1, pp = 4, net = 0;
  VELM_OXA::IRes_mgr* mgr = nullptr;
  std::unique_ptr<VELM_OXA::OxaResParser> parser;
  std::unique_ptr<VELM_OXA::OxaFlushImp> flush;

  explicit Setup(bool grammar) {
    VELM_OXA::bind_fea_api();
    VELM_OXA::bind_pp_api();
    VELM_OXA::bind_rescore_api();
    VELM_OXA::bind_fa_api();
    fake::clear_resources();
    texts = {"-", "<s>", "</s>"};
    for (int i = 3; i < 5010; ++i) texts.push_back("word" + std::to_string(i));
    for (const std::string& t : texts) words.words.push_back(t.c_str());
    words.wordCount = static_cast<int32_t>(texts.size());
    VELM_OXA::GeneralResourceLink* n = fake::add_resource(1, "WFST", &net);
    fake::add_sub(n, "WORDSYMS", &words);
    mgr = createOxaResMgr("");
    parser.reset(new VELM_OXA::OxaResParser(mgr));
    OxaResSet key = OxaResSet();
    key.nResID = 1;
    std::strcpy(key.szResType, "WFST");
    parser->start(&key, 1);
    cfg.woxa_param_result_separator = " ";
    cfg.woxa_param_bPostProcOn = true;
    flush.reset(
        new VELM_OXA::OxaFlushImp(nullptr, &fea, &dec, nullptr, nullptr, &pp, &cfg, parser.get()));
    dec.params = {
        {"wdec_param_nFrameSplit", "1"}, {"wdec_param_nDimSplitStep", "4"},
        {"wdec_param_nDialects", "0"},   {"wdec_param_state_count", "3"},
        {"wdec_param_fsa_nbest", "1"},   {"wdec_param_decoderNetType", grammar ? "fsa" : "wfst"}};
    std::vector<std::pair<int, std::string>> result = {{1, "<s>"}};
    for (int i = 0; i < 15; ++i) result.push_back({3 + i, texts[3 + i]});
    result.push_back({2, "</s>"});
    dec.set_words(result);
    dec.score = 1000;
    for (int i = 3; i < 5010; ++i) dec.wordStrs[i] = texts[static_cast<size_t>(i)];
    dec.slotIds = {{"name", 0}, {"action", 1}};
    if (grammar) {
      // 5,000 names, then two actions.
      for (int i = 0; i < 5000; ++i)
        lattice.add_arc(0, 1, 3 + i, -1.0f - 0.001f * i, -1.0f - 0.001f * i, 0.0f, 0, "name");
      lattice.add_arc(1, 2, 5003, -1.0f, -1.0f, 0.0f, 0, "action");
      lattice.add_arc(1, 2, 5004, -1.5f, -1.5f, 0.0f, 0, "action");
      lattice.nEndNode = 2;
      lattice.add_arc(2, -2, 0, 0.0f, 0.0f, 0.0f, 0, nullptr);
    } else {
      // A chain of the 15 words with three alternatives each.
      for (int i = 0; i < 15; ++i)
        for (int k = 0; k < 4; ++k)
          lattice.add_arc(i, i + 1, 3 + i + k, -1.0f - k, -1.0f, -0.1f * k, 0, nullptr);
      lattice.nEndNode = 15;
      lattice.add_arc(15, -15, 0, 0.0f, 0.0f, 0.0f, 0, nullptr);
    }
    dec.lattice = &lattice;
    flush->start(&cfg, 1);
  }
  ~Setup() {
    flush.reset();
    parser->stop();
    parser.reset();
    destroyOxaResMgr(mgr);
    fake::clear_resources();
  }
};

void BM_FinalPass(benchmark::State& state) {
  const bool grammar = state.range(0) != 0;
  Setup s(grammar);
  for (auto _ : state) {
    fake::reset();
    if (s.flush->flush(false) != 0) state.SkipWithError("flush failed");
    state.PauseTiming();
    for (int f = 0; f < VELM_OXA::OxaFlushImp::kFormatCount; ++f) {
      fast_mutex_autolock hold(s.flush->result_mutex());
      s.flush->buffer(f)->free_texts();
    }
    state.ResumeTiming();
  }
  state.SetLabel(grammar ? "grammar N-best, 5,000-word slot" : "one-best, 15 words");
}
BENCHMARK(BM_FinalPass)->ArgName("grammar")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace flush_bench
