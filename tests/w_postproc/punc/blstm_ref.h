// A plain reference of the fixed-point BiLSTM computation for the instance
// tests, written independently of the instance: scalar loops, 64-bit sums
// taken modulo 2^32, row sums recomputed from the int8 weights, aligned
// additions in long double. Ordinary models only (every layer its own
// recurrent source).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "biblstm_mem_res.h"
#include "kernels/blstm_act_tables.h"

namespace blstm_ref {

// Recomputes a bidirectional LSTM in plain integer arithmetic and turns its outputs into class
// scores. Logits goes layer by layer and direction by direction, leaving unsigned bytes in rows
// and a zero point per frame and direction in zp, from which the next layer restores signed
// values. The helpers fix where sums wrap, saturate or lose their fraction, so their order decides
// the exact result. Softmax takes the integers Logits returns.
inline int32_t Clamp(long double v) {
  return v > 2147483647.0L ? INT32_MAX : v < -2147483648.0L ? INT32_MIN : int32_t(v);
}
// Moves v from `from` to `to` fractional bits and adds w, already in `to` bits. The fraction is
// cut after the addition: v = 5, from 3 to 1, w = -2 gives 1.25 - 2 = -0.75 and so 0, where
// cutting first would give -1.
inline int32_t Align(int32_t v, int from, int to, int32_t w) {
  return Clamp(std::trunc(std::ldexp((long double)v, to - from) + (long double)w));
}
inline int32_t Mod32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// Index 4096 stands for zero and 256 entries for one unit: a = 12 and v = 4096 (1.0) give (4096 +
// 65536) >> 4 = 4352. Past either end the result is the limit of the curve in o fractional bits; a
// must be at least 8.
inline int16_t Act(const int32_t* table, bool tanh, int32_t v, int a, int o) {
  const int32_t idx = int32_t(uint32_t(v) + uint32_t(uint64_t(1) << (a + 4))) >> (a - 8);
  if (idx > 8191) return int16_t(1 << o);
  if (idx <= 0) return tanh ? int16_t(-(1 << o)) : 0;
  return int16_t(table[idx] >> (30 - o));
}

// Row sums of an int8 row: first half, second half.
inline void Sums(const int8_t* row, int cols, int64_t* s0, int64_t* s1) {
  *s0 = *s1 = 0;
  for (int j = 0; j < cols; ++j) (j < cols / 2 ? *s0 : *s1) += row[j];
}

// T rows of K output integers, as the softmax reads them.
inline std::vector<int32_t> Logits(const BibLstmMemRes& m, const int16_t* feat, int T) {
  using VELM_OXA::punc_kern::g_sigmod;
  using VELM_OXA::punc_kern::g_tanh;
  const BibLstmResHeader& h = m.header;
  const int L = int(h.layer_num), K = int(h.out_dim);
  std::vector<std::vector<uint8_t>> rows(L + 1);
  std::vector<std::vector<int>> zp(L + 1, std::vector<int>(2 * T));  // [t*2 + d]
  for (int k = 1; k <= L; ++k) {
    const int W = int(h.layer_dim[k]), Win = int(h.layer_dim[k - 1]), H = W / 2;
    rows[k].assign(size_t(T) * W, 0);
    for (int d = 0; d < 2; ++d) {
      const BibLstmQSet& q = h.q[d][0];
      std::vector<uint8_t> hprev(H, 0);
      std::vector<int16_t> cprev(H, 0);
      int zprev = 0;
      // The order c, i, f, o is also that of the four blocks of H rows in G, which r / H selects
      // below.
      const int qx[4] = {q.Q_w_cx[k], q.Q_w_ix[k], q.Q_w_fx[k], q.Q_w_ox[k]};
      const int qr[4] = {q.Q_w_cr[k], q.Q_w_ir[k], q.Q_w_fr[k], q.Q_w_or[k]};
      const int qb[4] = {q.Q_b_c[k], q.Q_b_i[k], q.Q_b_f[k], q.Q_b_o[k]};
      const int32_t* bias = m.q_section<int32_t>(kSecBias + d, k);
      const int8_t* wr = m.q_section<int8_t>(kSecWr + d, k);
      const int16_t* p[3] = {m.q_section<int16_t>(kSecPeepI + d, k),
                             m.q_section<int16_t>(kSecPeepF + d, k),
                             m.q_section<int16_t>(kSecPeepO + d, k)};
      for (int s = 0; s < T; ++s) {
        // The second direction walks back in time but stores at its own t, so rows stay in time
        // order.
        const int t = d == 0 ? s : T - 1 - s;
        std::vector<int32_t> G(4 * H);
        for (int r = 0; r < 4 * H; ++r) {
          int64_t sum = 0;
          if (k == 1) {
            const int16_t* w = m.q_section<int16_t>(kSecWx + d, 1) + size_t(r) * Win;
            for (int j = 0; j < Win; ++j) sum += int64_t(w[j]) * feat[size_t(t) * Win + j];
            G[r] = Mod32(sum);
          } else {
            const int8_t* w = m.q_section<int8_t>(kSecWx + d, k) + size_t(r) * Win;
            for (int j = 0; j < Win; ++j) sum += int64_t(w[j]) * rows[k - 1][size_t(t) * Win + j];
            int64_t s0, s1;
            Sums(w, Win, &s0, &s1);
            // The bytes hold value minus zero point, so weight sum times zero point is added back:
            // weights 2, 3 on values -4, 6 are stored as 0, 10, and 30 + 5 * -4 = 10 is the true
            // sum. Each half has its own zero point, and each addition saturates by itself.
            G[r] = Clamp((long double)Mod32(sum) + s0 * zp[k - 1][2 * t]);
            G[r] = Clamp((long double)G[r] + s1 * zp[k - 1][2 * t + 1]);
          }
          const int X = r / H;
          G[r] = Align(G[r], q.Q_out[k - 1] + qx[X], qb[X], bias[r]);
          int64_t rs = 0, s0, s1;
          for (int j = 0; j < H; ++j) rs += int64_t(wr[size_t(r) * H + j]) * hprev[j];
          Sums(wr + size_t(r) * H, H, &s0, &s1);
          const int32_t rc = Clamp((long double)Mod32(rs) + (s0 + s1) * zprev);
          G[r] = Align(rc, q.Q_out[k] + qr[X], qb[X], G[r]);
        }
        const int ac = q.Q_act_cell[k][0], qc = q.Q_act_cell[k][1];
        const int qg = q.Q_act_c[k][1], qi = q.Q_act_i[k][1], qf = q.Q_act_f[k][1];
        const int qo = q.Q_act_o[k][1];
        std::vector<int32_t> hv(H);
        for (int j = 0; j < H; ++j) {
          // The i and f gates read the cell of the previous step and the o gate reads the new one,
          // so cprev[j] may only be replaced between them.
          const int32_t gi = Align(cprev[j] * p[0][j], qc + q.Q_w_ic[k], qb[1], G[H + j]);
          const int32_t gf = Align(cprev[j] * p[1][j], qc + q.Q_w_fc[k], qb[2], G[2 * H + j]);
          const int16_t i = Act(g_sigmod, false, gi, q.Q_act_i[k][0], qi);
          const int16_t f = Act(g_sigmod, false, gf, q.Q_act_f[k][0], qf);
          const int16_t g = Act(g_tanh, true, G[j], q.Q_act_c[k][0], qg);
          const int32_t c = Align(f * cprev[j], qf + qc, qg + qi, g * i);
          const int16_t tau = Act(g_tanh, true, c, ac, qc);
          const int64_t c16 =
              qc < ac ? int64_t(c >> (ac - qc)) : int64_t(int32_t(uint32_t(c) << (qc - ac)));
          // Narrowing saturates: c = 70000 with ac = 12 and qc = 11 becomes 35000, then 32767. tau
          // was taken from the wide c before this.
          cprev[j] = int16_t(c16 > 32767 ? 32767 : c16 < -32768 ? -32768 : c16);
          const int32_t go = Align(cprev[j] * p[2][j], qc + q.Q_w_oc[k], qb[3], G[3 * H + j]);
          const int16_t o = Act(g_sigmod, false, go, q.Q_act_o[k][0], qo);
          hv[j] = int32_t(tau) * o;
        }
        const int sh = qc + qo - q.Q_out[k];
        // Starting at 0 keeps the zero point from being positive, so v - zmin fits a byte: -20, 5,
        // 100 become 0, 25, 120.
        int zmin = 0;
        std::vector<int> v(H);
        for (int j = 0; j < H; ++j) {
          const int32_t x = hv[j] >> sh;
          v[j] = x > 127 ? 127 : x < -128 ? -128 : int(x);
          zmin = std::min(zmin, v[j]);
        }
        for (int j = 0; j < H; ++j) {
          hprev[j] = uint8_t(v[j] - zmin);
          rows[k][size_t(t) * W + (d == 0 ? 0 : W - W / 2) + j] = hprev[j];
        }
        zprev = zmin;
        zp[k][2 * t + d] = zmin;
      }
    }
  }
  const BibLstmQSet& q = h.q[0][0];
  const int WL = int(h.layer_dim[L]);
  const int e = q.Q_b_cls[L + 1] - (q.Q_w_cls[L + 1] + q.Q_out[L]);
  std::vector<int32_t> out(size_t(T) * K);
  for (int t = 0; t < T; ++t) {
    for (int c = 0; c < K; ++c) {
      const int8_t* w = m.out_w_q + size_t(c) * WL;
      int64_t sum = 0, s0, s1;
      for (int j = 0; j < WL; ++j) sum += int64_t(w[j]) * rows[L][size_t(t) * WL + j];
      Sums(w, WL, &s0, &s1);
      int32_t v = Clamp((long double)Mod32(sum) + s0 * zp[L][2 * t]);
      v = Clamp((long double)v + s1 * zp[L][2 * t + 1]);
      const int32_t wrapped = Mod32(int64_t(m.out_b_q[c]) + int64_t(v) * (int64_t(1) << e));
      // A float keeps 24 significant bits, so 16777217 turns into 16777216, and values near
      // INT32_MAX round up to 2^31, which no int32_t holds.
      const float fl = float(wrapped);
      out[size_t(t) * K + c] = fl >= 2147483648.0f ? INT32_MAX : int32_t(fl);
    }
  }
  return out;
}

// Class values of the logits (prior rate `rate`, five priors).
inline std::vector<float> Softmax(const std::vector<int32_t>& logits, int T, int K, int q_b_cls,
                                  float rate, const float* prior) {
  std::vector<float> out(logits.size());
  const float scale = float(std::ldexp(1.0, -q_b_cls));
  for (int t = 0; t < T; ++t) {
    std::vector<float> x(K), e(K);
    float M = -1e10f, sum = 0.0f;
    for (int c = 0; c < K; ++c) {
      x[c] = float(double(logits[size_t(t) * K + c]) * double(scale));
      M = std::max(M, x[c]);
    }
    for (int c = 0; c < K; ++c) {
      e[c] = std::exp(x[c] - M);
      sum += e[c];
    }
    const float r = 1.0f / sum;
    for (int c = 0; c < K; ++c) {
      float v = e[c] * r;
      // With four frames or fewer only the last is scored, and the earlier ones have class 0 set
      // to 1. Longer inputs give log(p) - rate * log(prior) in each frame, or plain p when rate is
      // 0.
      if (rate != 0.0f && (T > 4 || t == T - 1)) {
        v = float(double(std::log(e[c] * r)) - double(rate) * double(std::log(prior[c])));
      } else if (T <= 4 && t < T - 1 && c == 0) {
        v = 1.0f;
      }
      out[size_t(t) * K + c] = v;
    }
  }
  return out;
}

}  // namespace blstm_ref
