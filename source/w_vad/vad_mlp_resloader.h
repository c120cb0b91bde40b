// The model loaders of the three voice activity network kinds: each checks
// the variable table of a deciphered model against what its network reads,
// copies the variables into one aligned block and converts the weights to
// the fixed-point forms the executors use (once, here). Made by
// ResLoader_Vad_Mlp for each parse; unload frees the model object.
#pragma once

#include "vad_mlp_header.h"
#include "vad_mlp_models.h"
#include "vad_res.h"

namespace Kestrum {

class Mlp_resloader {
 public:
  virtual ~Mlp_resloader() {}
  // Each kind's load_8bit(parser, link) builds the model object into
  // link->inner (inner_loaded = 1): 0, or 20005 for a missing variable, 20016
  // for values or dimensions the network cannot use.
  // Frees a model object of this loader's kind; null is ignored.
  virtual void unload(void* model) = 0;
};

class MlpDnn_resloader : public Mlp_resloader {
 public:
  // The builder's input slot: 11 frames of 40 features and 8 zeros.
  static constexpr int kInputDim = 448;
  int load_8bit(const MlpResHeaderParserV3<MlpResFileHeaderV3>& parser, GeneralResourceLink* link);
  void unload(void* model) override;
};

class MlpFsmn_resloader : public Mlp_resloader {
 public:
  static constexpr int kInputDim = 120;  // 3 frames of 40 features
  static constexpr int kMaxTaps = 22;    // frames the memory layer keeps
  int load_8bit(const MlpResHeaderParserV3<MlpResFileHeaderV5>& parser, GeneralResourceLink* link);
  void unload(void* model) override;
};

class MlpLstm_resloader : public Mlp_resloader {
 public:
  static constexpr int kInputDim = 160;    // 4 frames of 40 features
  static constexpr int kMaxCells = 2048;   // per gate and for the projection
  static constexpr int kMaxHistory = 480;  // stacked steps x projection size
  int load_8bit(const MlpResHeaderParserV3<MlpResFileHeaderV5>& parser, GeneralResourceLink* link);
  void unload(void* model) override;
};

// Frees the model object whatever its kind; null is ignored.
void vad_free_model(void* model);

}  // namespace Kestrum
