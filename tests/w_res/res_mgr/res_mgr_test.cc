// The resource manager's adds, deletes, queries, forwarded calls and
// parameters, with the fake loaders of fake_loaders.h. This program replaces
// operator new (failing_new.h).
#include "res/res_mgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../../failing_new.h"
#include "fake_loaders.h"
#include "res/res_decrypt.h"
#include "res/res_errors.h"
#include "util/md5.h"

using VELM_OXA::make_res_set;
using VELM_OXA::Res;
using VELM_OXA::Res_mgr;

namespace {

// The prefix keeps this program's files apart from others in the shared temporary directory.
std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "res_mgr_test_" + name;
}

// A file of `n` bytes whose byte i is (i * 7 + 3) mod 251.
std::string pattern_file(const std::string& name, size_t n) {
  // The stream closes when the function returns, so the whole file is on disk before the caller
  // uses the path. Since 7 and 251 have no common factor, any 251 bytes in a row are all
  // different: byte 0 is 3, byte 1 is 10, byte 36 is 255 mod 251 = 4. A read that starts a few
  // bytes off therefore shows up at its first byte.
  std::string path = temp_path(name);
  std::ofstream out(path, std::ios::binary);
  for (size_t i = 0; i < n; ++i) out.put(static_cast<char>((i * 7 + 3) % 251));
  return path;
}

// Gives each test a new manager on the temporary directory. The fakes' registrations and the
// process-wide settings outlive that manager, so a test that changes such a setting has to put it
// back itself.
class ResMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before each test of the fixture in the same process, so registering the fakes a second
    // time has to be harmless.
    fake::register_fakes();
    mgr_ = new Res_mgr(::testing::TempDir().c_str());
  }
  // Deleting the manager also sweeps what a test left loaded, so a test that stops early at an
  // ASSERT does not carry its resources into the next one.
  void TearDown() override { delete mgr_; }
  // Adds `bytes` under (id, type) and returns the manager's code. An empty `deps` goes in as a
  // null pointer with count 0. The last three arguments are a payload offset of 0, no digest text
  // and dialect 255; tests that care about those call Res_addM directly.
  int add_mem(int id, const char* type, const std::string& bytes,
              const std::vector<RES_SET>& deps = {}) {
    RES_SET k = make_res_set(id, type);
    return mgr_->Res_addM(k, bytes.data(), bytes.size(), deps.empty() ? nullptr : deps.data(),
                          static_cast<int>(deps.size()), 0, nullptr, 255);
  }
  Res_mgr* mgr_ = nullptr;
};

// Walks the return codes of add, delete, query, update and save on one manager. The id and the
// type together make the key: a second type under id 1 is a new resource, while another skip or
// load mode under the same id and type is still the same one.
TEST_F(ResMgrTest, AddDeleteQueryCodes) {
  const std::string file = pattern_file("codes", 64);
  ASSERT_EQ(0, add_mem(1, fake::kPlain, "one"));
  RES_SET one = make_res_set(1, fake::kPlain);
  struct Case {
    const char* what;
    std::function<int()> call;
    int code;
  };
  // Each call is wrapped in a lambda so that it runs in the loop below, in table order, and not
  // while the table is built. Order matters, because "same id, other type" really adds a resource,
  // which stays loaded until the deletes at the end of the test.
  const std::vector<Case> cases = {
      {"same key again", [&] { return add_mem(1, fake::kPlain, "x"); }, res_err::kAlreadyExist},
      {"same key, other nSkip and load mode",
       [&] {
         // The skip of 3 would be out of range for one byte of data, yet the expected answer is
         // that the key exists: the duplicate is reported ahead of the bad skip.
         RES_SET k = make_res_set(1, fake::kPlain, 3, 9);
         return mgr_->Res_addM(k, "x", 1, nullptr, 0, 0, nullptr, 255);
       },
       res_err::kAlreadyExist},
      {"same id, other type", [&] { return add_mem(1, fake::kPlain2, "x"); }, 0},
      {"unknown type", [&] { return add_mem(2, "NOSUCHTYPE", "x"); }, res_err::kInvParaVal},
      {"type without loader", [&] { return add_mem(2, fake::kNoLoader, "x"); },
       res_err::kNotSupported},
      {"WFST from memory", [&] { return add_mem(2, "WFST", "x"); }, res_err::kNotSupported},
      {"LM from memory", [&] { return add_mem(2, "LM", "x"); }, res_err::kNotSupported},
      {"RLM from memory", [&] { return add_mem(2, "RLM", "x"); }, res_err::kNotSupported},
      {"memory add without data",
       [&] {
         return mgr_->Res_addM(make_res_set(3, fake::kPlain), nullptr, 5, nullptr, 0, 0, nullptr,
                               255);
       },
       res_err::kInvParaVal},
      {"deps count without deps",
       [&] {
         return mgr_->Res_addM(make_res_set(3, fake::kPlain), "x", 1, nullptr, 2, 0, nullptr, 255);
       },
       res_err::kInvParaVal},
      {"file add without path",
       [&] { return mgr_->Res_add(make_res_set(3, fake::kPlain), nullptr, 0, 4, nullptr, 0); },
       res_err::kInvParaVal},
      {"file that does not exist",
       [&] {
         return mgr_->Res_add(make_res_set(3, fake::kPlain), "/no/such/file", 0, 4, nullptr, 0);
       },
       res_err::kNotExist},
      {"size 0",
       [&] { return mgr_->Res_add(make_res_set(3, fake::kPlain), file.c_str(), 0, 0, nullptr, 0); },
       res_err::kInvParaVal},
      {"nSkip larger than size",
       [&] {
         // A skip of 20 in a region of 10 bytes is refused although the file itself has 64: the
         // skip is measured against the region given, not against the file.
         return mgr_->Res_add(make_res_set(3, fake::kPlain, 20), file.c_str(), 0, 10, nullptr, 0);
       },
       res_err::kInvParaVal},
      {"negative nSkip",
       [&] {
         return mgr_->Res_add(make_res_set(3, fake::kPlain, -1), file.c_str(), 0, 10, nullptr, 0);
       },
       res_err::kInvParaVal},
      {"region past the end of the file",
       [&] {
         // Bytes 60 to 69 are asked of a 64-byte file. The region has to lie wholly inside the
         // file; it is not cut down to the 4 bytes that are there.
         return mgr_->Res_add(make_res_set(3, fake::kPlain), file.c_str(), 60, 10, nullptr, 0);
       },
       res_err::kInvParaVal},
      {"loader refuses the data", [&] { return add_mem(3, fake::kPlain, "FAIL!"); },
       res_err::kBadRes},
      {"missing dependency",
       [&] { return add_mem(3, fake::kPlain, "x", {make_res_set(99, fake::kPlain)}); },
       res_err::kNotExist},
      {"delete of unknown type", [&] { return mgr_->Res_delete(make_res_set(1, "NOSUCHTYPE")); },
       res_err::kInvParaVal},
      {"delete of a key not loaded",
       [&] { return mgr_->Res_delete(make_res_set(3, fake::kPlain)); }, res_err::kNotExist},
      {"update of a key not loaded",
       [&] { return mgr_->Res_updateRes(make_res_set(3, "FSA"), "x", 1); }, res_err::kNotExist},
      {"update of a type without updates", [&] { return mgr_->Res_updateRes(one, "x", 1); },
       res_err::kNotSupported},
      {"save of a key not loaded",
       [&] {
         int w = 7;
         return mgr_->Res_saveRes(make_res_set(3, "FSA"), nullptr, 0, w);
       },
       res_err::kNotExist},
  };
  // Each call runs exactly once, and the row's text names the failing case in the output.
  for (const Case& c : cases) EXPECT_EQ(c.code, c.call()) << c.what;
  // Failed adds leave nothing behind: the key can be added afterwards.
  EXPECT_EQ(nullptr, mgr_->Res_query(make_res_set(3, fake::kPlain)));
  // Key 3 was refused in many ways above, so a record left behind by any of them would turn this 0
  // into kAlreadyExist.
  EXPECT_EQ(0, add_mem(3, fake::kPlain, "ok"));
  ASSERT_NE(nullptr, mgr_->Res_query(one));
  // The refused duplicates carried "x"; reading "one" shows that they did not replace the bytes
  // first loaded.
  EXPECT_EQ("one", fake::inner_of(mgr_->Res_query(one))->bytes);
  // A resource added from memory has no path, so its url is this fixed text.
  EXPECT_STREQ("memres", mgr_->Res_query(one)->get_url());
  EXPECT_EQ(nullptr, mgr_->Res_query_inter("anything"));
  EXPECT_EQ(0, mgr_->Res_delete(one));
  EXPECT_EQ(nullptr, mgr_->Res_query(one));
  EXPECT_EQ(res_err::kNotExist, mgr_->Res_delete(one));
  // Deleting (1, kPlain) above left the other type under id 1 in place, so it still needs its own
  // delete.
  EXPECT_EQ(0, mgr_->Res_delete(make_res_set(1, fake::kPlain2)));
  EXPECT_EQ(0, mgr_->Res_delete(make_res_set(3, fake::kPlain)));
}

// The loader must get the bytes from offset + skip up to offset + size. With skip 16, offset 100
// and size 1000 that is 984 bytes, the first being file byte 116, whose value is (116 * 7 + 3) mod
// 251 = 62.
TEST_F(ResMgrTest, FileAddReadsExactlyTheSkippedRegion) {
  const std::string path = pattern_file("region", 2000);
  struct Case {
    int32_t skip;
    uint64_t offset, size;
  };
  int id = 10;
  // The rows after the first are the limits: the whole file, its last byte alone, and a skip one
  // less than the size, which leaves a single byte.
  for (const Case& c : {Case{16, 100, 1000}, Case{0, 0, 2000}, Case{0, 1999, 1}, Case{5, 0, 6}}) {
    RES_SET k = make_res_set(id++, fake::kPlain, c.skip);
    ASSERT_EQ(0, mgr_->Res_add(k, path.c_str(), c.offset, c.size, nullptr, 0));
    Res* r = mgr_->Res_query(k);
    ASSERT_NE(nullptr, r);
    const std::string& got = fake::inner_of(r)->bytes;
    // Asserted before the loop so that a wrong length stops the test here instead of giving a
    // failure for each byte.
    ASSERT_EQ(c.size - c.skip, got.size());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(static_cast<char>(((c.offset + c.skip + i) * 7 + 3) % 251), got[i]) << i;
    }
    // For a file add the url is the path as it was passed in.
    EXPECT_STREQ(path.c_str(), r->get_url());
    EXPECT_EQ(0, mgr_->Res_delete(k));
  }
}

// A resource behind a header of the application's own is added from its file
// and from its bytes in memory alike: the same code for every skip, and the
// same bytes reach the loader.
TEST_F(ResMgrTest, FileAndMemoryAddsTakeTheSkipAlike) {
  const size_t n = 300;
  const std::string path = pattern_file("skip_both", n);
  std::string bytes;
  // Builds in memory the same bytes pattern_file wrote, so both ways of adding start from
  // identical input.
  for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>((i * 7 + 3) % 251));
  struct Case {
    int32_t skip;
    int code;
  };
  const int bad = res_err::kInvParaVal;
  int id = 40;
  // The limit is at the size of 300: a skip of 299 leaves one byte and is accepted, while 300
  // leaves none and is refused. The two ends of int32_t are there because arithmetic on them
  // overflows easily.
  for (const Case& c :
       {Case{0, 0}, Case{1, 0}, Case{128, 0}, Case{299, 0}, Case{300, bad}, Case{301, bad},
        Case{INT32_MAX, bad}, Case{-1, bad}, Case{-128, bad}, Case{INT32_MIN, bad}}) {
    // Each row takes two ids, one for the file and one for memory. Ten rows use 40 to 59, which
    // leaves 60 free for the add after the loop.
    const RES_SET fk = make_res_set(id++, fake::kPlain, c.skip);
    const RES_SET mk = make_res_set(id++, fake::kPlain, c.skip);
    EXPECT_EQ(c.code, mgr_->Res_add(fk, path.c_str(), 0, n, nullptr, 0)) << "file, " << c.skip;
    EXPECT_EQ(c.code, mgr_->Res_addM(mk, bytes.data(), n, nullptr, 0, 0, nullptr, 255))
        << "memory, " << c.skip;
    Res* fr = mgr_->Res_query(fk);
    Res* mr = mgr_->Res_query(mk);
    // The key must be found exactly when the add was accepted. This has to stop the test on a
    // mismatch, since the lines below dereference both results.
    ASSERT_EQ(c.code == 0, fr != nullptr) << c.skip;
    ASSERT_EQ(c.code == 0, mr != nullptr) << c.skip;
    if (c.code != 0) continue;
    EXPECT_EQ(bytes.substr(c.skip), fake::inner_of(fr)->bytes) << c.skip;
    EXPECT_EQ(bytes.substr(c.skip), fake::inner_of(mr)->bytes) << c.skip;
    EXPECT_EQ(0, mgr_->Res_delete(fk));
    EXPECT_EQ(0, mgr_->Res_delete(mk));
  }
  // A payload offset counts from the first byte kept.
  const RES_SET k = make_res_set(60, fake::kPlain, 128);
  // A skip of 128 leaves 300 - 128 = 172 bytes. An offset of 172, just at their end, is still
  // accepted and means an empty payload; 173 is refused, though it would fit in the 300 bytes
  // passed in.
  EXPECT_EQ(bad, mgr_->Res_addM(k, bytes.data(), n, nullptr, 0, 173, nullptr, 255));
  ASSERT_EQ(0, mgr_->Res_addM(k, bytes.data(), n, nullptr, 0, 172, nullptr, 255));
  // The loader sees the offset unchanged, not moved by the skip.
  EXPECT_EQ(172, fake::inner_of(mgr_->Res_query(k))->payloadOffset);
  EXPECT_EQ(0, mgr_->Res_delete(k));
}

// With digests off the digest text is built from the resource's key and not from its data: the
// same "abc" under two ids gives two texts, each ending in the id in decimal, sign included.
TEST_F(ResMgrTest, DigestTextAndLongUrl) {
  ASSERT_EQ(0, add_mem(3, fake::kPlain, "abc"));
  EXPECT_STREQ("NULLHMM_8K3", mgr_->Res_query(make_res_set(3, fake::kPlain))->get_md5());
  ASSERT_EQ(0, add_mem(-17, fake::kPlain, "abc"));
  EXPECT_STREQ("NULLHMM_8K-17", mgr_->Res_query(make_res_set(-17, fake::kPlain))->get_md5());
  EXPECT_EQ(0, mgr_->Res_delete(make_res_set(3, fake::kPlain)));
  EXPECT_EQ(0, mgr_->Res_delete(make_res_set(-17, fake::kPlain)));
}

// The payload offset, digest text and dialect given to Res_addM have to arrive at the loader as
// they were passed.
TEST_F(ResMgrTest, MemoryArgumentsReachTheLoader) {
  RES_SET k = make_res_set(4, fake::kPlain);
  char md5[] = "0123456789abcdef0123456789abcdef";
  const std::string data = "0123456789";
  ASSERT_EQ(0, mgr_->Res_addM(k, data.data(), data.size(), nullptr, 0, 6, md5, 3));
  const fake::Inner* in = fake::inner_of(mgr_->Res_query(k));
  EXPECT_EQ(6, in->payloadOffset);
  EXPECT_EQ(3, in->dialect);
  EXPECT_EQ(md5, in->md5arg);
  // The data has 10 bytes, so an offset of 11 lies beyond its end.
  EXPECT_EQ(res_err::kInvParaVal, mgr_->Res_addM(make_res_set(5, fake::kPlain), data.data(),
                                                 data.size(), nullptr, 0, 11, md5, 3));
  EXPECT_EQ(0, mgr_->Res_delete(k));
}

// For an acoustic model the manager deciphers the bytes before the loader gets them, and has to do
// so in a copy, because the buffer belongs to the caller, who may add it again.
TEST_F(ResMgrTest, MemoryAddOfAnAcousticModelDeciphersAPrivateCopy) {
  std::string model(300, '\0');
  // The values wrap around at 256, so the 300 bytes cover the whole range of a byte.
  for (size_t i = 0; i < model.size(); ++i) model[i] = static_cast<char>(i * 13 + 1);
  const std::string original = model;
  // Works out the expected bytes by running the same cipher directly. It starts from a new copy of
  // `original` on each call, as the cipher writes its output over its input.
  auto deciphered = [&](const char* key) {
    std::string out = original;
    EXPECT_EQ(0, iDecryptDoProcessV20190001(key, static_cast<uint32_t>(std::strlen(key)),
                                            out.data(), out.size(), &out[0]));
    return out;
  };
  ASSERT_EQ(0, add_mem(1, "MLP_XN", model));
  // Were the buffer deciphered in place, the second add below would decipher it twice.
  EXPECT_EQ(original, model);  // the caller's bytes stay as they were
  EXPECT_EQ(deciphered(kResModelKeyDefault),
            fake::inner_of(mgr_->Res_query(make_res_set(1, "MLP_XN")))->bytes);
  // The same bytes added again are deciphered again, from the same input.
  ASSERT_EQ(0, add_mem(2, "MLP_XN", model));
  EXPECT_EQ(deciphered(kResModelKeyDefault),
            fake::inner_of(mgr_->Res_query(make_res_set(2, "MLP_XN")))->bytes);
  // The key is a setting; with deciphering off the bytes pass unchanged.
  ASSERT_EQ(0, mgr_->Res_setParam("wres_param_model_key", "another-key-123"));
  ASSERT_EQ(0, add_mem(3, "MLP_XN", model));
  EXPECT_EQ(deciphered("another-key-123"),
            fake::inner_of(mgr_->Res_query(make_res_set(3, "MLP_XN")))->bytes);
  // Turns deciphering off for adds made from here on; the models already loaded keep their bytes.
  ASSERT_EQ(0, mgr_->Res_setParam("wres_is_encrypt", "0"));
  ASSERT_EQ(0, add_mem(4, "MLP_XN", model));
  EXPECT_EQ(original, fake::inner_of(mgr_->Res_query(make_res_set(4, "MLP_XN")))->bytes);
  // With digests on, the digest text is the MD5 of the bytes as parsed.
  VELM_OXA::CFG_OXA_RES::get_inst().wres_param_is_calc_md5 = true;
  ASSERT_EQ(0, add_mem(5, fake::kPlain, "abc"));
  // The flag is process-wide and is put back at once. The check that follows still sees the MD5,
  // because the digest text is settled when the resource is added, not when it is read.
  VELM_OXA::CFG_OXA_RES::get_inst().wres_param_is_calc_md5 = false;
  EXPECT_STREQ("900150983cd24fb0d6963f7d28e17f72",
               mgr_->Res_query(make_res_set(5, fake::kPlain))->get_md5());
  for (int id = 1; id <= 4; ++id) EXPECT_EQ(0, mgr_->Res_delete(make_res_set(id, "MLP_XN")));
  EXPECT_EQ(0, mgr_->Res_delete(make_res_set(5, fake::kPlain)));
}

// The digest check set through the manager is the one the loaders read: a
// resource added after it gets the MD5 of its bytes as its digest text, and
// turning it off again gives the text without a digest. Changing it while
// another thread adds resources is safe.
TEST_F(ResMgrTest, DigestCheckSetThroughTheManager) {
  // Starts from a known value, whatever ran earlier in this process.
  VELM_OXA::CFG_OXA_RES::get_inst().wres_param_is_calc_md5 = false;
  char v[8];
  ASSERT_EQ(0, mgr_->Res_setParam("wres_param_is_calc_md5", "1"));
  ASSERT_EQ(0, mgr_->Res_getParam("wres_param_is_calc_md5", v, sizeof v));
  EXPECT_STREQ("1", v);
  ASSERT_EQ(0, add_mem(1, fake::kPlain, "abc"));
  EXPECT_STREQ("900150983cd24fb0d6963f7d28e17f72",
               mgr_->Res_query(make_res_set(1, fake::kPlain))->get_md5());
  // Resource 1 was added with digests on and resource 2 comes after they are turned off; only the
  // later add gets the text without a digest.
  ASSERT_EQ(0, mgr_->Res_setParam("wres_param_is_calc_md5", "0"));
  ASSERT_EQ(0, add_mem(2, fake::kPlain, "abc"));
  EXPECT_STREQ("NULLHMM_8K2", mgr_->Res_query(make_res_set(2, fake::kPlain))->get_md5());
  // Flips the setting 200 times while this thread adds and deletes. Each add may see either value,
  // so both texts are accepted below, but a mixture of the two is not.
  std::thread setter([&] {
    for (int i = 0; i < 200; ++i)
      EXPECT_EQ(0, mgr_->Res_setParam("wres_param_is_calc_md5", i % 2 == 0 ? "1" : "0"));
  });
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(0, add_mem(3, fake::kPlain, "abc"));
    const std::string text = mgr_->Res_query(make_res_set(3, fake::kPlain))->get_md5();
    EXPECT_TRUE(text == "900150983cd24fb0d6963f7d28e17f72" || text == "NULLHMM_8K3") << text;
    ASSERT_EQ(0, mgr_->Res_delete(make_res_set(3, fake::kPlain)));
  }
  setter.join();
  // Restores the default for later tests, without relying on the last value the thread wrote.
  VELM_OXA::CFG_OXA_RES::get_inst().wres_param_is_calc_md5 = false;
  for (int id = 1; id <= 2; ++id) EXPECT_EQ(0, mgr_->Res_delete(make_res_set(id, fake::kPlain)));
}

// A resource counts those loaded with it as a dependency and cannot be deleted while that count is
// above 0. Loading b on a, then c on a and b, gives a the count 2 and b the count 1, so the
// deletes only work in the order c, b, a.
TEST_F(ResMgrTest, DependenciesBlockDeletes) {
  RES_SET a = make_res_set(1, fake::kPlain), b = make_res_set(2, fake::kPlain),
          c = make_res_set(3, fake::kPlain);
  ASSERT_EQ(0, add_mem(1, fake::kPlain, "a"));
  // The second dependency is missing: the first keeps its count.
  EXPECT_EQ(res_err::kNotExist, add_mem(2, fake::kPlain, "b", {a, make_res_set(9, "HMM_8K")}));
  EXPECT_EQ(0, mgr_->Res_query(a)->dependCount);
  // A failing load gives its dependency counts back too.
  EXPECT_EQ(res_err::kBadRes, add_mem(2, fake::kPlain, "FAIL", {a}));
  EXPECT_EQ(0, mgr_->Res_query(a)->dependCount);
  ASSERT_EQ(0, add_mem(2, fake::kPlain, "b", {a}));
  ASSERT_EQ(0, add_mem(3, fake::kPlain, "c", {a, b}));
  EXPECT_EQ(2, mgr_->Res_query(a)->dependCount);
  EXPECT_EQ(res_err::kInUse, mgr_->Res_delete(a));
  EXPECT_EQ(res_err::kInUse, mgr_->Res_delete(b));
  EXPECT_EQ(0, mgr_->Res_delete(c));
  // Deleting c gave back one of a's two counts; the one left belongs to b.
  EXPECT_EQ(1, mgr_->Res_query(a)->dependCount);
  EXPECT_EQ(0, mgr_->Res_delete(b));
  EXPECT_EQ(0, mgr_->Res_delete(a));
}

// Each allocation of an add with two dependencies fails in turn, alone or
// with the two after it: the add answers 0, or its out-of-memory code having
// given back everything it took (no record of the key, the dependencies'
// counts back to 0, nothing leaked), so that the dependencies can be deleted.
TEST_F(ResMgrTest, RefusedAddGivesBackEverythingItTook) {
  const std::string file = pattern_file("refused", 64);
  ASSERT_EQ(0, add_mem(1, fake::kPlain, "a"));
  ASSERT_EQ(0, add_mem(2, fake::kPlain, "b"));
  const std::vector<RES_SET> deps = {make_res_set(1, fake::kPlain), make_res_set(2, fake::kPlain)};
  // A type different from the two dependencies' own, loaded from the file, so the sweep goes
  // through the file-reading path of the add as well.
  const RES_SET key = make_res_set(3, fake::kPlain2);
  // With a run of 1 a single allocation fails and whatever follows it succeeds. With 3 the next
  // two fail as well, which also reaches allocations made while the first failure is being
  // handled.
  for (long run : {1L, 3L}) {
    failing_new::run() = run;
    bool fired = true;
    long refused = 0;
    // Moves the failing allocation one further on each turn. The sweep is over when an add
    // finishes before its countdown runs out, so that nothing was refused; the limit of 1000 keeps
    // a countdown that always fires from looping for ever.
    for (long k = 0; fired && k < 1000; ++k) {
      SCOPED_TRACE(testing::Message() << "run " << run << ", allocation " << k);
      // Armed directly before the add, after the trace message is built, so that the test's own
      // allocations are not counted.
      failing_new::countdown() = k;
      const int ret = mgr_->Res_add(key, file.c_str(), 0, 64, deps.data(), 2);
      // A countdown below 0 means that an allocation was refused. It is read before disarm, and
      // disarm comes before the checks because these allocate too.
      fired = failing_new::countdown() < 0;
      failing_new::disarm();
      // An add may still answer 0 although an allocation was refused, where the manager could do
      // without it; then the resource must be complete, with one count on each dependency.
      if (ret == 0) {
        for (const RES_SET& d : deps) EXPECT_EQ(1, mgr_->Res_query(d)->dependCount);
        ASSERT_EQ(0, mgr_->Res_delete(key));
      } else {
        EXPECT_EQ(res_err::kBadRes, ret);
        EXPECT_EQ(nullptr, mgr_->Res_query(key));
        ++refused;
      }
      // Holds on both paths: after a refused add, and after the delete of a successful one.
      for (const RES_SET& d : deps) ASSERT_EQ(0, mgr_->Res_query(d)->dependCount);
    }
    EXPECT_FALSE(fired) << "the sweep did not reach the end of the add";
    // Guards against a sweep that passes without testing anything because hardly any allocation
    // was hit.
    EXPECT_GT(refused, 5);
  }
  // The run length is shared by the whole program, so it goes back to 1 for the tests that follow.
  failing_new::run() = 1;
  ASSERT_EQ(0, mgr_->Res_add(key, file.c_str(), 0, 64, deps.data(), 2));
  EXPECT_EQ(0, mgr_->Res_delete(key));
  for (const RES_SET& d : deps) EXPECT_EQ(0, mgr_->Res_delete(d));
}

// Res_query_ref takes a use that has to be given back, while Res_query only looks the resource up.
// A delete is refused as long as a use is out.
TEST_F(ResMgrTest, UseCountsBlockDeletes) {
  RES_SET a = make_res_set(1, fake::kPlain);
  ASSERT_EQ(0, add_mem(1, fake::kPlain, "a"));
  Res* r = mgr_->Res_query_ref(a);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(1, r->getRefCount());
  EXPECT_EQ(res_err::kInUse, mgr_->Res_delete(a));
  EXPECT_NE(nullptr, mgr_->Res_query(a));
  // decRefCount returns the uses left. Giving back one too many stays at 0 instead of going
  // negative.
  EXPECT_EQ(0, r->decRefCount());
  EXPECT_EQ(0, r->decRefCount());  // clamped
  EXPECT_EQ(nullptr, mgr_->Res_query_ref(make_res_set(2, fake::kPlain)));
  EXPECT_EQ(0, mgr_->Res_delete(a));
}

// Loading a container also registers its sections as resources with ids of their own, drawn
// downwards from below -1000. If the first were -1001, the three here would be -1001 to -1003 and
// the other manager's two -1004 and -1005.
TEST_F(ResMgrTest, ContainerSectionsBelongToTheirContainer) {
  RES_SET box = make_res_set(50, fake::kContainer);
  ASSERT_EQ(0, add_mem(50, fake::kContainer, "SUBS:3"));
  auto* link = dynamic_cast<VELM_OXA::GeneralResourceLink*>(mgr_->Res_query(box));
  ASSERT_EQ(3, link->nSubResCount);
  const int first = link->pSubResLinks[0]->resSet.nResID;
  EXPECT_LT(first, -1000);
  EXPECT_EQ(first - 1, link->pSubResLinks[1]->resSet.nResID);
  EXPECT_EQ(first - 2, link->pSubResLinks[2]->resSet.nResID);
  // Copied by value, because the links go away with the container and the key is looked up once
  // more after that.
  RES_SET sub = link->pSubResLinks[1]->resSet;
  // Another manager draws the next ids from the same counter.
  {
    // A second manager in the same process must not hand out ids the first one has used, so the
    // count goes on from first - 3.
    Res_mgr other(::testing::TempDir().c_str());
    const std::string two = "SUBS:2";
    ASSERT_EQ(0, other.Res_addM(make_res_set(1, fake::kContainer), two.data(), two.size(), nullptr,
                                0, 0, nullptr, 255));
    auto* l2 = dynamic_cast<VELM_OXA::GeneralResourceLink*>(
        other.Res_query(make_res_set(1, fake::kContainer)));
    EXPECT_EQ(first - 3, l2->pSubResLinks[0]->resSet.nResID);
    EXPECT_EQ(first - 4, l2->pSubResLinks[1]->resSet.nResID);
    EXPECT_EQ(0, other.Res_delete(make_res_set(1, fake::kContainer)));
  }
  // A search by type gives the first section that matches; a type the container does not have
  // gives null.
  EXPECT_EQ(link->pSubResLinks[0], link->find_sub_res(fake::kSection));
  EXPECT_EQ(nullptr, link->find_sub_res("TRIPHONESYMS"));
  // A section is not deleted on its own while its container is loaded.
  EXPECT_EQ(res_err::kInUse, mgr_->Res_delete(sub));
  // More than 16 sections fail the container's load.
  EXPECT_EQ(res_err::kBadRes, add_mem(51, fake::kContainer, "SUBS:17"));
  // Taken after the failed load of 17 sections, so that whatever this load released is not
  // counted. The delete then has to unload the container and its three sections, 4 in all.
  const int before = fake::unload_count();
  EXPECT_EQ(0, mgr_->Res_delete(box));
  EXPECT_EQ(before + 4, fake::unload_count());
  EXPECT_EQ(nullptr, mgr_->Res_query(sub));
}

TEST(ResMgrLifetime, DestructorSweepsLeftResources) {
  fake::register_fakes();
  // Made by hand and not by the fixture, since the delete is what is tested here and the unload
  // count has to be read on both sides of it.
  Res_mgr* mgr = new Res_mgr(::testing::TempDir().c_str());
  auto add = [&](int id, const char* type, const std::string& bytes) {
    return mgr->Res_addM(make_res_set(id, type), bytes.data(), bytes.size(), nullptr, 0, 0, nullptr,
                         255);
  };
  ASSERT_EQ(0, add(7, fake::kContainer, "SUBS:2"));
  ASSERT_EQ(0, add(8, fake::kSection, "stand-alone section"));
  ASSERT_EQ(0, add(9, fake::kPlain, "plain"));
  const int before = fake::unload_count();
  delete mgr;
  // Container, its two sections, the stand-alone section and the plain one.
  EXPECT_EQ(before + 5, fake::unload_count());
}

// Every allocation of a manager's making may fail: the making throws and
// leaves nothing behind (LSan), or gives a manager that adds and deletes.
TEST(ResMgrLifetime, MakingSurvivesEveryAllocationFailure) {
  fake::register_fakes();
  // The path and the data are built before the countdown is armed, so that only the manager's own
  // allocations are swept.
  const std::string dir = ::testing::TempDir();
  const std::string bytes = "plain";
  bool fired = true;
  long failed = 0;
  for (long k = 0; fired && k < 1000; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k);
    Res_mgr* mgr = nullptr;
    failing_new::countdown() = k;
    try {
      // When this throws, the assignment does not happen and mgr stays null, which is how the loop
      // tells the two outcomes apart.
      mgr = new Res_mgr(dir.c_str());
    } catch (const std::bad_alloc&) {
    }
    fired = failing_new::countdown() < 0;
    failing_new::disarm();
    if (mgr == nullptr) {
      ++failed;
      continue;
    }
    const RES_SET key = make_res_set(1, fake::kPlain);
    // A manager that came into being in spite of a refused allocation has to work fully, not
    // merely exist.
    EXPECT_EQ(0, mgr->Res_addM(key, bytes.data(), bytes.size(), nullptr, 0, 0, nullptr, 255));
    EXPECT_EQ(0, mgr->Res_delete(key));
    delete mgr;
  }
  EXPECT_FALSE(fired) << "the sweep did not reach the end of the making";
  EXPECT_GT(failed, 3);
}

TEST(ResMgrLifetime, DestructorSweepsDependantsBeforeTheirDependencies) {
  fake::register_fakes();
  Res_mgr* mgr = new Res_mgr(::testing::TempDir().c_str());
  auto add = [&](int id, const std::vector<RES_SET>& deps) {
    const std::string bytes = "plain";
    return mgr->Res_addM(make_res_set(id, fake::kPlain), bytes.data(), bytes.size(),
                         deps.empty() ? nullptr : deps.data(), static_cast<int>(deps.size()), 0,
                         nullptr, 255);
  };
  // The dependencies have the smaller keys, so the sweep meets them first.
  const RES_SET a = make_res_set(1, fake::kPlain), b = make_res_set(2, fake::kPlain);
  // Resource 1 is needed by 2 and 3, and 2 is needed by 3. Unloading in key order would therefore
  // meet 1 while it is still counted; 3 has to go before 2, and 2 before 1. Resource 4 depends on
  // nothing.
  ASSERT_EQ(0, add(1, {}));
  ASSERT_EQ(0, add(2, {a}));
  ASSERT_EQ(0, add(3, {a, b}));
  ASSERT_EQ(0, add(4, {}));
  const int before = fake::unload_count();
  delete mgr;
  // Each of the four is unloaded exactly once: a dependency that was put off is neither forgotten
  // nor unloaded twice.
  EXPECT_EQ(before + 4, fake::unload_count());
}

// Takes one grammar through choosing a slot, updating, saving and reading parameters. An update
// needs a chosen slot first.
TEST_F(ResMgrTest, GrammarUpdateSaveAndParameters) {
  RES_SET g = make_res_set(20, "FSA");
  ASSERT_EQ(0, add_mem(20, "FSA", "grammar text"));
  char buf[64] = {0};
  int written = -1;
  struct Case {
    const char* what;
    std::function<int()> call;
    int code;
  };
  // The rows build on each other: "set slot" makes the later update possible, and that update is
  // what the save and the size read. Moving a row changes the codes expected after it.
  const std::vector<Case> cases = {
      {"update before a slot is chosen", [&] { return mgr_->Res_updateRes(g, "new", 3); }, 15316},
      {"set unknown parameter", [&] { return mgr_->Res_setResParam(g, "nope", "x"); }, 15113},
      {"set slot that does not exist",
       [&] { return mgr_->Res_setResParam(g, "slot_name", "other"); }, 15114},
      {"set slot", [&] { return mgr_->Res_setResParam(g, "slot_name", "main"); }, 0},
      {"set without name", [&] { return mgr_->Res_setResParam(g, nullptr, "x"); },
       res_err::kInvPara},
      {"set without value", [&] { return mgr_->Res_setResParam(g, "slot_name", nullptr); },
       res_err::kInvParaVal},
      {"update", [&] { return mgr_->Res_updateRes(g, "new body", 8); }, 0},
      {"save into a small buffer", [&] { return mgr_->Res_saveRes(g, buf, 3, written); }, 15110},
      {"save", [&] { return mgr_->Res_saveRes(g, buf, sizeof buf, written); }, 0},
      {"get size", [&] { return mgr_->Res_getResParam(g, "FSA_para_res_size", buf, 8); }, 0},
      {"get without name", [&] { return mgr_->Res_getResParam(g, nullptr, buf, 8); },
       res_err::kInvPara},
      {"get of a key not loaded",
       [&] { return mgr_->Res_getResParam(make_res_set(21, "FSA"), "FSA_para_res_size", buf, 8); },
       res_err::kNotExist},
      {"set of a key not loaded",
       [&] { return mgr_->Res_setResParam(make_res_set(21, "FSA"), "slot_name", "main"); },
       res_err::kNotExist},
      {"encryption key for a key not loaded",
       [&] { return mgr_->Res_setResParam(make_res_set(21, "FSA"), "res_encrypt_key", "k"); }, 0},
      {"encryption key of 32 characters",
       [&] { return mgr_->Res_setResParam(g, "res_encrypt_key", std::string(32, 'k').c_str()); },
       res_err::kInvParaVal},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, c.call()) << c.what;
  // "8" is the length of "new body", written by the "get size" row. The refused reads after that
  // row must have left the buffer alone.
  EXPECT_STREQ("8", buf);
  int w = 0;
  ASSERT_EQ(0, mgr_->Res_saveRes(g, buf, sizeof buf, w));
  EXPECT_EQ("new body", std::string(buf, w));

  // is_res_exist needs room for the answer and its terminator.
  char one[1];
  EXPECT_EQ(res_err::kBufTooSmall, mgr_->Res_getResParam(g, "is_res_exist", one, 1));
  char two[2];
  EXPECT_EQ(0, mgr_->Res_getResParam(g, "is_res_exist", two, 2));
  EXPECT_STREQ("1", two);
  // Unlike the other parameters, this one answers for a key that is not loaded, with "0" and no
  // error.
  EXPECT_EQ(0, mgr_->Res_getResParam(make_res_set(21, "FSA"), "is_res_exist", two, 2));
  EXPECT_STREQ("0", two);

  // A started session holds the grammar: no update.
  Res* r = mgr_->Res_query_ref(g);
  EXPECT_EQ(res_err::kInUse, mgr_->Res_updateRes(g, "x", 1));
  // The use has to be given back, or the delete below would be refused.
  r->decRefCount();
  EXPECT_EQ(0, mgr_->Res_delete(g));
}

// Whatever a loader or an inner object throws fails that call only: the key
// is not left half added and the grammar's lock is given back.
TEST_F(ResMgrTest, ExceptionsFailTheCallAndLeaveTheManagerUsable) {
  // The fake loader throws on these texts. Adding the same key again straight away shows that no
  // record of the failed add was kept.
  for (const char* data : {"NOMEM", "THROW"}) {
    EXPECT_EQ(res_err::kBadRes, add_mem(40, fake::kPlain, data)) << data;
    EXPECT_EQ(0, add_mem(40, fake::kPlain, "fine")) << data;
    EXPECT_EQ(0, mgr_->Res_delete(make_res_set(40, fake::kPlain))) << data;
  }
  RES_SET g = make_res_set(41, "FSA");
  ASSERT_EQ(0, add_mem(41, "FSA", "body"));
  ASSERT_EQ(0, mgr_->Res_setResParam(g, "slot_name", "main"));
  EXPECT_EQ(res_err::kBadRes, mgr_->Res_updateRes(g, "THROW", 5));
  // Succeeds only if the update that threw gave the grammar's lock back; the slot chosen before it
  // still holds.
  EXPECT_EQ(0, mgr_->Res_updateRes(g, "changed", 7));
  EXPECT_EQ(0, mgr_->Res_delete(g));
}

// Reaches the fake grammar behind a resource, to look at its text and its list of updates. Null
// and a resource that is not a link give null. The last cast is unchecked, so the resource has to
// be one that was loaded as "FSA".
const fake::FsaNet* fake_grammar(Res* r) {
  auto* link = dynamic_cast<VELM_OXA::GeneralResourceLink*>(r);
  if (link == nullptr) return nullptr;
  return static_cast<const fake::FsaNet*>(static_cast<gnrlResBase*>(link->pInnerRes));
}

TEST_F(ResMgrTest, UpdateInProgressExcludesSaveUpdateDeleteAndStart) {
  RES_SET g = make_res_set(30, "FSA");
  ASSERT_EQ(0, add_mem(30, "FSA", "body"));
  ASSERT_EQ(0, mgr_->Res_setResParam(g, "slot_name", "main"));
  // Closing the gate makes the next update stop half way, which turns the overlap of calls into a
  // certain event instead of a matter of timing.
  fake::FsaNet::gate().close();
  int update_rc = -1;
  // This thread has chosen no slot itself, yet its update succeeds: the choice made above on the
  // main thread serves it.
  std::thread t([&] { update_rc = mgr_->Res_updateRes(g, "changed", 7); });
  // Returns once the update is inside. Without this wait the delete below could run before the
  // update had begun, and succeed.
  fake::FsaNet::gate().wait_inside();
  // A second update, a slot choice and a save wait for it in turn (the
  // update and the slot choice once failed at once with 15019, the save
  // with 15018); a delete is refused.
  char buf[16];
  int w = 0;
  int second_rc = -1, slot_rc = -1, save_rc = -1;
  std::thread second([&] {
    slot_rc = mgr_->Res_setResParam(g, "slot_name", "main");
    second_rc = mgr_->Res_updateRes(g, "x", 1);
    save_rc = mgr_->Res_saveRes(g, buf, sizeof buf, w);
  });
  // The delete must answer at once. If it waited for the update, both would hang, because the gate
  // is opened by this same thread on the next line.
  EXPECT_EQ(res_err::kInUse, mgr_->Res_delete(g));
  fake::FsaNet::gate().open();
  t.join();
  second.join();
  EXPECT_EQ(0, update_rc);
  EXPECT_EQ(0, slot_rc);
  EXPECT_EQ(0, second_rc);
  EXPECT_EQ(0, save_rc);
  // The save comes after the second update on the same thread, so it reads "x" and not "changed".
  EXPECT_EQ("x", std::string(buf, w));

  // A session start waits for an update and takes the updated grammar (it
  // once got nothing, and the session started without its grammar).
  fake::FsaNet::gate().close();
  std::thread third([&] { update_rc = mgr_->Res_updateRes(g, "third", 5); });
  fake::FsaNet::gate().wait_inside();
  Res* taken = nullptr;
  std::string seen;
  std::thread start([&] {
    taken = mgr_->Res_query_ref(g);
    // The text is read while the use is held, so no other update can change it in between.
    if (taken != nullptr) seen = fake_grammar(taken)->body();
  });
  fake::FsaNet::gate().open();
  third.join();
  start.join();
  EXPECT_EQ(0, update_rc);
  ASSERT_NE(nullptr, taken);
  EXPECT_EQ("third", seen);
  // Gives back the only use, so that the slot can be chosen and the grammar deleted below.
  EXPECT_EQ(0, taken->decRefCount());
  // The lock is given back: the slot can be chosen again.
  EXPECT_EQ(0, mgr_->Res_setResParam(g, "slot_name", "main"));
  EXPECT_EQ(0, mgr_->Res_delete(g));
}

// Each caller's update lands in the slot that caller chose, whatever another
// caller chose in between (an update meant for one slot once landed in the
// slot another thread had chosen last).
TEST_F(ResMgrTest, EachThreadUpdatesTheSlotItChose) {
  RES_SET g = make_res_set(32, "FSA");
  ASSERT_EQ(0, add_mem(32, "FSA", "body"));
  // First caller chooses "main"; the second chooses "second"; then each
  // updates, the first one last.
  std::promise<void> firstChose, secondDone;
  int rc1 = -1, rc2 = -1, rc3 = -1, rc4 = -1;
  std::thread first([&] {
    rc1 = mgr_->Res_setResParam(g, "slot_name", "main");
    firstChose.set_value();
    secondDone.get_future().wait();
    rc3 = mgr_->Res_updateRes(g, "for main", 8);
  });
  std::thread second([&] {
    firstChose.get_future().wait();
    rc2 = mgr_->Res_setResParam(g, "slot_name", "second");
    rc4 = mgr_->Res_updateRes(g, "for second", 10);
    secondDone.set_value();
  });
  first.join();
  second.join();
  EXPECT_EQ(0, rc1);
  EXPECT_EQ(0, rc2);
  EXPECT_EQ(0, rc3);
  EXPECT_EQ(0, rc4);
  Res* r = mgr_->Res_query_ref(g);
  ASSERT_NE(nullptr, r);
  // Each entry of the list is the slot, a colon and the text, in the order the updates were made.
  EXPECT_EQ((std::vector<std::string>{"second:for second", "main:for main"}),
            fake_grammar(r)->updates());
  r->decRefCount();

  // Many callers at once, each on its own slot: none is refused, none
  // crosses into another's slot.
  std::vector<std::thread> callers;
  std::atomic<int> failures{0};
  // Threads 0 and 2 use "main", 1 and 3 use "second", so there is contention both within a slot
  // and between slots.
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&, t] {
      const std::string slot = t % 2 == 0 ? "main" : "second";
      for (int i = 0; i < 50; ++i) {
        if (mgr_->Res_setResParam(g, "slot_name", slot.c_str()) != 0) ++failures;
        // The text begins with the slot's name, so an entry such as "main:main2" proves by itself
        // that it landed where it was meant to.
        const std::string text = slot + std::to_string(t);
        if (mgr_->Res_updateRes(g, text.data(), int(text.size())) != 0) ++failures;
      }
    });
  for (std::thread& c : callers) c.join();
  EXPECT_EQ(0, failures.load());
  r = mgr_->Res_query_ref(g);
  ASSERT_NE(nullptr, r);
  const std::vector<std::string>& updates = fake_grammar(r)->updates();
  // The two updates from the first part plus 4 threads times 50; a lost or doubled update changes
  // the sum.
  EXPECT_EQ(2u + 200u, updates.size());
  // Starts at 2 because the first two entries carry the texts "for second" and "for main", which
  // do not begin with the slot's name.
  for (size_t i = 2; i < updates.size(); ++i) {
    const std::string& u = updates[i];
    const std::string slot = u.substr(0, u.find(':'));
    EXPECT_EQ(slot, u.substr(u.find(':') + 1, slot.size())) << u;
  }
  r->decRefCount();
  EXPECT_EQ(0, mgr_->Res_delete(g));
}

// A grammar replaced while sessions hold it: later starts take the new one,
// the held one stays whole until its last use is given back, and then it is
// freed with the dependency count it took.
TEST_F(ResMgrTest, ReplacedGrammarIsFreedWithItsLastUse) {
  ASSERT_EQ(0, add_mem(50, fake::kPlain, "lexicon"));
  RES_SET lexicon = make_res_set(50, fake::kPlain);
  RES_SET g = make_res_set(51, "FSA");
  ASSERT_EQ(0, add_mem(51, "FSA", "old list", {lexicon}));
  // A plain lookup that takes no use. The pointer stays good because the lexicon is deleted only
  // near the end, and the grammar's dependency keeps it loaded until then.
  Res* lex = mgr_->Res_query(lexicon);
  ASSERT_NE(nullptr, lex);
  ASSERT_EQ(0, mgr_->Res_setResParam(g, "slot_name", "main"));

  struct Refusal {
    const char* what;
    RES_SET key;
    const char* data;
    int code;
  };
  const Refusal refusals[] = {
      {"a grammar not loaded", make_res_set(52, "FSA"), "text", res_err::kNotExist},
      {"a resource that is no grammar", lexicon, "text", res_err::kNotSupported},
      {"a text that does not compile", g, "BAD text", 15108},
  };
  for (const Refusal& r : refusals)
    EXPECT_EQ(r.code, mgr_->Res_replace(r.key, r.data, int(std::strlen(r.data)))) << r.what;
  EXPECT_EQ(res_err::kInvParaVal, mgr_->Res_replace(g, nullptr, 4));
  EXPECT_EQ(res_err::kInvParaVal, mgr_->Res_replace(g, "text", 0));
  // None of the refused replacements may leave a count of its own on the lexicon; the 1 belongs to
  // the loaded grammar.
  EXPECT_EQ(1, lex->getDependCount());

  Res* held1 = mgr_->Res_query_ref(g);
  Res* held2 = mgr_->Res_query_ref(g);
  ASSERT_EQ(held1, held2);
  // Goes through although two uses are out, where an update or a delete would be refused: the key
  // gets a new grammar and the holders keep the old one.
  EXPECT_EQ(0, mgr_->Res_replace(g, "new list", 8));
  // The held grammar is whole; a start now takes the new one.
  EXPECT_EQ("old list", fake_grammar(held1)->body());
  Res* fresh = mgr_->Res_query_ref(g);
  ASSERT_NE(nullptr, fresh);
  EXPECT_NE(held1, fresh);
  EXPECT_EQ("new list", fake_grammar(fresh)->body());
  // The old and the new grammar are both alive now, and each holds its own count on the lexicon.
  EXPECT_EQ(2, lex->getDependCount());
  // The slot this thread chose holds for the new grammar too.
  EXPECT_EQ(res_err::kInUse, mgr_->Res_updateRes(g, "x", 1));
  EXPECT_EQ(0, mgr_->Res_release(fresh));
  // Allowed as soon as `fresh` is given back. The uses held1 and held2 are still out, but they
  // belong to the old grammar and do not block the new one.
  EXPECT_EQ(0, mgr_->Res_updateRes(g, "added", 5));
  EXPECT_EQ(std::vector<std::string>{"main:added"}, fake_grammar(mgr_->Res_query(g))->updates());

  // Res_release returns the uses left on the grammar it is given: 1 here, so the old grammar
  // stays, and 0 for the second, which frees it and drops its count on the lexicon. Neither held
  // pointer may be used after that.
  EXPECT_EQ(1, mgr_->Res_release(held1));
  EXPECT_EQ(2, lex->getDependCount());
  EXPECT_EQ(0, mgr_->Res_release(held2));  // the old grammar is freed
  EXPECT_EQ(1, lex->getDependCount());

  // Replaced with nobody holding it: freed at once.
  EXPECT_EQ(0, mgr_->Res_replace(g, "third list", 10));
  // The new grammar took a count and the old one gave its own back, so the sum is 1 again.
  EXPECT_EQ(1, lex->getDependCount());
  EXPECT_EQ(res_err::kInUse, mgr_->Res_delete(lexicon));
  EXPECT_EQ(0, mgr_->Res_delete(g));
  EXPECT_EQ(0, mgr_->Res_delete(lexicon));

  // A manager brought down while a replaced grammar is still held frees it.
  ASSERT_EQ(0, add_mem(53, fake::kPlain, "lexicon"));
  ASSERT_EQ(0, add_mem(54, "FSA", "list", {make_res_set(53, fake::kPlain)}));
  // This use is deliberately not given back: the grammar replaced on the next line is still held
  // when TearDown deletes the manager.
  ASSERT_NE(nullptr, mgr_->Res_query_ref(make_res_set(54, "FSA")));
  EXPECT_EQ(0, mgr_->Res_replace(make_res_set(54, "FSA"), "list 2", 6));
}

TEST_F(ResMgrTest, SaveInProgressExcludesSlotChange) {
  RES_SET g = make_res_set(31, "FSA");
  ASSERT_EQ(0, add_mem(31, "FSA", "body"));
  // The save is stopped half way by the same gate that stops the updates.
  fake::FsaNet::gate().close();
  int save_rc = -1;
  char out[16];
  int w = 0;
  std::thread t([&] { save_rc = mgr_->Res_saveRes(g, out, sizeof out, w); });
  fake::FsaNet::gate().wait_inside();
  // Choosing the slot would change what the save reads: it waits for the
  // save (it once failed with 15019).
  int main_rc = -1, other_rc = -1;
  std::thread choose([&] {
    main_rc = mgr_->Res_setResParam(g, "slot_name", "main");
    // A slot that does not exist gets its own code, 15114, even when the call comes during a save;
    // being busy does not hide the real answer.
    other_rc = mgr_->Res_setResParam(g, "slot_name", "other");
  });
  fake::FsaNet::gate().open();
  t.join();
  choose.join();
  EXPECT_EQ(0, save_rc);
  EXPECT_EQ(0, main_rc);
  EXPECT_EQ(15114, other_rc);
  EXPECT_EQ(0, mgr_->Res_setResParam(g, "slot_name", "main"));
  EXPECT_EQ(0, mgr_->Res_delete(g));
}

// Sets and reads the manager's settings by name. Some can be written but not read back, and a
// refused value leaves the old one in place.
TEST_F(ResMgrTest, ManagerParameters) {
  char buf[64];
  struct Case {
    const char* name;
    const char* value;  // null: read only
    int set_code;
    int get_code;
    const char* reads;
  };
  // The rows run in order on one manager. "bogus" is refused and the read still gives "FromMemory"
  // from the row before. Names of load types are matched with their case, numbers may have a sign
  // or be hexadecimal, and spaces in a path are kept. A model key of 5 characters is refused and
  // one of 8 accepted, and neither can be read back.
  const std::vector<Case> cases = {
      {"wres_is_encrypt", nullptr, 0, 0, "1"},
      {"wres_param_is_calc_md5", nullptr, 0, 0, "0"},
      {"wres_param_vad_addtype", nullptr, 0, 0, "FromFile"},
      {"wres_punish_coefficient", nullptr, 0, 0, "5"},
      {"wres_param_lmLoad", "yes", res_err::kInvPara, 0, "0"},
      {"wres_param_lmLoad", "+1", 0, 0, "1"},
      {"wres_param_save_path", " /tmp/x ", 0, 0, " /tmp/x "},
      {"wres_param_mlp_addtype", "FromMemory", 0, 0, "FromMemory"},
      {"wres_param_mlp_addtype", "bogus", res_err::kInvParaVal, 0, "FromMemory"},
      {"wres_param_lm_addtype", "fromfile", res_err::kInvParaVal, 0, "FromFileNonLoad"},
      {"fsalevel1", "0x400", 0, res_err::kInvPara, nullptr},
      {"fsalevel2", "word", res_err::kInvPara, res_err::kInvPara, nullptr},
      {"wres_param_normal_none", "1", res_err::kInvPara, res_err::kInvPara, nullptr},
      {"no_such_param", "1", res_err::kInvPara, res_err::kInvPara, nullptr},
      {"wres_param_model_key", "short", res_err::kInvPara, res_err::kInvPara, nullptr},
      {"wres_param_model_key", "12345678", 0, res_err::kInvPara, nullptr},
  };
  for (const Case& c : cases) {
    if (c.value != nullptr) EXPECT_EQ(c.set_code, mgr_->Res_setParam(c.name, c.value)) << c.name;
    EXPECT_EQ(c.get_code, mgr_->Res_getParam(c.name, buf, sizeof buf)) << c.name;
    if (c.reads != nullptr) EXPECT_STREQ(c.reads, buf) << c.name;
  }
  // fsalevel1 cannot be read by name, so the stored value is checked in the settings object: 0x400
  // is 1024, and the refused "word" went to fsalevel2.
  EXPECT_EQ(1024, mgr_->res_cfg()->fsalevel1);
  EXPECT_EQ(res_err::kInvPara, mgr_->Res_setParam(nullptr, "1"));
  EXPECT_EQ(res_err::kInvParaVal, mgr_->Res_setParam("wres_is_ctc", nullptr));
  EXPECT_EQ(res_err::kInvPara, mgr_->Res_getParam(nullptr, buf, 8));
  // "FromFile" has 8 characters and needs 9 with its terminator, so a buffer of 8 is one too
  // small.
  EXPECT_EQ(res_err::kBufTooSmall, mgr_->Res_getParam("wres_param_vad_addtype", buf, 8));
  // A buffer of size 0 is reported before the name is judged; with room in the buffer this name
  // gives kInvPara, as in the table.
  EXPECT_EQ(res_err::kBufTooSmall, mgr_->Res_getParam("fsalevel1", buf, 0));
  // The grammar values reach the process-wide settings too.
  VELM_OXA::CFG_OXA_RES& global = VELM_OXA::CFG_OXA_RES::get_inst();
  const float saved = global.wres_punish_coefficient;
  ASSERT_EQ(0, mgr_->Res_setParam("wres_punish_coefficient", "2.5"));
  EXPECT_FLOAT_EQ(2.5f, global.wres_punish_coefficient);
  // Written back by hand, because the process-wide value outlives this manager and would reach
  // later tests.
  global.wres_punish_coefficient = saved;
  const bool saved_ctc = global.wres_is_ctc;
  ASSERT_EQ(0, mgr_->Res_setParam("wres_is_ctc", "1"));
  // Unlike the coefficient above, this setting stays with the manager and leaves the process-wide
  // value as it was.
  EXPECT_EQ(saved_ctc, global.wres_is_ctc);
}

// The exported pair has to accept null on both sides: a manager can be made without a directory,
// and destroying null does nothing.
TEST(ResMgrExports, CreateAndDestroy) {
  VELM_OXA::IRes_mgr* m = createOxaResMgr(nullptr);
  ASSERT_NE(nullptr, m);
  destroyOxaResMgr(m);
  destroyOxaResMgr(nullptr);
}

}  // namespace
