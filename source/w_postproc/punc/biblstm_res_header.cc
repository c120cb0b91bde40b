/*
 * Fills the default Q tables from which the model loader starts before it replaces some weight
 * entries with values chosen from the weights themselves. Tables go by layer index, with entry 0
 * for the input rows; the weight and bias loop starts at layer 1, so their zero entries are not
 * used.
 */
#include "biblstm_res_header.h"

namespace {

// Default tables by layer index; an index past a table takes its last entry.
const uint8_t kQOut[] = {10, 7, 7, 7, 7};
const uint8_t kQWx[] = {0, 10, 7, 7, 7, 7};
const uint8_t kQWr[] = {0, 7, 7, 7, 7, 7};
const uint8_t kQPeep[] = {0, 12, 12, 12, 12, 12};
const uint8_t kQBias[] = {0, 20, 20, 20, 20, 20};

template <size_t N>
uint8_t At(const uint8_t (&table)[N], uint32_t i) {
  return table[i < N ? i : N - 1];
}

}  // namespace

void BibLstmDefaultQ(BibLstmResHeader* header, uint32_t layer_num) {
  // Keeps layer_num + 1 at 31 or below, the last index of a 32-entry table.
  if (layer_num > uint32_t(kBibLstmMaxLayerNum)) layer_num = kBibLstmMaxLayerNum;
  for (int d = 0; d < 2; ++d) {
    BibLstmQSet& q = header->q[d][0];
    for (uint32_t i = 0; i <= layer_num + 1; ++i) q.Q_out[i] = At(kQOut, i);
    for (uint32_t L = 1; L <= layer_num; ++L) {
      q.Q_w_ix[L] = q.Q_w_fx[L] = q.Q_w_ox[L] = q.Q_w_cx[L] = At(kQWx, L);
      q.Q_w_ir[L] = q.Q_w_fr[L] = q.Q_w_or[L] = q.Q_w_cr[L] = At(kQWr, L);
      q.Q_w_ic[L] = q.Q_w_fc[L] = q.Q_w_oc[L] = At(kQPeep, L);
      q.Q_b_i[L] = q.Q_b_f[L] = q.Q_b_o[L] = q.Q_b_c[L] = At(kQBias, L);
      const uint8_t act[4] = {q.Q_b_i[L], q.Q_b_f[L], q.Q_b_o[L], q.Q_b_c[L]};
      uint8_t(*pairs[4])[2] = {q.Q_act_i, q.Q_act_f, q.Q_act_o, q.Q_act_c};
      for (int k = 0; k < 4; ++k) {
        pairs[k][L][0] = act[k];
        pairs[k][L][1] = 11;
      }
      q.Q_act_cell[L][0] = 22;
      q.Q_act_cell[L][1] = 11;
    }
  }
  // The output layer counts as one more layer: with three layers these are entries 4.
  header->q[0][0].Q_w_cls[layer_num + 1] = 5;
  header->q[0][0].Q_b_cls[layer_num + 1] = 20;
}
