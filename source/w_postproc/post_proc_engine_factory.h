// The one place where post-processing sessions get their engines: a session
// asks the factory in use for each engine it lacks. The built-in factory
// makes an engine only while its resource is loaded; tests put a factory of
// fakes in its place.
#pragma once

#include <cstdint>
#include <memory>

#include "additions/i_post_proc_addition.h"
#include "postproc/i_post_proc_engine.h"

namespace VELM_OXA {

class IPostProcEngineFactory {
 public:
  virtual ~IPostProcEngineFactory() = default;
  // The engine of `bit` (pp_bit::kNum, kPunc, kSmooth or kReplace) for
  // `language`, or null when it cannot be made now (its resource is not
  // loaded, or this build has no such engine).
  virtual std::unique_ptr<IPostProcEngine> MakeEngine(uint32_t bit, LanguageType language) = 0;
  // The addition engine of `language`, or null for a language without one.
  virtual std::unique_ptr<IPostProcAddition> MakeAddition(LanguageType language) = 0;
};

// The factory sessions use.
IPostProcEngineFactory& PostProcEngineFactory();
// Puts `factory` (not owned; null: the built-in one) in use for every later
// engine creation. Called while no session is being reset.
void SetPostProcEngineFactory(IPostProcEngineFactory* factory);

}  // namespace VELM_OXA
