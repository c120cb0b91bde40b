// Builders of the two model objects that have no parser class of their own:
// the fixed-point feed-forward model and the wake/intent classifier model.
// Used by their model loaders (mlp_resloader.cc) only.
#pragma once

#include "res_loader/mlp_res_cldnn_parser.h"
#include "res_loader/mlp_res_dnn_parser.h"

// Fills `o` (zero-initialised) from a validated header; 0 or 15008. On
// failure the blocks already set in `o` are left for the caller to free.
int mlp_build_dnn_fix(const MlpResHeaderParser* p, MlpDnnFixMemRes* o);
int mlp_build_intent(const MlpResHeaderParser* p, MlpCldnnIntentMemRes* o);
