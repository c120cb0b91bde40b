// The small loaders at their size limits: letter-to-phone models, the
// grammar loader's frame, and the file load's refusals before it reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "fsa/g2p_res.h"
#include "fsa_writer/g2p_model_writer.h"
#include "personal/res_loader_personal.h"
#include "res/res_errors.h"
#include "res/res_mgr.h"
#include "res_loader/res_loader_fsa.h"
#include "res_loader/res_loader_g2p.h"
#include "res_loader/res_loader_oxa_mlp.h"
#include "res_writer/lm_writer.h"

using namespace VELM_OXA;

namespace {

// A valid model of exactly `total` bytes: the input symbol list is padded
// with NULs (an empty text ends the list), so the size is all that varies.
std::string g2p_section(uint64_t total) {
  std::string m = write_g2p_model(g2p_model_from_rules({{"a", "aa", 1}, {"b", "b|iy", 2}}));
  uint64_t len1 = 0;
  for (int i = 7; i >= 0; --i) len1 = (len1 << 8) | static_cast<uint8_t>(m[96 + i]);
  const uint64_t pad = total - m.size();
  m.insert(128 + len1, pad, '\0');
  res_writer::put_u64(m, 96, len1 + pad);
  return m;
}

TEST(G2pLoader, SizeLimits) {
  Res_mgr mgr(::testing::TempDir().c_str());
  const uint64_t limit = ResLoader_G2P::kMaxModelSize;
  struct Case {
    uint64_t total;
    int code;
  };
  int id = 1;
  for (const Case& c : {Case{limit, 0}, Case{limit + 1, res_err::kBadRes}, Case{2000, 0}}) {
    std::string s = g2p_section(c.total);
    ASSERT_EQ(c.total, s.size());
    EXPECT_EQ(c.code, mgr.Res_addM(make_res_set(id, "G2P"), s.data(), s.size(), nullptr, 0, 0,
                                   nullptr, 255))
        << c.total;
    if (c.code == 0) {
      auto* link = dynamic_cast<GeneralResourceLink*>(mgr.Res_query(make_res_set(id, "G2P")));
      const G2pRes* m = static_cast<const G2pRes*>(link->pInnerRes);
      ASSERT_NE(nullptr, m);
      EXPECT_EQ(1u, m->states.size());
      EXPECT_EQ(0, mgr.Res_delete(make_res_set(id, "G2P")));
    }
    ++id;
  }
  std::string empty;
  EXPECT_EQ(res_err::kInvParaVal,
            mgr.Res_addM(make_res_set(9, "G2P"), empty.data(), 0, nullptr, 0, 0, nullptr, 255));
}

TEST(G2pLoader, DamagedModelIsRefused) {
  ResLoader_G2P loader(nullptr);
  std::string good = g2p_section(1000);
  for (size_t cut : {good.size() - 1, size_t(300), size_t(100), size_t(1)}) {
    Res* r = nullptr;
    loader.create_res(r, make_res_set(1, "G2P"), "memres");
    EXPECT_NE(0, loader.load_imp(r, good.data(), cut, make_res_set(1, "G2P"), nullptr, 0, 0,
                                 nullptr, 255))
        << cut;
    EXPECT_EQ(nullptr, dynamic_cast<GeneralResourceLink*>(r)->pInnerRes);
    loader.unload(r);
  }
}

TEST(FsaLoaderFrame, SizeLimitsAndDependencies) {
  GeneralResourceLink words(make_res_set(-1001, "WORDSYMS"), "memres");
  GeneralResourceLink triph(make_res_set(-1002, "TRIPHONESYMS"), "memres");
  int table = 0;
  words.pInnerRes = &table;
  triph.pInnerRes = &table;
  GeneralResourceLink wfst(make_res_set(1, "WFST"), "net");
  wfst.add_sub_res(&words);
  wfst.add_sub_res(&triph);
  GeneralResourceLink half(make_res_set(2, "WFST"), "net");
  half.add_sub_res(&words);
  GeneralResourceLink lm(make_res_set(3, "LM"), "lm");
  const Res* good[] = {&wfst};
  const Res* two[] = {&wfst, &wfst};
  const Res* no_triph[] = {&half};
  const Res* not_wfst[] = {&lm};
  struct Case {
    const char* type;
    uint64_t size;
    const Res** deps;
    int n;
    int code;
  };
  const Case cases[] = {
      {"FSA", 1, good, 1, 0},
      {"FSA", 1048575, good, 1, 0},
      {"FSA", 1048576, good, 1, res_err::kBadRes},
      {"FSA", 0, good, 1, res_err::kBadRes},
      {"FSABIN", 31457279, good, 1, 0},
      {"FSABIN", 31457280, good, 1, res_err::kBadRes},
      // Without its network (none named, or one that is no network) the
      // grammar misses a resource.
      {"FSA", 10, nullptr, 0, res_err::kNotExist},
      {"FSA", 10, two, 2, res_err::kBadRes},
      {"FSA", 10, no_triph, 1, res_err::kBadRes},
      {"FSA", 10, not_wfst, 1, res_err::kNotExist},
  };
  for (const Case& c : cases) {
    const GeneralResourceLink* found = nullptr;
    EXPECT_EQ(c.code,
              ResLoader_Fsa::check_inputs(c.size, make_res_set(9, c.type), c.deps, c.n, &found))
        << c.type << " " << c.size << " " << c.n;
    if (c.code == 0) {
      EXPECT_EQ(&wfst, found);
    }
  }
}

// The process's peak resident memory so far, in KiB.
long peak_kib() {
  struct rusage u;
  return ::getrusage(RUSAGE_SELF, &u) == 0 ? u.ru_maxrss : 0;
}

// A file past a type's size bound, or a neural model whose section header
// does not describe the file, is refused by the file load with the code the
// memory load gives it after reading, before any of it is read: a sparse
// 3 GiB file costs no disk and, refused so, no memory.
TEST(FileLoad, RefusedBeforeTheFileIsRead) {
  const std::string path = ::testing::TempDir() + "/res_loader_sparse_3g.bin";
  const uint64_t size = uint64_t(3) << 30;
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ::ftruncate(fd, static_cast<off_t>(size)));
  ::close(fd);
  struct Case {
    const char* type;
    std::unique_ptr<ResLoader> loader;
  };
  const long peakBefore = peak_kib();
  Case cases[] = {
      {"FSA", std::unique_ptr<ResLoader>(new ResLoader_Fsa(nullptr))},
      {"FSABIN", std::unique_ptr<ResLoader>(new ResLoader_Fsa(nullptr))},
      {"G2P", std::unique_ptr<ResLoader>(new ResLoader_G2P(nullptr))},
      {"PERSONAL", std::unique_ptr<ResLoader>(new ResLoader_Personal(nullptr))},
      {"MLP_XN", std::unique_ptr<ResLoader>(new ResLoader_Oxa_Mlp(nullptr))},
      {"MLP_WAKEUP", std::unique_ptr<ResLoader>(new ResLoader_Oxa_Mlp(nullptr))},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.type);
    const RES_SET key = make_res_set(1, c.type);
    Res* r = nullptr;
    c.loader->create_res(r, key, path.c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(res_err::kBadRes, c.loader->load(r, path.c_str(), 0, size, key, nullptr, 0));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, log.find("Error: ret = 15008")) << log;
    delete r;
  }
  // Nothing of the file's size was made: read into a buffer, the region
  // would have raised the process's peak resident memory by 3 GiB.
  EXPECT_LT(peak_kib() - peakBefore, 256 * 1024);
  ::unlink(path.c_str());
}

}  // namespace
