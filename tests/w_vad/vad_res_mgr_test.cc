// The voice activity resource manager and model loaders: keys, adding and
// deleting, parameters, written models read back by each loader, and a table
// of damaged sections each refused with its code.
#include "vad_res_mgr.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "res/res_header_v2.h"
#include "vad_mlp_header.h"
#include "vad_mlp_models.h"
#include "vad_module_dir.h"
#include "vad_test_models.h"

namespace Kestrum {
namespace {

using vad_test::encipher;
using vad_test::key;

// Each test gets an empty manager of its own, so keys used in one test cannot clash with those of
// another. The directory is process-wide, so it is set again before each manager is made.
std::unique_ptr<Res_mgr> make_mgr() {
  vad_set_module_dir("/nonexistent-vad-dir");  // no Kestrum.cfg: built-in settings
  return std::unique_ptr<Res_mgr>(static_cast<Res_mgr*>(static_cast<IRes_mgr*>(createVADResMgr())));
}

// Adds a whole enciphered section from memory, at offset 0 and without dependencies, and returns
// the manager's code, 0 for success.
int add_mem(IRes_mgr& m, const RES_SET& k, const std::vector<uint8_t>& s) {
  return m.Res_addM(k, reinterpret_cast<const char*>(s.data()), 0, s.size(), nullptr, 0, 0,
                    nullptr);
}

// The process id in the name keeps test programs running side by side from sharing a file. The
// temporary stream closes at the end of its statement, so the bytes are written out before the
// path is returned. Empty input still creates the file, and the caller removes it.
std::string write_tmp(const std::vector<uint8_t>& s, const char* name) {
  std::string path = std::string("/tmp/") + name + std::to_string(getpid());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(s.data()), (long)s.size());
  return path;
}

// Returns the section before enciphering, so a test can alter its bytes first.
std::vector<uint8_t> dnn_section(int seed = 1) {
  std::mt19937 rng(seed);
  vad_test::DnnModel m(rng, {32, 32, 2});
  return m.writer.section();
}

TEST(VadResMgr, KeysAddDeleteAndUse) {
  auto mgr = make_mgr();
  const auto sec = encipher(dnn_section());
  const std::string path = write_tmp(sec, "vad_model_");
  // The two refused adds use the key that is added successfully right after, which shows that a
  // refusal leaves the key free.
  EXPECT_EQ(mgr->Res_add(key(3, 0, "a"), "/nonexistent/file", 0, sec.size(), nullptr, 0), 20001);
  EXPECT_EQ(mgr->Res_add(key(3, 0, "a"), nullptr, 0, sec.size(), nullptr, 0), 20007);
  ASSERT_EQ(mgr->Res_add(key(3, 0, "a"), path.c_str(), 0, sec.size(), nullptr, 0), 0);
  // Mode and name take no part in the key.
  EXPECT_EQ(add_mem(*mgr, key(3, 1, "other"), sec), 20002);
  // A key in use is refused for a file just as it is for memory.
  EXPECT_EQ(mgr->Res_add(key(3, 0, "a"), path.c_str(), 0, sec.size(), nullptr, 0), 20002);
  // The query uses another mode and name and still finds the resource, whose address is the path
  // it was added from.
  Res* r = mgr->Res_query(key(3, 7, "zzz"));
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->get_url(), path.c_str());
  // Another id is another resource; a region past the file's end is refused.
  EXPECT_EQ(add_mem(*mgr, key(4), sec), 0);
  // The file holds exactly sec.size() bytes, so the same length from offset 1 ends one byte past
  // it.
  EXPECT_EQ(mgr->Res_add(key(5, 0), path.c_str(), 1, sec.size(), nullptr, 0), 20005);
  // A dependency that is not loaded.
  RES_SET dep = key(99);
  EXPECT_EQ(mgr->Res_addM(key(6), reinterpret_cast<const char*>(sec.data()), 0, sec.size(), &dep, 1,
                          0, nullptr),
            20001);
  // Only the type differs here. Id 3 is loaded, yet adding gives 20005 and not the duplicate code
  // 20002, and deleting gives 20005 too.
  RES_SET other = key(3);
  std::strcpy(other.szResType_, "MLP_XN");
  EXPECT_EQ(add_mem(*mgr, other, sec), 20005);
  EXPECT_EQ(mgr->Res_delete(other), 20005);

  // incRefCount returns the new count. Deletion is refused with 20012 while a use is held,
  // succeeds once the count is back to zero, and then finds nothing to delete.
  ASSERT_EQ(r->incRefCount(), 1);
  EXPECT_EQ(mgr->Res_delete(key(3)), 20012);
  EXPECT_EQ(r->decRefCount(), 0);
  EXPECT_EQ(r->decRefCount(), 0);  // never below zero
  EXPECT_EQ(mgr->Res_delete(key(3)), 0);
  EXPECT_EQ(mgr->Res_delete(key(3)), 20001);
  // Taking a use through the manager also holds deletion back.
  Res* q = mgr->Res_query_ref(key(4));
  // Res_query_ref has already counted one use, so the caller has to give it back with decRefCount.
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(mgr->Res_delete(key(4)), 20012);
  q->decRefCount();
  EXPECT_EQ(mgr->Res_query_inter("anything"), nullptr);
  // Key 4 stays loaded with a use: the manager's end frees it all the same.
  q->incRefCount();
  // Removed last, as the adds above read the file again.
  std::remove(path.c_str());
}

// A file whose section header (deciphered as the model is) holds no payload
// inside the file is refused from that header, with the code the loader
// gives it after reading, before the rest is read: a sparse 3 GiB file of
// zeros costs no disk, and refused so no memory.
TEST(VadResMgr, FileRefusedFromItsSectionHeaderBeforeItIsRead) {
  auto mgr = make_mgr();
  const std::string path = write_tmp({}, "vad_sparse_");
  // truncate extends the empty file to 3 GiB without writing data, so it reads back as zeros.
  const uint64_t size = uint64_t(3) << 30;
  ASSERT_EQ(0, ::truncate(path.c_str(), static_cast<off_t>(size)));
  struct rusage before, after;
  ASSERT_EQ(0, ::getrusage(RUSAGE_SELF, &before));
  // The refused file must also leave nothing registered under its key.
  EXPECT_EQ(mgr->Res_add(key(8), path.c_str(), 0, size, nullptr, 0), 20016);
  EXPECT_EQ(mgr->Res_query(key(8)), nullptr);
  // Nothing of the file's size was made: read into a buffer, it would have
  // raised the process's peak resident memory by 3 GiB.
  ASSERT_EQ(0, ::getrusage(RUSAGE_SELF, &after));
  // Linux counts ru_maxrss in KiB, so the limit is 256 MiB. That leaves room for ordinary growth
  // but is far below the 3 GiB a full read would add.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024);
  std::remove(path.c_str());
  // The check on its own: the zeros' header, and a good model's.
  ResLoader_Vad_Mlp loader(nullptr);
  // 128 bytes is the length of the section header, all the check is given.
  std::vector<char> zeros(128, 0);
  EXPECT_EQ(loader.check_head_bytes(zeros.data(), zeros.size(), size), 20016);
  const auto good = encipher(dnn_section());
  // With the true length the header passes. 200 bytes would hold the header but not the payload it
  // announces, so the same header is refused.
  for (uint64_t length : {uint64_t(good.size()), uint64_t(200)}) {
    // The copy is made afresh for each length, because the check deciphers the bytes where they
    // lie and a second pass over them would not see the original header.
    std::vector<char> head(good.begin(), good.begin() + 128);  // deciphered in place
    EXPECT_EQ(loader.check_head_bytes(head.data(), head.size(), length),
              length == good.size() ? 0 : 20016);
  }
}

TEST(VadResMgr, ParametersAndPerResourceCalls) {
  auto mgr = make_mgr();
  char buf[8];
  EXPECT_EQ(mgr->Res_getParam("wres_param_is_calc_md5", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "1");
  // One byte cannot hold a digit and its closing NUL, so the call is refused.
  EXPECT_EQ(mgr->Res_getParam("wres_punish_coefficient", buf, 1), 20005);
  EXPECT_EQ(mgr->Res_setParam("wres_punish_coefficient", "12"), 0);
  EXPECT_EQ(mgr->Res_getParam("wres_punish_coefficient", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "12");
  // An unknown name gives 20004, the code that reading the model key gives below.
  EXPECT_EQ(mgr->Res_setParam("wres_param_normal_none", "1"), 20004);
  EXPECT_EQ(mgr->Res_setParam(nullptr, "1"), 20005);
  EXPECT_EQ(mgr->Res_setParam("wres_param_is_calc_md5", nullptr), 20005);
  // The model key can be set, never read.
  EXPECT_EQ(mgr->Res_setParam("wres_param_model_key", "short"), 20005);
  EXPECT_EQ(mgr->Res_getParam("wres_param_model_key", buf, sizeof buf), 20004);

  const auto sec = encipher(dnn_section());
  ASSERT_EQ(add_mem(*mgr, key(1), sec), 0);
  // Starts at 5 so that the zero checked below proves that the refused save call did set it.
  int written = 5;
  // For the loaded key 1 each call fails with its own reason; for key 2, which is not loaded, the
  // answer is 20001. The update calls below follow the same pattern.
  EXPECT_EQ(mgr->Res_setResParam(key(1), "x", "1"), 20005);
  EXPECT_EQ(mgr->Res_setResParam(key(2), "x", "1"), 20001);
  EXPECT_EQ(mgr->Res_getResParam(key(1), "x", buf, 8), 20005);
  EXPECT_EQ(mgr->Res_updateRes(key(1), buf, 8), 20019);
  EXPECT_EQ(mgr->Res_saveRes(key(1), buf, 8, written), 20020);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(mgr->Res_updateRes(key(2), buf, 8), 20001);
}

TEST(VadResMgr, DigestCheckAndModelKeyFollowTheManagersSettings) {
  auto mgr = make_mgr();
  auto plain = dnn_section();
  // The digest text starts at byte 62 of the section, so flipping one bit there makes it disagree
  // with an unchanged payload.
  plain[62] ^= 1;  // wrong digest text
  EXPECT_EQ(add_mem(*mgr, key(3), encipher(plain)), 20013);
  // The setting works on a manager already in use: the section just refused now loads under the
  // same key.
  ASSERT_EQ(mgr->Res_setParam("wres_param_is_calc_md5", "0"), 0);
  ASSERT_EQ(add_mem(*mgr, key(3), encipher(plain)), 0);
  // With the check off, the resource reports a made-up text that ends in its id in place of a
  // digest.
  EXPECT_STREQ(mgr->Res_query(key(3))->get_md5(), "NULLMLP_VAD3");
  // A model enciphered under another key loads once the key setting names it.
  const auto other = encipher(dnn_section(), "another-model-key");
  // Only failure is asked for, not a certain code: under the wrong key the deciphered bytes are
  // garbled, and which check trips over them is not the point here.
  EXPECT_NE(add_mem(*mgr, key(4), other), 0);
  ASSERT_EQ(mgr->Res_setParam("wres_param_model_key", "another-model-key"), 0);
  EXPECT_EQ(add_mem(*mgr, key(4), other), 0);
}

// Each writer kind's model, loaded and read back.
TEST(VadLoaders, WrittenModelsReadBack) {
  // The three kinds are loaded side by side into one manager, so each pointer read back stays
  // valid to the end of the test.
  auto mgr = make_mgr();
  std::mt19937 rng(5);
  vad_test::DnnModel d(rng, {32, 64, 2});
  ASSERT_EQ(add_mem(*mgr, key(1), encipher(d.writer.section())), 0);
  auto* link = dynamic_cast<GeneralResourceLink*>(mgr->Res_query(key(1)));
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(link->inner_loaded, 1);
  char b16[16];
  EXPECT_STREQ(link->param_name(0, b16), "0");
  EXPECT_STREQ(link->param_value(0, b16), "dnn");
  EXPECT_STREQ(link->param_value(1, b16), "16000");
  const auto* dm = static_cast<const MlpDnnMemRes*>(link->inner);
  EXPECT_EQ(dm->layer_num, 3);
  // 448 is the 440 values of 11 frames of 40, plus 8 of padding.
  EXPECT_EQ(dm->input_dim, 448);
  EXPECT_EQ(dm->layer_cols[1], 64);
  EXPECT_EQ(dm->q_bias[0].q_from, 23);
  EXPECT_EQ(dm->q_act[0].q_from, 16);
  EXPECT_EQ(dm->q_act[0].q_to, 6);
  EXPECT_EQ(dm->q_act[2].q_from, 10);
  // The first layer's weights are read back as int16_t and the second's as int8_t, both row by
  // row, and compared in full.
  for (int j = 0; j < 32; ++j)
    for (int k = 0; k < 448; ++k)
      ASSERT_EQ(static_cast<const int16_t*>(dm->weights[0])[j * 448 + k],
                d.w[0][(size_t)j * 448 + k]);
  for (int j = 0; j < 64; ++j)
    for (int k = 0; k < 32; ++k)
      ASSERT_EQ(static_cast<const int8_t*>(dm->weights[1])[j * 32 + k], d.w[1][(size_t)j * 32 + k]);
  EXPECT_EQ(static_cast<const int32_t*>(dm->bias[0])[5], d.b[0][5]);
  EXPECT_FLOAT_EQ(dm->mean[7], d.norm.mean.v[7]);

  vad_test::FsmnModel f(rng, 32, 32, 5, 32);
  ASSERT_EQ(add_mem(*mgr, key(2), encipher(f.writer.section())), 0);
  const auto* fm = static_cast<const MlpFsmnMemRes*>(
      dynamic_cast<GeneralResourceLink*>(mgr->Res_query(key(2)))->inner);
  EXPECT_EQ(fm->layer_num, 5);
  EXPECT_EQ(fm->layer_cols[2], 5);
  EXPECT_FLOAT_EQ(fm->layer_scale[0].a, 16.0f);
  EXPECT_FLOAT_EQ(fm->layer_scale[0].b, 0.5f);
  EXPECT_FLOAT_EQ(fm->layer_scale[5].a, 0.0f);
  EXPECT_EQ(static_cast<const int8_t*>(fm->weights[2])[3 * 32 + 7], f.wf[3 * 32 + 7]);

  vad_test::LstmModel l(rng, 8, 8, 3, 8);
  // The parameter has to be set before section() is called, as that is what writes the bytes. It
  // changes the shape of the output: one result of 8 values per step, where the networks test gets
  // four pairs.
  l.writer.set_param("is_ctc", "true");
  ASSERT_EQ(add_mem(*mgr, key(3), encipher(l.writer.section())), 0);
  const auto* lm = static_cast<const MlpLstmMemRes*>(
      dynamic_cast<GeneralResourceLink*>(mgr->Res_query(key(3)))->inner);
  EXPECT_TRUE(lm->is_ctc);
  EXPECT_EQ(lm->frames_per_step, 4);
  EXPECT_EQ(lm->outputs_per_step, 1);
  EXPECT_EQ(lm->output_dim, 8);
  // Each gate has 8 rows in the written matrix, so gate i starts at row 8 and gate o at row 24.
  // The step of 37 samples columns 0, 37, 74, 111 and 148; k % 8 turns these into recurrent
  // columns 0, 5, 2, 7 and 4.
  const RnnLayer& L = lm->layers[0];
  // Gate blocks g, i, f, o; each weight converted with its maximum.
  for (int j = 0; j < 8; ++j)
    for (int k = 0; k < 160; k += 37) {
      EXPECT_EQ(L.w_x_i[j * 160 + k], vad_float_to_int16(l.wx.at(8 + j, k), 32768.0f / l.scale[1]));
      EXPECT_EQ(L.w_x_g[j * 160 + k], vad_float_to_int16(l.wx.at(j, k), 32768.0f / l.scale[1]));
      EXPECT_EQ(L.w_r_o[j * 8 + k % 8],
                vad_float_to_int8(l.wr.at(24 + j, k % 8), 128.0f / l.scale[0]));
    }
  // A row has 24 weights, 3 history steps of 8 projected values, so this is unit 3, column 5.
  EXPECT_EQ(lm->fc_weight[3 * 24 + 5], vad_float_to_int8(l.fcw.at(3, 5), 128.0f / l.scale[3]));
}

// The adaptation matrices fold into the float weights before their int16
// conversion: the same as a model written with the folded weights.
TEST(VadLoaders, AdaptationFoldsBeforeConversion) {
  auto mgr = make_mgr();
  // Both generators start from the same seed so that the two models share their other weights; the
  // comparison of the i block at the end depends on it.
  std::mt19937 rng(9), rng2(9);
  vad_test::LstmModel a(rng, 8, 8, 2, 8, true);
  vad_test::LstmModel folded(rng2, 8, 8, 2, 8, true, false);
  // Only gates g and o have an adaptation matrix. The rows of i and f stay as they were drawn.
  for (int gate : {0, 3}) {
    const auto& L = gate == 0 ? a.ag : a.ao;
    for (int j = 0; j < 8; ++j)
      for (int k = 0; k < 160; ++k) {
        // Entry (j, k) is row j of the weights times row k of the matrix. The sum starts at zero
        // and uses a fused step per term in rising order, since the converted values are later
        // compared byte for byte and another order could round differently.
        float acc = 0;
        for (int m = 0; m < 160; ++m) acc = std::fmaf(a.wx.at(gate * 8 + j, m), L.at(k, m), acc);
        folded.wx.at(gate * 8 + j, k) = acc;
      }
  }
  vad_test::VadModelWriter w2 = folded.writer;  // rebuilt below with folded weights
  // A new writer is needed because the loop above changed folded.wx after folded.writer had been
  // filled.
  mlp_writer::VadModelWriter fw("MLP_RES_RNNCNNPAD28", true);
  for (const char* n : {"mean", "var"})
    fw.add_float(n, n[0] == 'm' ? folded.norm.mean : folded.norm.var);
  fw.add_float("pri", folded.pri);
  fw.add_float("lstmp1_bias_", folded.bias);
  fw.add_float("lstmp1_w_gifo_r_", folded.wr);
  fw.add_float("lstmp1_w_gifo_x_", folded.wx);
  fw.add_float("lstmp1_w_projection_", folded.wp);
  fw.add_float("lstmp1_peephole_i_c_", folded.pi);
  fw.add_float("lstmp1_peephole_f_c_", folded.pf);
  fw.add_float("lstmp1_peephole_o_c_", folded.po);
  fw.add_float("fc2_weight_", folded.fcw);
  fw.add_float("fc2_bias_", folded.fcb);
  fw.add_float("softmax_weight_", folded.sw);
  fw.add_float("softmax_bias_", folded.sb);
  // The scales must be equal as well, because the int16 conversion divides by one of them.
  for (int i = 0; i < 9; ++i) fw.set_scale(i, folded.scale[i]);
  ASSERT_EQ(add_mem(*mgr, key(1), encipher(a.writer.section())), 0);
  ASSERT_EQ(add_mem(*mgr, key(2), encipher(fw.section())), 0);
  // Follows the link without checking for null, so it may be called only after both adds have
  // succeeded.
  auto layer = [&](int id) -> const RnnLayer& {
    return static_cast<const MlpLstmMemRes*>(
               dynamic_cast<GeneralResourceLink*>(mgr->Res_query(key(id)))->inner)
        ->layers[0];
  };
  const RnnLayer &x = layer(1), &y = layer(2);
  // The adapted model keeps its matrix after loading, although the weights compared below already
  // include it.
  ASSERT_NE(x.adapt_g, nullptr);
  EXPECT_EQ(y.adapt_g, nullptr);
  // 8 cells by 160 inputs at 2 bytes each. The last check shows that blocks g and i differ, so
  // equal blocks are not just equal everywhere.
  EXPECT_EQ(0, std::memcmp(x.w_x_g, y.w_x_g, 8 * 160 * 2));
  EXPECT_EQ(0, std::memcmp(x.w_x_o, y.w_x_o, 8 * 160 * 2));
  EXPECT_EQ(0, std::memcmp(x.w_x_i, y.w_x_i, 8 * 160 * 2));
  EXPECT_NE(0, std::memcmp(x.w_x_g, x.w_x_i, 8 * 160 * 2));
}

// Byte offsets inside a written section (before enciphering).
const size_t kH = 128;
// The variable count lies 48 bytes into the payload, which follows the 128-byte section header.
const size_t kNVars = kH + 48;
// Position of entry i in a table of 32-bit fields that starts at base within the payload.
size_t var_field(int i, size_t base) { return kH + base + 4 * (size_t)i; }

// One row of the table: make builds the plain section when the row's turn comes, and code is what
// adding it must return.
struct Damage {
  const char* what;
  std::function<std::vector<uint8_t>()> make;
  int code;
};

// Re-seals the digest after a change of the payload.
std::vector<uint8_t> reseal(std::vector<uint8_t> s) {
  // The digest covers only the payload. Without a new one, changed payload bytes would be refused
  // with 20013 before the check under test is reached. Bytes 4 to 35 are carried over from the old
  // header, as the rebuilt one has its own.
  std::vector<uint8_t> payload(s.begin() + kH, s.end());
  auto r = mlp_writer::vad_section_bytes(payload);
  std::memcpy(r.data() + 4, s.data() + 4, 32);
  return r;
}

std::vector<uint8_t> patch_i32(std::vector<uint8_t> s, size_t at, int32_t v) {
  std::memcpy(s.data() + at, &v, 4);
  return reseal(s);
}

TEST(VadLoaders, DamagedSectionsAreRefused) {
  std::mt19937 rng(3);
  vad_test::DnnModel dnn(rng, {32, 32, 2});
  vad_test::LstmModel lstm(rng, 8, 8, 2, 8);
  const auto good = dnn.writer.section();
  const size_t rows0 = offsetof(MlpResFileHeaderCommon, nrows);
  const size_t cols0 = offsetof(MlpResFileHeaderCommon, ncols);
  const size_t names0 = offsetof(MlpResFileHeaderCommon, names);
  const size_t dtypes0 = offsetof(MlpResFileHeaderCommon, dtypes);
  const std::vector<Damage> cases = {
      {"maker without NUL",
       [&] {
         auto s = good;
         // Bytes of the section header lie outside the digest, so this row and the other header
         // rows are not resealed.
         s[51] = 'X';
         return s;
       },
       20008},
      {"upper-case digest",
       [&] {
         auto s = good;
         for (size_t i = 62; i < 94; ++i) s[i] = (uint8_t)std::toupper(s[i]);
         bool changed = false;
         for (size_t i = 62; i < 94; ++i) changed |= s[i] != good[i];
         // A digest made of digits alone has no letter to raise, so one is put in to make sure the
         // row tests something.
         if (!changed) s[62] = 'A';
         return s;
       },
       20013},
      {"payload longer than the section",
       [&] {
         auto s = good;
         // Claims the whole section as payload, which leaves no room for the header.
         uint64_t p = s.size();
         std::memcpy(&s[96], &p, 8);
         return s;
       },
       20016},
      {"header plus payload past the end",
       [&] {
         auto s = good;
         // Off by one: 128 + (size - 128 + 1) is one byte more than the section has.
         uint64_t p = s.size() - kH + 1;
         std::memcpy(&s[96], &p, 8);
         return s;
       },
       20016},
      {"header length past the end",
       [&] {
         auto s = good;
         uint16_t h = 0xFFFF;
         std::memcpy(&s[2], &h, 2);
         return s;
       },
       20016},
      {"unknown type name",
       [&] {
         auto s = good;
         std::memcpy(&s[kH + 16], "MLP_OTHER\0", 10);
         return reseal(s);
       },
       20014},
      {"variable count over 128", [&] { return patch_i32(good, kNVars, 129); }, 20016},
      {"negative variable count", [&] { return patch_i32(good, kNVars, -1); }, 20016},
      {"oversized dimension", [&] { return patch_i32(good, var_field(3, rows0), 1 << 20); }, 20016},
      {"values past the payload", [&] { return patch_i32(good, var_field(3, cols0), 64); }, 20016},
      {"missing variable",
       [&] {
         auto s = good;
         // Names take 64 bytes each, so this changes the second letter of the third variable's
         // name and the loader no longer finds it.
         s[kH + names0 + 64 * 2 + 1] = 'X';
         return reseal(s);
       },
       20005},
      {"element size not the loader's",
       [&] {
         auto s = good;
         std::memcpy(&s[kH + dtypes0 + 8 * 3], "short\0\0",
                     8);  // weights12 int16 -> bias2 int32 as short
         std::memcpy(&s[kH + dtypes0 + 8 * 2], "short\0\0", 8);
         return reseal(s);
       },
       20016},
      {"unknown element type",
       [&] {
         auto s = good;
         std::memcpy(&s[kH + dtypes0 + 8 * 4], "half\0\0\0", 8);
         return reseal(s);
       },
       20016},
      {"truncated section",
       [&] {
         auto s = good;
         // 100 bytes are fewer than the 128 of the section header itself.
         s.resize(100);
         return s;
       },
       20016},
      {"input size not 448", [&] { return patch_i32(good, var_field(3, rows0), 440); }, 20016},
      {"hidden layer not a multiple of 32",
       [&] {
         // This section is properly written and sealed; only the width of 24 units is at fault.
         std::mt19937 r2(4);
         vad_test::DnnModel d2(r2, {24, 32, 2});
         return d2.writer.section();
       },
       20016},
      {"second LSTM layer",
       [&] {
         // Works on a copy, so lstm stays as it was. One variable with the lstmp2_ prefix is
         // enough to be refused.
         auto w = lstm.writer;
         w.add_float("lstmp2_bias_", lstm.bias);
         return w.section();
       },
       20016},
      {"LSTM history too long",
       [&] {
         std::mt19937 r2(4);
         // A history of 61 steps is refused, while the networks test loads one of 5.
         vad_test::LstmModel l2(r2, 8, 8, 61, 8);
         return l2.writer.section();
       },
       20016},
  };
  auto mgr = make_mgr();
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row uses the same manager and key, so a refused section that stayed registered would
    // spoil the rows after it.
    EXPECT_EQ(add_mem(*mgr, key(7), encipher(c.make())), c.code);
    EXPECT_EQ(mgr->Res_query(key(7)), nullptr);
  }
  // After the refusals the same key loads.
  EXPECT_EQ(add_mem(*mgr, key(7), encipher(good)), 0);
}

// A variable of no rows (or no columns) holds no values, yet claims columns
// (or rows) that a copy walks: each dimension is bounded by the elements the
// payload holds, by the table check and by the copy itself.
TEST(VadLoaders, EmptyVariableClaimingManyColumnsIsRefused) {
  // Zero rows times 65,536 columns is zero elements, so a check of the product alone would let
  // these rows through. Each dimension is held against the 16 floats in the payload instead, which
  // 4 x 4 fills exactly.
  const struct {
    const char* what;
    int32_t rows, cols;
    int code;
  } cases[] = {
      {"4 x 4", 4, 4, 0},
      {"no rows, 65,536 columns", 0, 1 << 16, 20016},
      {"no columns, 65,536 rows", 1 << 16, 0, 20016},
      {"no rows, 2^30 columns", 0, 1 << 30, 20016},
  };
  std::vector<char> values(64, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MlpResFileHeaderV3 h{};
    h.c.nvars = 1;
    std::strcpy(h.c.names[0], "w");
    std::strcpy(h.c.dtypes[0], "float");
    h.c.nrows[0] = c.rows;
    h.c.ncols[0] = c.cols;
    MlpResHeaderParserV3<MlpResFileHeaderV3> p(h, values.data(), values.size());
    EXPECT_EQ(p.validate(), c.code);
    alignas(32) char block[256];
    float* out = nullptr;
    bool missing = false;
    // Called even when validate has refused the header, to show that the copy keeps the limit by
    // itself. A null return means refused, and missing stays false because the variable is there
    // by name.
    char* next = p.register_value_typed<float>("w", out, block, block + sizeof block, &missing);
    EXPECT_EQ(next != nullptr, c.code == 0);
    EXPECT_FALSE(missing);
  }
}

TEST(VadLoaders, UnknownTypeStillCopiesTheSettingsFromTheV5Place) {
  std::mt19937 rng(3);
  vad_test::LstmModel lstm(rng, 8, 8, 2, 8);
  auto s = lstm.writer.section();
  std::memcpy(&s[kH + 16], "MLP_OTHER\0", 10);
  s = reseal(s);
  vad_set_module_dir(nullptr);
  // The loader is used directly because the resource must still be at hand after the refusal,
  // whereas the manager returns null for a refused key.
  ResLoader_Vad_Mlp loader(nullptr);
  Res* res = nullptr;
  // Has to come before load_imp, which fills the resource made here.
  loader.create_res(res, key(1), "memres");
  auto enc = encipher(s);
  EXPECT_EQ(loader.load_imp(res, reinterpret_cast<char*>(enc.data()), 0, enc.size(), key(1),
                            nullptr, 0, 0, nullptr),
            20014);
  char b16[16];
  EXPECT_STREQ(static_cast<GeneralResourceLink*>(res)->param_value(0, b16), "lstm");
  // No manager owns this resource, so the test must release it itself.
  loader.unload(res);
}

TEST(VadLoaders, ConversionsRoundAndClampAsSpecified) {
  float m[6] = {1.0f, -1.0f, 0.5f, 2.0f, -2.0f, 0.0f};
  // Converts in place: the int8 results are packed at the start of the float array, which is why
  // it is read again through another pointer type. 0.5 becomes 64, and 2.0 is limited to 127.
  Mat_float_to_int8_MaxFixPoint(m, 6, 1.0f);
  const int8_t* q = reinterpret_cast<const int8_t*>(m);
  const int8_t want[6] = {127, -127, 64, 127, -127, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(q[i], want[i]) << i;
  // With a maximum of 1, 0.25 becomes 8192. 1.0 would be 32768 and is limited to 32767, while -1.0
  // plus the rounding half truncates to -32767.
  float h[3] = {1.0f, -1.0f, 0.25f};
  Mat_float_to_int16_MaxFixPoint(h, 3, 1.0f);
  const int16_t* s = reinterpret_cast<const int16_t*>(h);
  EXPECT_EQ(s[0], 32767);
  EXPECT_EQ(s[1], -32767);
  EXPECT_EQ(s[2], 8192);
}

}  // namespace
}  // namespace Kestrum

namespace Kestrum {
namespace {

// The writer kinds' models (the fuzz seeds) load once enciphered.
TEST(VadLoaders, WriterKindsLoad) {
  const char* src = std::getenv("OXA_SOURCE_DIR");
  // Without the environment variable the path is relative, so the test then depends on the
  // directory it is run from.
  const std::string dir = std::string(src ? src : "../../..") + "/fuzz/corpus/vad_mlp_loader_fuzz/";
  auto mgr = make_mgr();
  int id = 1;
  for (const char* n : {"dnn", "fsmn", "lstm"}) {
    std::ifstream f(dir + n, std::ios::binary);
    std::vector<uint8_t> s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as empty, so this stops with the file's name before
    // anything is added.
    ASSERT_FALSE(s.empty()) << n;
    // The files hold plain sections, enciphered here just before loading. Each one gets the next
    // id, as a repeated key would be refused.
    EXPECT_EQ(add_mem(*mgr, key(id++), encipher(s)), 0) << n;
  }
}

}  // namespace
}  // namespace Kestrum
