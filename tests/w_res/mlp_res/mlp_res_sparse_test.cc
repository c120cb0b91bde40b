// Sparse layer packing: the packed stream, read as the sparse executor reads
// it, gives the dense product; the stream's exact form on small columns.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "mlp_test_models.h"
#include "res_loader/mlp_res_dnn_parser.h"

namespace {

using namespace mlp_test;

// The executor's reading of a packed layer: per column, groups of 8 entries
// until a group starts with the terminator; the base moves to the position
// of each group's last entry.
std::vector<double> packed_product(const float* w, const uint8_t* code, int cols,
                                   const std::vector<float>& x, int64_t* entries) {
  std::vector<double> out(size_t(cols), 0.0);
  int64_t i = 0;
  for (int c = 0; c < cols; ++c) {
    int64_t base = 0;
    while (code[i] != 255) {
      for (int k = 0; k < 8; ++k, ++i) {
        EXPECT_LT(base + code[i], int64_t(x.size()));
        out[size_t(c)] += double(w[i]) * x[size_t(base + code[i])];
      }
      base += code[i - 1];
    }
    ++i;
  }
  *entries = i;
  return out;
}

std::vector<double> dense_product(const std::vector<float>& w, int cols, int rows,
                                  const std::vector<float>& x) {
  std::vector<double> out(size_t(cols), 0.0);
  for (int c = 0; c < cols; ++c) {
    for (int r = 0; r < rows; ++r) out[size_t(c)] += double(w[size_t(c) * rows + r]) * x[size_t(r)];
  }
  return out;
}

// Column codes of a one-column layer with non-zero weights in `rows_set`.
std::vector<int> codes_of(int rows, const std::vector<int>& rows_set) {
  std::vector<float> dense(size_t(rows), 0.0f);
  for (int r : rows_set) dense[size_t(r)] = 1.0f;
  std::vector<float> w(size_t(rows) + 64);
  std::vector<uint8_t> code(w.size());
  int64_t n =
      mlp_pack_sparse_layer(dense.data(), 1, rows, w.data(), code.data(), int64_t(w.size()));
  return std::vector<int>(code.begin(), code.begin() + (n < 0 ? 0 : n));
}

TEST(MlpSparsePack, StreamForm) {
  EXPECT_EQ(codes_of(32, {1, 3, 4, 10, 20}), (std::vector<int>{1, 3, 4, 10, 20, 0, 0, 0, 255}));
  EXPECT_EQ(codes_of(32, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}),
            (std::vector<int>{0, 2, 4, 6, 8, 10, 12, 14, 2, 4, 0, 0, 0, 0, 0, 0, 255}));
  EXPECT_EQ(codes_of(32, {}), (std::vector<int>{255}));
  // 252 closes its group at once.
  EXPECT_EQ(codes_of(300, {252, 260}), (std::vector<int>{252, 252, 252, 252, 252, 252, 252, 252, 8,
                                                         0, 0, 0, 0, 0, 0, 0, 255}));
  // 253 rows from a fresh base: an empty group, one filler group, then the entry.
  std::vector<int> far = codes_of(300, {253});
  std::vector<int> want(8, 0);
  want.insert(want.end(), 8, 253);
  want.push_back(0);
  want.insert(want.end(), 7, 0);
  want.push_back(255);
  EXPECT_EQ(far, want);
}

TEST(MlpSparsePack, PackedProductEqualsDenseProduct) {
  std::mt19937 rng(7);
  const int shapes[][2] = {{1, 32}, {3, 64}, {5, 257}, {4, 600}, {2, 1024}, {33, 96}};
  for (const auto& sh : shapes) {
    int cols = sh[0], rows = sh[1];
    for (double density : {0.0, 0.003, 0.05, 0.3}) {
      std::vector<float> w(size_t(cols) * rows, 0.0f);
      std::bernoulli_distribution keep(density);
      std::uniform_int_distribution<int> val(-8, 8);
      for (float& v : w) {
        if (keep(rng)) v = float(val(rng) == 0 ? 1 : val(rng));
      }
      // Long gaps for sure: the last row of every column, and row 253.
      for (int c = 0; c < cols; ++c) {
        if (rows > 253 && c % 2 == 0) w[size_t(c) * rows + 253] = 3.0f;
        w[size_t(c) * rows + rows - 1] = -2.0f;
      }
      std::vector<float> x(static_cast<size_t>(rows));
      for (float& v : x) v = float(val(rng));
      int64_t cap = int64_t(w.size());
      std::vector<float> pw(static_cast<size_t>(cap));
      std::vector<uint8_t> pc(static_cast<size_t>(cap));
      int64_t n = mlp_pack_sparse_layer(w.data(), cols, rows, pw.data(), pc.data(), cap);
      if (n < 0) {
        EXPECT_GT(density, 0.2) << "only dense layers overflow";
        continue;
      }
      int64_t read = 0;
      std::vector<double> got = packed_product(pw.data(), pc.data(), cols, x, &read);
      EXPECT_EQ(read, n);
      EXPECT_EQ(got, dense_product(w, cols, rows, x)) << cols << "x" << rows << " " << density;
    }
  }
}

TEST(MlpSparsePack, LoadedLayersMultiplyLikeTheDenseOnes) {
  MlpFloatModel m = dnn_model({300, 40, 8}, 0.01f, 21);
  // A column with a gap of more than 253 rows before its only weight.
  FloatMat& w = m.vars["weights12"];
  for (int r = 0; r < w.rows; ++r) w.at(5, r) = 0.0f;
  w.at(5, 290) = 0.5f;
  Loaded l(build(MlpKind::kDnnSparse, m));
  ASSERT_EQ(l.ret, 0);
  auto* o = l.as<MlpDnnSparseMemRes>();
  for (int k = 0; k < 2; ++k) {
    const FloatMat& dense = m.vars[k == 0 ? "weights12" : "weights23"];
    const SparseLayer& layer = o->layers_[k];
    // The dense matrix in the padded layout of the layer.
    std::vector<float> padded(size_t(layer.nCols_) * layer.nRows_, 0.0f);
    for (int c = 0; c < dense.cols; ++c) {
      for (int r = 0; r < dense.rows; ++r) padded[size_t(c) * layer.nRows_ + r] = dense.at(c, r);
    }
    std::vector<float> x(size_t(layer.nRows_));
    for (size_t i = 0; i < x.size(); ++i) x[i] = float(int(i % 7) - 3);
    int64_t read = 0;
    std::vector<double> got = packed_product(layer.pW_, layer.pCode_, layer.nCols_, x, &read);
    std::vector<double> want = dense_product(padded, layer.nCols_, layer.nRows_, x);
    for (size_t c = 0; c < got.size(); ++c) EXPECT_NEAR(got[c], want[c], 1e-9) << k << "," << c;
  }
}

}  // namespace
