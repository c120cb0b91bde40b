// Cost of Arabic and Thai number normalisation: one whole Process of the
// number engine with the built-in parser and the language's fixture grammar
// over a 20-word sentence with number expressions, and over a 20-word Arabic
// sentence without number words, which the Arabic filter rule (every cardinal,
// ordinal and filter-list word looked for) turns away before the matcher.
// "p95_us" is the 95th percentile of single calls.
//
// Goals on one x86_64 core, Release: within the number engine's budget, a
// sentence with numbers within 0.5 ms, one without within 20 us.
#include <benchmark/benchmark.h>

#include <string>

#include "num_bench_sentence.h"
#include "postproc/c_post_proc_num_engine.h"
#include "w_postproc/scripted_num_parser.h"

namespace {

// One grammar is loaded at a time: each benchmark loads its own when the
// previous one had the other.
void LoadGrammar(LanguageType language) {
  if (language == PP_LANG_ARABIC)
    num_bench::LoadFixtureGrammar("arabic.txt", {"NumStrArabic", "TimeArabic", "NumOrdArabic"},
                                  OXA_SOURCE_DIR);
  else
    num_bench::LoadFixtureGrammar("thai.txt", {"NumStrThai", "NumStrThai_t", "NumSymbolThai"},
                                  OXA_SOURCE_DIR);
}

const char kArabic[] =
    "اشتريت أمس ثلاثة آلاف وخمسمائة كتاب من المكتبة الكبيرة في المدينة ونلتقي غدا الساعة "
    "الخامسة والنصف في المكتب";
const char kArabicNoNumber[] =
    "مرحبا يا صديقي كيف حالك اليوم أتمنى أن تكون بخير وأن يكون يومك جميلا ونلتقي قريبا في "
    "المكتب مع الزملاء";
const char kThai[] =
    "วันนี้ ฉัน ซื้อ หนังสือ หนึ่ง ร้อย ห้า เล่ม จาก ร้าน ที่ บ้าน เลขที่ ๓ ร้อย ใกล้ ตลาด ใน เมือง "
    "ครับ";

void BM_ArabicSentence20(benchmark::State& state) {
  LoadGrammar(PP_LANG_ARABIC);
  num_bench::RunSentence(state, state.range(0) == 0 ? kArabic : kArabicNoNumber, PP_LANG_ARABIC);
}
BENCHMARK(BM_ArabicSentence20)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ThaiSentence20(benchmark::State& state) {
  LoadGrammar(PP_LANG_THAI);
  num_bench::RunSentence(state, kThai, PP_LANG_THAI);
}
BENCHMARK(BM_ThaiSentence20)->Unit(benchmark::kMicrosecond);

}  // namespace
