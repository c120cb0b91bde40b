// Feed-forward model objects: the sparse float network of "MLP_DNN_SPARSE"
// files (MlpDnnSparseMemRes, its weights repacked into a column stream for the
// sparse executor) and the fixed-point network of "MLP_VAD" files
// (MlpDnnFixMemRes). Built by the neural model loader, immutable after
// loading. Layer k maps activation set k to k+1: "weights<k><k+1>", "bias<k+1>".
#pragma once

#include <cstdint>

#include "res_loader/mlp_res_header_parser.h"

// Packed layer. For each column (output unit) in order: groups of 8 entries,
// then a terminator entry (code 255, weight 0). Entry i is pW_[i] with code
// pCode_[i]; a code below 255 addresses input base + code, where base is 0 at
// the column's start and grows by the code of each group's last entry.
struct SparseLayer {
  float* pW_;  // packed weights, written over the layer's dense copy
  float* pB_;
  uint8_t* pCode_;  // owned by the record
  int16_t nCols_;   // aligned outputs
  int16_t nRows_;   // aligned inputs
};

struct MlpDnnSparseMemRes {
  static const int kLayers = 16;

  // Fills the object from a validated header; 0 or 15008. On failure the
  // caller releases what was allocated with release().
  int parser(const MlpResHeaderParser* parser);
  void release();

  float* pMean_ = nullptr;
  float* pVar_ = nullptr;
  float* pPri_ = nullptr;
  int32_t nInputDim_ = 0;
  int32_t nOutputDim_ = 0;
  int32_t nLayers_ = 0;
  bool bCtc_ = false;
  SparseLayer layers_[kLayers] = {};
  char* pData_ = nullptr;
};

// Packs one dense layer (cols runs of rows floats) into `weights`/`codes`,
// which have room for `capacity` entries. Returns the number of entries, or
// -1 when they would not fit.
int64_t mlp_pack_sparse_layer(const float* dense, int cols, int rows, float* weights,
                              uint8_t* codes, int64_t capacity);

struct MlpDnnFixMemRes {
  static const int kLayers = 32;

  int32_t nContext_ = 0;
  int32_t nInputDim_ = 0;
  int32_t nInputLen_ = 0;
  int32_t nInputQ_ = 0;
  float* pMean_ = nullptr;
  float* pVar_ = nullptr;
  int32_t nCols_[kLayers] = {};
  int32_t nRows_[kLayers] = {};
  int32_t nLayers_ = 0;
  int32_t nOutputs_ = 0;
  int32_t* pBias_[kLayers] = {};
  uint8_t nShiftIn_[kLayers][2] = {};  // input Q + weight Q, bias Q
  int16_t* pWeight_[kLayers] = {};
  uint8_t nShiftOut_[kLayers][2] = {};  // bias Q, output Q
  char* pData_ = nullptr;
};
