// Damaged resource files through the resource manager with the digest check
// (wres_param_is_calc_md5) on: an acoustic model ("MLP_XN", enciphered as the
// model writer writes it) and a network container with a section of every
// kind, each written by the project's writers, with one byte changed. Every
// byte the digests cover is refused, and nothing is left in the manager; the
// only bytes a change may pass are the header fields the readers do not read
// (kUnread below, as docs/engine.md lists them).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fsa_writer/g2p_model_writer.h"
#include "mlp_writer/mlp_header_cipher.h"
#include "res/cfg_oxa_res.h"
#include "res/res_decrypt.h"
#include "res/res_mgr.h"
#include "w_res/mlp_res/mlp_test_models.h"
#include "w_res/wfst_res/wfst_test_fixture.h"

namespace {

using VELM_OXA::CFG_OXA_RES;
using VELM_OXA::make_res_set;
using VELM_OXA::Res_mgr;

// A byte range [begin, end) of a file.
struct Span {
  size_t begin, end;
};

// Fields of the first 128-byte header that no reader uses: the model's
// section header (format word, name, version numbers, language, reserved
// words, count, the NUL after the MD5 text, codec, header size, restored
// size) and the container header (format word and header length, the name
// after its first 8 bytes, everything from the version numbers to the count
// but the count, and everything after the MD5 text).
const Span kModelUnread[] = {{0, 2}, {4, 44}, {52, 62}, {94, 96}, {104, 128}};
const Span kContainerUnread[] = {{0, 4}, {12, 60}, {94, 128}};

struct Resource {
  const char* type;
  std::string bytes;
  std::vector<Span> unread;
};

// The acoustic model as the model writer writes it: a small int8 LSTM,
// enciphered under the built-in model key. The cipher is a byte-wise XOR,
// so a byte changed in the file is the same byte changed in the plain
// section.
Resource model() {
  std::vector<uint8_t> xn =
      mlp_test::build(mlp_test::MlpKind::kUbrnnFix, mlp_test::ubrnn_model(mlp_test::RnnShape()));
  EXPECT_TRUE(mlp_writer::mlp_encrypt_section(kResModelKeyDefault, &xn));
  return {"MLP_XN", std::string(xn.begin(), xn.end()),
          std::vector<Span>(std::begin(kModelUnread), std::end(kModelUnread))};
}

// A container with a section of every kind (network, word and triphone
// tables, state map, vowel table, letter-to-phone model).
Resource container() {
  std::vector<wfst_writer::Section> s = wfst_test::all_sections();
  s.back().data = write_g2p_model(g2p_model_from_rules({{"a", "aa", 1}, {"b", "bb", 1}}));
  return {"WFST", wfst_writer::WfstWriter::Container(s),
          std::vector<Span>(std::begin(kContainerUnread), std::end(kContainerUnread))};
}

uint64_t u64_at(const std::string& b, size_t at) {
  uint64_t v = 0;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

class DamagedResource : public ::testing::Test {
 protected:
  void SetUp() override {
    mgr_ = new Res_mgr(::testing::TempDir().c_str());
    CFG_OXA_RES::get_inst().wres_param_is_calc_md5 = true;
  }
  void TearDown() override {
    CFG_OXA_RES::get_inst().wres_param_is_calc_md5 = false;
    delete mgr_;
  }

  // Adds `r` from a file with the byte at `at` changed by `flip`; the code.
  int add_changed(const Resource& r, size_t at, uint8_t flip) {
    std::string bytes = r.bytes;
    bytes[at] = char(uint8_t(bytes[at]) ^ flip);
    const std::string path = wfst_test::temp_file("damaged.bin", bytes);
    const RES_SET key = make_res_set(7, r.type);
    int rc = mgr_->Res_add(key, path.c_str(), 0, bytes.size(), nullptr, 0);
    if (rc == 0) {
      mgr_->Res_delete(key);
    } else {
      EXPECT_EQ(mgr_->Res_query(key), nullptr);
    }
    return rc;
  }

  Res_mgr* mgr_;
};

// Every header field a reader uses and the first, a middle and the last byte
// of every payload, section by section.
TEST_F(DamagedResource, EveryPartOfEverySectionIsRefused) {
  struct Change {
    std::string what;
    const Resource* file;
    size_t at;
  };
  const Resource am = model(), net = container();
  ASSERT_EQ(add_changed(am, 0, 0), 0);
  ASSERT_EQ(add_changed(net, 0, 0), 0);
  std::vector<Change> changes;
  // The model: its section header, its scrambled model header, its data.
  for (size_t at : {2, 3, 44, 51, 62, 93, 96, 103})
    changes.push_back({"model section header byte " + std::to_string(at), &am, at});
  const size_t data = 128 + sizeof(MlpResFileHeaderV3);
  for (size_t at : {size_t(128), size_t(128 + 16), size_t(128 + 48), data - 1, data,
                    (data + am.bytes.size()) / 2, am.bytes.size() - 1})
    changes.push_back({"model payload byte " + std::to_string(at), &am, at});
  // The container: its header's name, count and MD5 text, then each field
  // of every section header (those the reader ignores too: the container's
  // digest covers them) and the first, a middle and the last byte of each
  // section's stored bytes and padding.
  for (size_t at : {4, 11, 60, 61, 62, 93})
    changes.push_back({"container header byte " + std::to_string(at), &net, at});
  size_t sections = 0;
  for (size_t h = 128; h + 128 <= net.bytes.size(); ++sections) {
    const std::string name = net.bytes.c_str() + h + 4;
    for (size_t at : {0,  2,  4,  35, 36, 38,  40,  44,  51,  52,  56,
                      60, 62, 93, 94, 96, 103, 104, 111, 112, 120, 127})
      changes.push_back({name + " header byte " + std::to_string(at), &net, h + at});
    const size_t begin = h + 128, size = u64_at(net.bytes, h + 96),
                 end = begin + (size + 3) / 4 * 4;
    for (size_t at : {begin, begin + size / 2, end - 1})
      changes.push_back({name + " stored byte " + std::to_string(at - begin), &net, at});
    h = end;
  }
  ASSERT_EQ(sections, 8u);
  for (size_t i = 0; i < changes.size(); ++i) {
    const uint8_t flip = i % 2 == 0 ? 0x01 : 0x80;
    EXPECT_NE(add_changed(*changes[i].file, changes[i].at, flip), 0)
        << changes[i].what << " changed by " << int(flip) << " loads";
  }
  // Without the check a changed data byte or MD5 text goes unseen: the
  // digests are what refuses them.
  CFG_OXA_RES::get_inst().wres_param_is_calc_md5 = false;
  EXPECT_EQ(add_changed(am, am.bytes.size() - 1, 1), 0);
  EXPECT_EQ(add_changed(net, net.bytes.find("WORDSYMS") - 4 + 62, 1), 0);
}

// The check set through the manager's parameter call is the one the loaders
// follow, for the model and the container alike.
TEST_F(DamagedResource, CheckSetThroughTheManager) {
  const Resource am = model(), net = container();
  const size_t modelByte = am.bytes.size() - 1;
  const size_t netByte = net.bytes.find("WORDSYMS") - 4 + 62;
  CFG_OXA_RES::get_inst().wres_param_is_calc_md5 = false;
  ASSERT_EQ(0, mgr_->Res_setParam("wres_param_is_calc_md5", "1"));
  EXPECT_EQ(15008, add_changed(am, modelByte, 1));
  EXPECT_EQ(15008, add_changed(net, netByte, 1));
  ASSERT_EQ(0, mgr_->Res_setParam("wres_param_is_calc_md5", "0"));
  EXPECT_EQ(0, add_changed(am, modelByte, 1));
  EXPECT_EQ(0, add_changed(net, netByte, 1));
}

// Single bytes changed at random anywhere but in the unread header fields:
// every one is refused, with the invalid-resource code or, for the
// letter-to-phone section, the code its own digest check gives.
TEST_F(DamagedResource, RandomSingleByteChangesAreRefused) {
  const Resource files[] = {model(), container()};
  std::mt19937 rng(20261216);
  for (const Resource& r : files) {
    int refused = 0;
    for (int n = 0; n < 300; ++n) {
      size_t at = std::uniform_int_distribution<size_t>(0, r.bytes.size() - 1)(rng);
      bool unread = false;
      for (const Span& s : r.unread) unread = unread || (at >= s.begin && at < s.end);
      if (unread) continue;
      const uint8_t flip = uint8_t(std::uniform_int_distribution<int>(1, 255)(rng));
      int rc = add_changed(r, at, flip);
      EXPECT_TRUE(rc == 15008 || rc == 15006 || rc == -1)
          << r.type << ": byte " << at << " changed by " << int(flip) << " gives " << rc;
      ++refused;
    }
    EXPECT_GT(refused, 250) << r.type;
  }
}

}  // namespace
