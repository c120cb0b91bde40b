// The writer's .npy reading: shapes and element widths it takes and refuses.
#include "mlp_writer/mlp_npy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string npy(const std::string& descr, const std::string& shape, const void* data, size_t n,
                bool fortran = false) {
  std::string h = "{'descr': '" + descr + "', 'fortran_order': " + (fortran ? "True" : "False") +
                  ", 'shape': " + shape + ", }";
  while ((10 + h.size() + 1) % 64 != 0) h += ' ';
  h += '\n';
  std::string out = "\x93NUMPY";
  out += '\x01';
  out += '\x00';
  out += char(h.size() & 0xff);
  out += char(h.size() >> 8);
  out += h;
  out.append(static_cast<const char*>(data), n);
  return out;
}

std::string put(const std::string& bytes) {
  static int n = 0;
  std::string path =
      "mlp_npy_test_" + std::to_string(getpid()) + "_" + std::to_string(n++) + ".npy";
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(MlpNpy, ShapesAndWidths) {
  float f[6] = {1, 2, 3, 4, 5, 6};
  double d[3] = {0.5, -1.5, 2.0};
  mlp_writer::FloatMat m;
  std::string err;
  std::string p = put(npy("<f4", "(2, 3)", f, sizeof(f)));
  ASSERT_TRUE(mlp_writer::mlp_read_npy(p, &m, &err)) << err;
  EXPECT_EQ(m.cols, 2);
  EXPECT_EQ(m.rows, 3);
  EXPECT_EQ(m.at(1, 0), 4.0f);
  std::remove(p.c_str());
  p = put(npy("<f8", "(3,)", d, sizeof(d)));
  ASSERT_TRUE(mlp_writer::mlp_read_npy(p, &m, &err)) << err;
  EXPECT_EQ(m.cols, 3);
  EXPECT_EQ(m.rows, 1);
  EXPECT_EQ(m.v[1], -1.5f);
  std::remove(p.c_str());
  const struct {
    std::string bytes;
  } bad[] = {{npy("<i4", "(2, 3)", f, sizeof(f))},
             {npy("<f4", "(2, 3)", f, sizeof(f), true)},
             {npy("<f4", "(2, 3, 1)", f, sizeof(f))},
             {npy("<f4", "(2, 4)", f, sizeof(f))},
             {"not a numpy file"}};
  for (const auto& b : bad) {
    p = put(b.bytes);
    EXPECT_FALSE(mlp_writer::mlp_read_npy(p, &m, &err));
    std::remove(p.c_str());
  }
}

}  // namespace
