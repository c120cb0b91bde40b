// Result codes of the neural model loaders (resource manager base 15000).
#pragma once

#include "util/oxa_errors.h"

// Invalid resource: bad header, missing or mistyped variable, bad sizes.
const int kMlpResErrInvalid = oxa_err::kRes + oxa_err::kResMissing;  // 15008
// Model type name not one of the five the loaders know.
const int kMlpResErrType = oxa_err::kRes + oxa_err::kNotSupported;  // 15006
