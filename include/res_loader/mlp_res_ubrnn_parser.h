// Recurrent acoustic model objects ("MLP_RES_UBRNN" files): unidirectional
// LSTMP layers, a bidirectional LSTMP layer, feed-forward layers and an output
// layer, held with int8 weights (MLPUBRnnMemResFix) or in float
// (MLPUBRnnMemResFloat). Built by the neural model loader, immutable after
// loading and read in place by the network executors.
//
// Every matrix is a padded copy (mlp_res_header_parser.h): column k is output
// unit k, its run holds the unit's weights over the inputs (rows), and each
// run is aligned(rows) elements long.
#pragma once

#include <cstdint>

#include "res_loader/mlp_res_header_parser.h"

// One recurrent layer, or one direction of the bidirectional layer. Gate
// block k (0..3, stored order g, i, f, o) of a matrix starts at element
// k * aligned(rows) * aligned(cols) / 4 of its copy.
template <class W, class B>
struct RnnLayer {
  W* pWx_[4];
  B* pBias_[4];
  W* pWr_[4];
  void* pReserved_;
  B* pPeepI_;
  B* pPeepF_;
  B* pPeepO_;
  W* pWproj_;
  int32_t nCellX_;           // aligned cols of the input weights / 4
  int32_t nDimX_;            // aligned rows of the input weights (layer input)
  int32_t nCellR_;           // aligned cols of the recurrent weights / 4
  int32_t nDimR_;            // aligned rows of the recurrent weights (projected state)
  int32_t nCellB_;           // aligned cols of the bias / 4
  int32_t nDimProj_;         // aligned cols of the projection (its outputs)
  int32_t nDimProjIn_;       // aligned rows of the projection (cells)
  int32_t nDimProjNoAlign_;  // stored cols of the projection (bidirectional records)
};

// One feed-forward layer: nCols_ output units of nRows_ inputs (aligned).
template <class W, class B>
struct DnnLayer {
  W* pW_;
  B* pB_;
  void* pReserved_;
  int16_t nCols_;
  int16_t nRows_;
};

class MLPUBRnnMemResBase {
 public:
  static const int kRnnRecords = 8;
  static const int kDnnRecords = 4;

  MLPUBRnnMemResBase() = default;
  virtual ~MLPUBRnnMemResBase();
  // Fills the object from a validated header; 0 or 15008.
  virtual int parser(const MlpResHeaderParser* parser) = 0;

  float* pMean_ = nullptr;
  float* pVar_ = nullptr;
  float* pPri_ = nullptr;
  int32_t nInputDim_ = 0;
  int32_t nLstmLayers_ = 0;
  int32_t nBwdLayers_ = 0;
  int32_t nDnnLayers_ = 0;
  bool bCtc_ = false;
  int32_t nBlock_ = 0;
  int32_t nBlockOut_ = 0;
  int32_t nOutputDim_ = 0;
  int32_t nMaxDim_ = 0;
  int32_t nLanHeads_ = 0;
  char* pData_ = nullptr;

 private:
  MLPUBRnnMemResBase(const MLPUBRnnMemResBase&) = delete;
  MLPUBRnnMemResBase& operator=(const MLPUBRnnMemResBase&) = delete;
};

class MLPUBRnnMemResFloat : public MLPUBRnnMemResBase {
 public:
  int parser(const MlpResHeaderParser* parser) override;

  RnnLayer<float, float> layers_[kRnnRecords] = {};
  DnnLayer<float, float> dnn_[kDnnRecords] = {};
  DnnLayer<float, float> lanHead_ = {};
};

class MLPUBRnnMemResFix : public MLPUBRnnMemResBase {
 public:
  int parser(const MlpResHeaderParser* parser) override;

  RnnLayer<signed char, float> layers_[kRnnRecords] = {};
  // Per layer record: input, cell output, projection output, input weights,
  // recurrent weights, projection weights. Each is the value int8 128 stands for.
  float fScale_[kRnnRecords][6] = {};
  DnnLayer<signed char, float> dnn_[kDnnRecords] = {};
  float fDnnScale_[kDnnRecords][2] = {};  // data scale, weight scale
  DnnLayer<float, float> lanHead_ = {};
  char* pXlite_ = nullptr;
  int32_t nXliteSize_ = 0;
};
