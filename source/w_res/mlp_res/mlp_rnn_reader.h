// Reading of LSTMP layers, feed-forward layers and scale blocks shared by the
// recurrent and convolutional recurrent model parsers of this module.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "mlp_var_copier.h"
#include "res_loader/mlp_res_ubrnn_parser.h"

namespace mlp_res_internal {

// Block bytes of floor(num / den * S) for a size S, exact in integers.
inline uint64_t scaled_size(uint64_t s, uint64_t num, uint64_t den) { return s * num / den; }

// Sum over the variables (first match by name) of aligned rows x aligned cols.
inline uint64_t aligned_elems(const MlpResHeaderParser* p) {
  uint64_t total = 0;
  for (int i = 0; i < p->var_count(); ++i) {
    int idx = p->find_var(p->header().szVarNames_[i]);
    total += uint64_t(mlp_align_dim(p->get_var_ncols(idx))) *
             uint64_t(mlp_align_dim(p->get_var_nrows(idx)));
  }
  return total;
}

inline bool param_is_true(const MlpResHeaderParser* p, const char* name) {
  const char* v = p->get_param(name);
  return v != nullptr && std::strcmp(v, "true") == 0;
}

inline std::string fmt(const char* f, int a) {
  char buf[80];
  std::snprintf(buf, sizeof(buf), f, a);
  return buf;
}
inline std::string fmt(const char* f, int a, int b) {
  char buf[80];
  std::snprintf(buf, sizeof(buf), f, a, b);
  return buf;
}
inline std::string fmt(const char* f, const char* s) {
  char buf[80];
  std::snprintf(buf, sizeof(buf), f, s);
  return buf;
}

// Reads one LSTMP layer whose variable names start with `base` ("lstmp1_",
// "ublstmp_fwd_") into `layer`. With `bidir` the stored projection width is
// kept too. `max_dim`, when given, is raised to the layer's widest matrix.
template <class W>
void read_rnn_layer(MlpVarCopier* cp, const std::string& base, bool bidir,
                    RnnLayer<W, float>* layer, int32_t* max_dim) {
  std::string nb = base + "bias_", nr = base + "w_gifo_r_", nx = base + "w_gifo_x_",
              np = base + "w_projection_", ni = base + "peephole_i_c_", nf = base + "peephole_f_c_",
              no = base + "peephole_o_c_";
  float* bias = cp->copy<float>(nb.c_str());
  W* wr = cp->copy<W>(nr.c_str());
  W* wx = cp->copy<W>(nx.c_str());
  W* proj = cp->copy<W>(np.c_str());
  layer->pPeepI_ = cp->copy<float>(ni.c_str());
  layer->pPeepF_ = cp->copy<float>(nf.c_str());
  layer->pPeepO_ = cp->copy<float>(no.c_str());
  if (cp->failed()) return;
  int cb, rb, cr, rr, cx, rx, cpj, rpj, ci, ri;
  cp->dims(nb.c_str(), &cb, &rb);
  cp->dims(nr.c_str(), &cr, &rr);
  cp->dims(nx.c_str(), &cx, &rx);
  cp->dims(np.c_str(), &cpj, &rpj);
  cp->dims(ni.c_str(), &ci, &ri);
  for (int k = 0; k < 4; ++k) {
    layer->pWx_[k] = wx + int64_t(k) * (int64_t(cx) * rx / 4);
    layer->pWr_[k] = wr + int64_t(k) * (int64_t(cr) * rr / 4);
    layer->pBias_[k] = bias + int64_t(k) * (int64_t(cb) * rb / 4);
  }
  layer->pWproj_ = proj;
  layer->nCellX_ = cx / 4;
  layer->nDimX_ = rx;
  layer->nCellR_ = cr / 4;
  layer->nDimR_ = rr;
  layer->nCellB_ = cb / 4;
  layer->nDimProj_ = cpj;
  layer->nDimProjIn_ = rpj;
  int stored_proj = cpj;
  if (bidir) {
    int sc, sr;
    cp->stored_dims(np.c_str(), &sc, &sr);
    layer->nDimProjNoAlign_ = sc;
    stored_proj = sc;
  }
  if (max_dim != nullptr) {
    *max_dim = std::max({*max_dim, cb, cx, cr, bidir ? stored_proj : cpj, ci});
  }
}

// Reads a feed-forward layer's weights and bias into `layer`.
template <class W>
void read_dnn_layer(MlpVarCopier* cp, const std::string& wname, const std::string& bname,
                    DnnLayer<W, float>* layer, int32_t* max_dim) {
  layer->pW_ = cp->copy<W>(wname.c_str());
  layer->pB_ = cp->copy<float>(bname.c_str());
  if (cp->failed()) return;
  int c, r;
  cp->dims(wname.c_str(), &c, &r, INT16_MAX);
  layer->nCols_ = int16_t(c);
  layer->nRows_ = int16_t(r);
  if (max_dim != nullptr) *max_dim = std::max(*max_dim, int32_t(c));
}

// Copies "max_d" and "max_w" and fills the scale blocks of `records` layer
// records and the pairs of `ndnn` DNN records, starting at value `shift`.
// `d_out`/`w_out`, when given, receive the copies of "max_d" and "max_w".
inline void read_scales(MlpVarCopier* cp, int shift, int records, int ndnn, float (*layer_scale)[6],
                        float (*dnn_scale)[2], const float** d_out = nullptr,
                        const float** w_out = nullptr) {
  int64_t need = int64_t(shift) + 3 * int64_t(records) + ndnn;
  if (cp->count("max_d") < need || cp->count("max_w") < need) {
    cp->fail("max_d/max_w", "hold fewer scales than the layers need");
    return;
  }
  float* d = cp->copy<float>("max_d");
  float* w = cp->copy<float>("max_w");
  if (cp->failed()) return;
  if (d_out != nullptr) *d_out = d;
  if (w_out != nullptr) *w_out = w;
  d += shift;
  w += shift;
  for (int i = 0; i < records; ++i) {
    float* s = layer_scale[i];
    s[0] = d[3 * i + 1];
    s[1] = d[3 * i + 2];
    s[2] = d[3 * i];
    s[3] = w[3 * i + 1];
    s[4] = w[3 * i + 2];
    s[5] = w[3 * i];
  }
  for (int j = 0; j < ndnn; ++j) {
    dnn_scale[j][0] = d[3 * records + j];
    dnn_scale[j][1] = w[3 * records + j];
  }
}

}  // namespace mlp_res_internal
