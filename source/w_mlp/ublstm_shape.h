// The shape of a recurrent acoustic model as the LSTM executors run it, read
// from the model object (fixed-point or float) and checked before anything
// is sized from it: layer counts within the object's records, every pointer
// set, each layer's input the previous layer's output, int8/float matrix rows
// padded to 32 as the product kernels read them, the fully connected stack
// chained from the output ring row to the output layer. A model that fails
// is refused by the executor's start. O(layers).
#pragma once

#include <cstdint>

namespace VELM_OXA {

class UblstmShape {
 public:
  static const int kMaxLayers = 8;  // LSTM layer records of a model object
  static const int kMaxFc = 4;      // fully connected records

  struct Layer {
    int U;   // cells
    int Kx;  // padded input length
    int Kr;  // padded recurrent input length (= P)
    int P;   // padded projection size
    int Kc;  // padded cell count: the projection's row length
  };

  int N = 0;   // unidirectional layers; N is the forward top, N+1 the backward top
  int F = 0;   // fully connected layers, the last is the output layer
  int O = 0;   // output units
  int D = 0;   // normalisation length
  int P0 = 0;  // unpadded projection size of both top layers
  bool head = false;
  int I = 0;  // head input (the last hidden layer's padded output)
  Layer layer[kMaxLayers] = {};
  int fc_in[kMaxFc] = {};   // padded input length
  int fc_out[kMaxFc] = {};  // padded output units

  static int pad32(int n) { return (n + 31) & ~31; }

  // Reads and checks `m` (MLPUBRnnMemResFix or MLPUBRnnMemResFloat); false
  // with a short reason when the executors cannot run it.
  template <class M>
  bool read(const M& m, const char** why);

  // The padded length of one output ring row (forward then backward half).
  int ring_row_len() const { return pad32(2 * P0); }
};

template <class M>
bool UblstmShape::read(const M& m, const char** why) {
  auto fail = [why](const char* w) {
    *why = w;
    return false;
  };
  auto padded = [](int n) { return n > 0 && n % 32 == 0; };
  N = m.nLstmLayers_;
  F = m.nDnnLayers_;
  O = m.nOutputDim_;
  D = m.nInputDim_;
  if (N < 1 || m.nBwdLayers_ != 1 || N + 2 > kMaxLayers)
    return fail("needs 1 to 6 unidirectional layers and one bidirectional layer");
  if (F < 1 || F > kMaxFc) return fail("needs 1 to 4 fully connected layers");
  if (O < 1 || D < 1 || !m.pMean_ || !m.pVar_ || !m.pPri_)
    return fail("normalisation or prior missing");
  for (int l = 0; l < N + 2; ++l) {
    const auto& r = m.layers_[l];
    for (int k = 0; k < 4; ++k)
      if (!r.pWx_[k] || !r.pBias_[k] || !r.pWr_[k]) return fail("a layer matrix is missing");
    if (!r.pPeepI_ || !r.pPeepF_ || !r.pPeepO_ || !r.pWproj_)
      return fail("a layer matrix is missing");
    Layer& d = layer[l];
    d.U = r.nCellX_;
    d.Kx = r.nDimX_;
    d.Kr = r.nDimR_;
    d.P = r.nDimProj_;
    d.Kc = r.nDimProjIn_;
    if (d.U < 1 || d.U > (1 << 20) || r.nCellR_ != d.U || r.nCellB_ != d.U)
      return fail("cell counts of a layer differ");
    if (!padded(d.Kx) || !padded(d.Kr) || !padded(d.P) || d.Kc != pad32(d.U))
      return fail("a layer matrix is not padded to 32");
    if (d.Kr != d.P) return fail("recurrent input is not the layer's projection");
    if (l >= 1 && l <= N + 1 && d.Kx != layer[l == N + 1 ? N - 1 : l - 1].P)
      return fail("a layer's input is not the previous layer's output");
  }
  P0 = m.layers_[N].nDimProjNoAlign_;
  if (P0 < 1 || P0 > layer[N].P || m.layers_[N + 1].nDimProjNoAlign_ != P0 ||
      pad32(P0) != layer[N + 1].P)
    return fail("the bidirectional halves differ in size");
  for (int j = 0; j < F; ++j) {
    const auto& r = m.dnn_[j];
    if (!r.pW_ || !r.pB_) return fail("a fully connected layer is missing");
    fc_in[j] = r.nRows_;
    fc_out[j] = r.nCols_;
    if (!padded(fc_in[j]) || fc_out[j] < 1) return fail("a fully connected layer is not padded");
    if (fc_in[j] != (j == 0 ? ring_row_len() : fc_out[j - 1]))
      return fail("a fully connected layer's input is not the previous output");
  }
  if (fc_out[F - 1] < O) return fail("the output layer is smaller than the prior");
  head = m.nLanHeads_ >= 1;
  if (head) {
    const auto& h = m.lanHead_;
    if (F < 2 || !h.pW_ || !h.pB_ || h.nCols_ < 2 || h.nRows_ != fc_out[F - 2])
      return fail("the language head does not fit the last hidden layer");
    I = h.nRows_;
  }
  return true;
}

}  // namespace VELM_OXA
