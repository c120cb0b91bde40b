// The small loaders at their size limits: letter-to-phone models and the
// grammar loader's frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsa/g2p_res.h"
#include "res/res_errors.h"
#include "res/res_mgr.h"
#include "res_loader/res_loader_fsa.h"
#include "res_loader/res_loader_g2p.h"
#include "res_writer/lm_writer.h"

using namespace VELM_OXA;

namespace {

// Four blocks whose payloads have the given sizes.
std::string g2p_section(const std::vector<uint64_t>& sizes) {
  std::string out;
  char fill = 'a';
  for (uint64_t n : sizes) {
    out += res_writer::section_header("G2PBLOCK", 1, n, "NULL", n);
    out.append(n, fill++);
  }
  return out;
}

TEST(G2pLoader, SizeLimits) {
  Res_mgr mgr(::testing::TempDir().c_str());
  const uint64_t limit = ResLoader_G2P::kMaxModelSize;
  struct Case {
    uint64_t total;
    int code;
  };
  int id = 1;
  for (const Case& c : {Case{limit, 0}, Case{limit + 1, res_err::kBadRes}, Case{600, 0}}) {
    std::string s = g2p_section({10, 20, c.total - 4 * 128 - 10 - 20 - 8, 8});
    ASSERT_EQ(c.total, s.size());
    EXPECT_EQ(c.code, mgr.Res_addM(make_res_set(id, "G2P"), s.data(), s.size(), nullptr, 0, 0,
                                   nullptr, 255))
        << c.total;
    if (c.code == 0) {
      auto* link = dynamic_cast<GeneralResourceLink*>(mgr.Res_query(make_res_set(id, "G2P")));
      const G2pRes* m = static_cast<const G2pRes*>(link->pInnerRes);
      EXPECT_EQ(std::string(10, 'a'), m->block(G2pRes::kInputSymbols));
      EXPECT_EQ(std::string(20, 'b'), m->block(G2pRes::kOutputSymbols));
      EXPECT_EQ(std::string(8, 'd'), m->block(G2pRes::kFinals));
      EXPECT_EQ(0, mgr.Res_delete(make_res_set(id, "G2P")));
    }
    ++id;
  }
}

TEST(G2pLoader, BlocksMustLieInTheSection) {
  ResLoader_G2P loader(nullptr);
  std::string good = g2p_section({3, 4, 5, 8});
  for (size_t cut : {good.size() - 1, size_t(128 * 3 + 12), size_t(100), size_t(1)}) {
    Res* r = nullptr;
    loader.create_res(r, make_res_set(1, "G2P"), "memres");
    EXPECT_EQ(res_err::kBadRes, loader.load_imp(r, good.data(), cut, make_res_set(1, "G2P"),
                                                nullptr, 0, 0, nullptr, 255))
        << cut;
    EXPECT_EQ(nullptr, dynamic_cast<GeneralResourceLink*>(r)->pInnerRes);
    loader.unload(r);
  }
  // A size field that would wrap around.
  std::string wrap = good;
  res_writer::put_u64(wrap, 96, ~0ull - 50);
  Res* r = nullptr;
  loader.create_res(r, make_res_set(1, "G2P"), "memres");
  EXPECT_EQ(res_err::kBadRes, loader.load_imp(r, wrap.data(), wrap.size(), make_res_set(1, "G2P"),
                                              nullptr, 0, 0, nullptr, 255));
  loader.unload(r);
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
      {"FSA", 10, nullptr, 0, res_err::kBadRes},
      {"FSA", 10, two, 2, res_err::kBadRes},
      {"FSA", 10, no_triph, 1, res_err::kBadRes},
      {"FSA", 10, not_wfst, 1, res_err::kBadRes},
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

}  // namespace
