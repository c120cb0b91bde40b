// The binary punctuation model's 6000-byte header and its quantisation
// tables, shared by the model loader (BibLstmMemRes), the computation that
// reads the Q values, and the model writer under tools/punc_writer.
//
// All words are little-endian unsigned 32-bit; the structs mirror the file
// byte for byte, so a header is read and written with one memcpy.
#pragma once

#include <cstddef>
#include <cstdint>

// Table sizes of the header.
const int kBibLstmMaxLayers = 32;    // entries of every per-layer table
const int kBibLstmSecKinds = 14;     // section kinds m of sec_off
const int kBibLstmMaxLayerNum = 30;  // layer_num + 1 must index a Q table
const uint32_t kBibLstmHeaderBytes = 6000;

// Section kinds m of sec_off / sec_f / sec_q; the backward direction is m + 1.
enum BibLstmSecKind {
  kSecWx = 0,     // input weights: 4n rows of `in`
  kSecWr = 2,     // recurrent weights: 4n rows of r
  kSecBias = 4,   // 4 blocks of n
  kSecPeepI = 6,  // n
  kSecPeepF = 8,  // n
  kSecPeepO = 10  // n
};

// Q values (fractional bits) of one direction and weight set, by layer; entry
// 0 stands for the input rows. Pair tables hold (input Q, output Q) per layer.
struct BibLstmQSet {
  uint8_t unused[2];
  uint8_t Q_w_cls[kBibLstmMaxLayers];
  uint8_t Q_b_cls[kBibLstmMaxLayers];
  uint8_t Q_w_ix[kBibLstmMaxLayers];
  uint8_t Q_w_ir[kBibLstmMaxLayers];
  uint8_t Q_w_ic[kBibLstmMaxLayers];
  uint8_t Q_w_fx[kBibLstmMaxLayers];
  uint8_t Q_w_fr[kBibLstmMaxLayers];
  uint8_t Q_w_fc[kBibLstmMaxLayers];
  uint8_t Q_w_ox[kBibLstmMaxLayers];
  uint8_t Q_w_or[kBibLstmMaxLayers];
  uint8_t Q_w_oc[kBibLstmMaxLayers];
  uint8_t Q_w_cx[kBibLstmMaxLayers];
  uint8_t Q_w_cr[kBibLstmMaxLayers];
  uint8_t Q_b_i[kBibLstmMaxLayers];
  uint8_t Q_b_f[kBibLstmMaxLayers];
  uint8_t Q_b_o[kBibLstmMaxLayers];
  uint8_t Q_b_c[kBibLstmMaxLayers];
  uint8_t Q_out[kBibLstmMaxLayers];
  uint8_t Q_act_i[kBibLstmMaxLayers][2];
  uint8_t Q_act_f[kBibLstmMaxLayers][2];
  uint8_t Q_act_o[kBibLstmMaxLayers][2];
  uint8_t Q_act_c[kBibLstmMaxLayers][2];
  uint8_t Q_act_cell[kBibLstmMaxLayers][2];
};
static_assert(sizeof(BibLstmQSet) == 898, "BibLstmQSet is 898 bytes in the file");
static_assert(offsetof(BibLstmQSet, Q_out) == 546, "Q_out at byte 546");
static_assert(offsetof(BibLstmQSet, Q_act_cell) == 834, "Q_act_cell at byte 834");

// The model header. Every offset counts in the space of payload_begin: a
// section at offset o lies at payload byte o - payload_begin.
struct BibLstmResHeader {
  uint32_t payload_begin;
  uint32_t payload_end;
  uint32_t unused_2[32];
  uint32_t layer_num;
  uint32_t fea_row_dim;  // elements per word in a feature row
  uint32_t out_dim;      // output classes
  uint32_t frame_div;    // the loader sets it to 1
  uint32_t cell_div;     // the loader sets it to 1
  uint32_t unused_39[2];
  uint32_t frame_add;
  uint32_t unused_42;
  uint32_t fea_norm_off;  // alternative loader only
  uint32_t prior_off;     // alternative loader only
  uint32_t sec_off[kBibLstmSecKinds][kBibLstmMaxLayers];
  uint32_t out_w_off;
  uint32_t out_b_off;
  uint32_t emb_off;
  uint32_t emb_dim;
  uint32_t para_mat1_off;
  uint32_t para_mat0_off;
  uint32_t layer_dim[kBibLstmMaxLayers];  // [0] input width, [L] both directions of layer L
  uint32_t rec_layer[kBibLstmMaxLayers];  // layer whose width / 2 is layer L's recurrent width
  uint32_t word_dict_size;
  uint32_t word_dict_off;
  uint32_t tag_dict_size;
  uint32_t tag_dict_off;
  uint32_t tfidf_dict_size;
  uint32_t tfidf_dict_off;
  uint32_t dict_rec_size;  // bytes per record of all three dictionaries
  uint32_t para_info[32];  // paragraph kind only
  BibLstmQSet q[2][2];     // [direction: 0 forward, 1 backward][set: 0 8-bit, 1 16-bit]
};
static_assert(sizeof(BibLstmResHeader) == kBibLstmHeaderBytes, "the header is 6000 bytes");
static_assert(offsetof(BibLstmResHeader, layer_num) == 136, "layer_num at byte 136");
static_assert(offsetof(BibLstmResHeader, frame_add) == 164, "frame_add at byte 164");
static_assert(offsetof(BibLstmResHeader, sec_off) == 180, "sec_off at byte 180");
static_assert(offsetof(BibLstmResHeader, out_w_off) == 1972, "out_w_off at byte 1972");
static_assert(offsetof(BibLstmResHeader, layer_dim) == 1996, "layer_dim at byte 1996");
static_assert(offsetof(BibLstmResHeader, dict_rec_size) == 2276, "dict_rec_size at byte 2276");
static_assert(offsetof(BibLstmResHeader, para_info) == 2280, "para_info at byte 2280");
static_assert(offsetof(BibLstmResHeader, q) == 2408, "q at byte 2408");

// Fills the 8-bit weight sets of both directions (q[0][0], q[1][0]) with the
// default Q values for a model of `layer_num` layers: Q_out 10, 7, 7, ...;
// input weights 10 at layer 1, else 7; recurrent weights 7; peepholes 12;
// biases 20; activation pairs (bias Q, 11); cell (22, 11); in the forward set
// Q_w_cls 5 and Q_b_cls 20 at entry layer_num + 1. The tables are laid out
// for three layers; deeper layers repeat the last entry. `layer_num` above
// kBibLstmMaxLayerNum is taken as kBibLstmMaxLayerNum. The 16-bit sets are
// not touched.
void BibLstmDefaultQ(BibLstmResHeader* header, uint32_t layer_num);
