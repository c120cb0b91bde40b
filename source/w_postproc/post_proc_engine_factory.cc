/*
 * Hands out post-processing engines and language additions through one replaceable factory.
 * PostProcEngineFactory reads an atomic pointer that starts at a static built-in factory, and
 * SetPostProcEngineFactory swaps that pointer without taking ownership. The built-in factory looks
 * at the engine class's static loaded flag on each request, so the same bit can give an engine at
 * one time and null at another. Additions depend on the language alone.
 */
#include "post_proc_engine_factory.h"

#include <atomic>

#include "additions/c_post_proc_addition_util_arabic.h"
#include "additions/c_post_proc_addition_util_cantonese.h"
#include "additions/c_post_proc_addition_util_chinese.h"
#include "additions/c_post_proc_addition_util_english.h"
#include "additions/c_post_proc_addition_util_korean.h"
#include "additions/c_post_proc_addition_util_russian.h"
#include "additions/c_post_proc_addition_util_thai.h"
#include "c_post_proc_replace_engine.h"
#include "c_post_proc_smooth_engine.h"
#include "postproc/c_post_proc_num_engine.h"
#include "postproc/c_post_proc_punc_engine.h"

namespace VELM_OXA {

namespace {

// Makes the engines whose resources the resource step has loaded, and the
// addition of every language that has one.
class BuiltInFactory : public IPostProcEngineFactory {
 public:
  // The bit is compared for equality, so a mask with two bits set matches no branch and gives
  // null. The language reaches the punctuation engine only.
  std::unique_ptr<IPostProcEngine> MakeEngine(uint32_t bit, LanguageType language) override {
    if (bit == pp_bit::kNum && CPostProcNumEngine::num_res_add_success)
      return std::make_unique<CPostProcNumEngine>();
    if (bit == pp_bit::kPunc && CPostProcPuncEngine::punc_res_add_success)
      return std::make_unique<CPostProcPuncEngine>(language);
    if (bit == pp_bit::kSmooth && CPostProcSmoothEngine::smooth_res_add_success)
      return std::make_unique<CPostProcSmoothEngine>();
    if (bit == pp_bit::kReplace && CPostProcReplaceEngine::replace_res_add_success)
      return std::make_unique<CPostProcReplaceEngine>();
    return nullptr;
  }
  std::unique_ptr<IPostProcAddition> MakeAddition(LanguageType language) override {
    // Spanish shares the Russian addition, and both English codes share one.
    switch (language) {
      case PP_LANG_CHINESE:
        return std::make_unique<CPostProcAdditionUtilChinese>();
      case PP_LANG_ENGLISH:
      case PP_LANG_ENGLISH2:
        return std::make_unique<CPostProcAdditionUtilEnglish>();
      case PP_LANG_CANTONESE:
        return std::make_unique<CPostProcAdditionUtilCantonese>();
      case PP_LANG_RUSSIAN:
      case PP_LANG_SPANISH:
        return std::make_unique<CPostProcAdditionUtilRussian>();
      case PP_LANG_KOREAN:
        return std::make_unique<CPostProcAdditionUtilKorean>();
      case PP_LANG_ARABIC:
        return std::make_unique<CPostProcAdditionUtilArabic>();
      case PP_LANG_THAI:
        return std::make_unique<CPostProcAdditionUtilThai>();
      default:
        return nullptr;
    }
  }
};

BuiltInFactory g_builtIn;
std::atomic<IPostProcEngineFactory*> g_factory{&g_builtIn};

}  // namespace

IPostProcEngineFactory& PostProcEngineFactory() { return *g_factory.load(); }

void SetPostProcEngineFactory(IPostProcEngineFactory* factory) {
  // The previous factory is not deleted, and a reference handed out earlier still points to it, so
  // its owner must keep it alive until the last such use ends.
  g_factory.store(factory != nullptr ? factory : &g_builtIn);
}

}  // namespace VELM_OXA
