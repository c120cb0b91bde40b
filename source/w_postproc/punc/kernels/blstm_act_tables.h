// Sigmoid and tanh of the punctuation computation in Q30: entry i is the
// function at i/256 - 16. Generated source: tools/punc_act_tables.
#pragma once

#include <cstdint>

namespace VELM_OXA {
namespace punc_kern {

extern const int32_t g_sigmod[8192];
extern const int32_t g_tanh[8193];

}  // namespace punc_kern
}  // namespace VELM_OXA
