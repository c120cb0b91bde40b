// The writer's .npy reading, and the command-line writer run on a folder of
// .npy variables, which must write the same bytes as the C++ API.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "mlp_test_models.h"
#include "mlp_writer/mlp_header_cipher.h"
#include "mlp_writer/mlp_npy.h"
#include "mlp_writer/mlp_writer_cli.h"
#include "npy_bytes.h"
#include "res/res_decrypt.h"
#include "res/res_header_v2.h"

namespace {

// `n` is the size of the data in bytes, not the number of elements.
std::string npy(const std::string& descr, const std::string& shape, const void* data, size_t n,
                bool fortran = false) {
  return npy_bytes(descr, shape, data, n, fortran);
}

std::string put(const std::string& bytes) {
  static int n = 0;
  // The process id keeps parallel test runs apart and the counter keeps files within one run
  // apart.
  std::string path =
      "mlp_npy_test_" + std::to_string(getpid()) + "_" + std::to_string(n++) + ".npy";
  // The temporary stream is closed at the end of the statement, so the file is complete before its
  // path is returned. The caller removes it.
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
  // The first number of the shape becomes the columns, and the values of one column lie together:
  // at(1, 0) is element 1 * 3 + 0 = 3, which is 4.
  EXPECT_EQ(m.at(1, 0), 4.0f);
  std::remove(p.c_str());
  p = put(npy("<f8", "(3,)", d, sizeof(d)));
  ASSERT_TRUE(mlp_writer::mlp_read_npy(p, &m, &err)) << err;
  EXPECT_EQ(m.cols, 3);
  EXPECT_EQ(m.rows, 1);
  // Doubles are narrowed to float. The inputs are exact in both types, so plain equality holds.
  EXPECT_EQ(m.v[1], -1.5f);
  std::remove(p.c_str());
  // In order: an integer type, Fortran order, three dimensions, too little data and no .npy
  // header. The third shape still has 6 elements, so it is the number of dimensions that is
  // refused; the fourth needs 32 bytes where 24 are given.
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

TEST(MlpWriterCli, WritesWhatTheApiWrites) {
  using namespace mlp_test;
  struct Case {
    const char* kind;
    MlpKind api;
    MlpFloatModel model;
  } cases[] = {{"dnn-sparse", MlpKind::kDnnSparse, dnn_model({40, 64, 8}, 0.2f, 4)},
               {"ubrnn-fix", MlpKind::kUbrnnFix, ubrnn_model(RnnShape())}};
  for (Case& c : cases) {
    // Must match the --param argument below, so that both writers get the same parameter.
    c.model.params["is_ctc"] = "true";
    std::string dir = "mlp_cli_" + std::to_string(getpid()) + "_" + c.kind;
    // Fails if the folder is already there, so leftover files cannot mix with the variables of
    // this case.
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    for (const auto& kv : c.model.vars) {
      const FloatMat& m = kv.second;
      // A single row is written as a one-dimensional shape: 40 means give "(40,)", while weights
      // of 64 columns and 40 rows give "(64, 40)".
      std::string shape = m.rows == 1
                              ? "(" + std::to_string(m.cols) + ",)"
                              : "(" + std::to_string(m.cols) + ", " + std::to_string(m.rows) + ")";
      std::ofstream(dir + "/" + kv.first + ".npy", std::ios::binary)
          << npy("<f4", shape, m.v.data(), m.v.size() * sizeof(float));
    }
    std::string out = dir + "/model.bin";
    std::vector<std::string> args = {"mlp_writer", "--kind", c.kind,    "--in",       dir,
                                     "--out",      out,      "--param", "is_ctc=true"};
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must stay unchanged until the run has
    // returned.
    for (std::string& a : args) argv.push_back(&a[0]);
    testing::internal::CaptureStdout();
    ASSERT_EQ(mlp_writer::mlp_writer_run(int(argv.size()), argv.data()), 0) << c.kind;
    testing::internal::GetCapturedStdout();
    std::ifstream f(out, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Vectors come back as n x 1, as the API writes them.
    EXPECT_EQ(got, build(c.api, c.model)) << c.kind;
    Loaded l(got);
    EXPECT_EQ(l.ret, 0) << c.kind;
    // rmdir removes only an empty folder, so the variables and the output file have to go first.
    for (const auto& kv : c.model.vars) std::remove((dir + "/" + kv.first + ".npy").c_str());
    std::remove(out.c_str());
    rmdir(dir.c_str());
  }
  // An option without its value is a usage error, reported by exit code 2 and a message that is
  // captured here.
  char* none[] = {const_cast<char*>("mlp_writer"), const_cast<char*>("--kind")};
  testing::internal::CaptureStderr();
  EXPECT_EQ(mlp_writer::mlp_writer_run(2, none), 2);
  testing::internal::GetCapturedStderr();
}

TEST(MlpWriterSection, HeaderScrambledDigestAndWholeFileCipher) {
  using namespace mlp_test;
  MlpModelWriter w = writer(MlpKind::kDnnSparse, dnn_model({40, 64, 8}, 0.2f, 4));
  std::vector<uint8_t> plain = w.section();
  Res_Header_V2 sh;
  ASSERT_EQ(Res_Header_V2::read(plain.data(), plain.size(), &sh), 0);
  EXPECT_EQ(sh.check(plain.size()), 0);
  // The digest and `payload_size` cover what follows the 128-byte section header, not that header
  // itself.
  EXPECT_TRUE(sh.md5_matches(plain.data() + 128, plain.size() - 128));
  EXPECT_EQ(sh.payload_size, plain.size() - 128);
  // The model header is stored scrambled: no stored byte equals its plain byte
  // where the table moves it, and the type name is not readable.
  MlpResFileHeaderV3 h = w.header();
  EXPECT_NE(std::memcmp(plain.data() + 128, &h, sizeof(h)), 0);
  EXPECT_EQ(std::memcmp(plain.data() + 128 + 16, "MLP_DNN_SPARSE", 14) == 0, false);

  // Enciphering works in place, so it runs on a copy and `plain` stays available for the
  // comparisons.
  std::vector<uint8_t> enc = plain;
  const std::string key = "unit-test-key-1";
  ASSERT_TRUE(mlp_writer::mlp_encrypt_section(key, &enc));
  EXPECT_NE(enc, plain);
  Loaded refused(enc);
  // The parser does not decipher by itself: an enciphered section handed to it directly is
  // refused.
  EXPECT_EQ(refused.ret, 15008);
  // The loaders' decipher step gives back the plain file, which loads.
  ASSERT_EQ(iDecryptDoProcessV20190001(key.data(), uint32_t(key.size()), enc.data(), enc.size(),
                                       enc.data()),
            0);
  // Deciphering was done in place as well, so `enc` now holds the plain section again.
  EXPECT_EQ(enc, plain);
  Loaded loaded(enc);
  EXPECT_EQ(loaded.ret, 0);
  std::string short_key = "short";
  // A key of five characters is too short and is refused by the return value.
  EXPECT_FALSE(mlp_writer::mlp_encrypt_section(short_key, &enc));
}

}  // namespace
