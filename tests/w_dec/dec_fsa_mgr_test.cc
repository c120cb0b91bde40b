// The grammar-network manager: one id space over several grammar networks,
// the start node's entry arcs, node look-ups against a plain scan, refusals
// that leave the manager as it was, and the networks' own words.
#include "fsa/dec_fsa_mgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "fsa/fsa_res.h"

namespace {

// Networks with the given node counts (node table: count + 1, the spare).
struct Nets {
  explicit Nets(std::vector<int> counts) {
    for (int c : counts) {
      std::unique_ptr<FsaRes> r(new FsaRes());
      r->nodeCount = c;
      r->nodes.resize(static_cast<size_t>(c) + 1);
      r->extendWords = {"w" + std::to_string(c) + "a", "w" + std::to_string(c) + "b"};
      tagDecResSet e;
      e.pRes = r.get();
      std::strcpy(e.szResType, "FSA_NET");
      entries.push_back(e);
      nets.push_back(std::move(r));
    }
  }
  int count() const { return static_cast<int>(entries.size()); }
  std::vector<std::unique_ptr<FsaRes>> nets;
  std::vector<tagDecResSet> entries;
};

// The owner of a global id by a plain scan: (network, local id), or -1.
int scan(const std::vector<int>& counts, uint32_t id, uint32_t* local) {
  uint32_t start = 1;
  for (size_t i = 0; i < counts.size(); ++i) {
    if (id >= start && id < start + static_cast<uint32_t>(counts[i])) {
      *local = id - start;
      return static_cast<int>(i);
    }
    start += static_cast<uint32_t>(counts[i]);
  }
  return -1;
}

TEST(DecFsaNetMgr, ThreeNetworksShareOneIdSpace) {
  Nets nets({100, 50, 20});
  DecFsaNetMgr mgr;
  ASSERT_EQ(0, mgr.set_FsaMgr_res(nets.entries.data(), 3));
  EXPECT_EQ(3, mgr.nNetCount);
  EXPECT_EQ(1u, mgr.nNetStart[0]);
  EXPECT_EQ(101u, mgr.nNetStart[1]);
  EXPECT_EQ(151u, mgr.nNetStart[2]);
  EXPECT_EQ(0x7FFFFFFFu, mgr.nNetStart[3]);
  EXPECT_EQ(50u, mgr.nNetNodeCount[1]);
  // The start node: three entry arcs in network order, read through the
  // record's accessors.
  EXPECT_EQ(3, mgr.rootNode.arcCount());
  const uint32_t starts[] = {1, 101, 151};
  const tagFsaTriphoneNetArc* a = mgr.rootNode.arcs;
  for (uint32_t s : starts) {
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(static_cast<int32_t>(s), a->to());
    EXPECT_EQ(0, a->triphone());
    EXPECT_EQ(0, a->label());
    int16_t weight;
    std::memcpy(&weight, reinterpret_cast<const char*>(a), sizeof weight);
    EXPECT_EQ(0, weight);
    a = a->next;
  }
  EXPECT_EQ(nullptr, a);
  EXPECT_EQ(&mgr.rootNode, mgr.get_node(0));

  uint32_t local = 0;
  EXPECT_EQ(1, mgr.get_fsa_index(120, local));
  EXPECT_EQ(19u, local);
  EXPECT_EQ(&nets.nets[1]->nodes[19], mgr.get_node(120));
  EXPECT_EQ(1u, mgr.nCurNet);
  // Ids past the totals, and 0, belong to no network (never the last one).
  for (uint32_t id : {171u, 172u, 0x7FFFFFFEu, 0xFFFFFFFFu, 0u}) {
    EXPECT_EQ(-1, mgr.get_fsa_index(id, local)) << id;
    if (id != 0) {
      EXPECT_EQ(nullptr, mgr.get_node(id)) << id;
    }
  }
}

TEST(DecFsaNetMgr, LookupsAgreeWithAPlainScan) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<int> counts(1 + rng() % DecFsaNetMgr::kMaxNets);
    for (int& c : counts) c = static_cast<int>(rng() % 40);  // empty networks too
    Nets nets(counts);
    DecFsaNetMgr mgr;
    ASSERT_EQ(0, mgr.set_FsaMgr_res(nets.entries.data(), nets.count()));
    uint32_t total = 1;
    for (int c : counts) total += static_cast<uint32_t>(c);
    // Every id once in order, then random ids: the cache must not matter.
    std::vector<uint32_t> ids;
    for (uint32_t id = 1; id <= total + 2; ++id) ids.push_back(id);
    for (int k = 0; k < 200; ++k) ids.push_back(1 + rng() % (total + 3));
    for (uint32_t id : ids) {
      uint32_t want = 0, got = 0;
      const int net = scan(counts, id, &want);
      ASSERT_EQ(net, mgr.get_fsa_index(id, got)) << id;
      if (net >= 0) {
        EXPECT_EQ(want, got);
        EXPECT_EQ(&nets.nets[static_cast<size_t>(net)]->nodes[want], mgr.get_node(id));
      }
    }
  }
}

TEST(DecFsaNetMgr, RefusalsLeaveTheManagerAsItWas) {
  Nets nets({100, 50, 20});
  DecFsaNetMgr mgr;
  ASSERT_EQ(0, mgr.set_FsaMgr_res(nets.entries.data(), 3));
  const auto same = [&] {
    return mgr.nNetCount == 3 && mgr.nNetStart[2] == 151 && mgr.rootNode.arcCount() == 3 &&
           mgr.rootNode.arcs == mgr.vRootArcs.data() && mgr.pNets[2] == nets.nets[2].get();
  };
  Nets sixteen(std::vector<int>(16, 5));
  EXPECT_EQ(12015, mgr.set_FsaMgr_res(sixteen.entries.data(), 16));
  EXPECT_TRUE(same());
  EXPECT_EQ(12015, mgr.set_FsaMgr_res(nets.entries.data(), 0));
  EXPECT_TRUE(same());
  EXPECT_EQ(12014, mgr.set_FsaMgr_res(nullptr, 2));
  EXPECT_TRUE(same());
  // A null network, a node table shorter than its count, a network that
  // starts beyond what an entry arc can address.
  Nets bad({10, 10});
  bad.entries[1].pRes = nullptr;
  EXPECT_EQ(12014, mgr.set_FsaMgr_res(bad.entries.data(), 2));
  Nets shortTable({10});
  shortTable.nets[0]->nodes.resize(5);
  EXPECT_EQ(12014, mgr.set_FsaMgr_res(shortTable.entries.data(), 1));
  // (one network of 300000 nodes 15 times: the last would start at 4200001)
  Nets large({300000});
  std::vector<tagDecResSet> repeated(15, large.entries[0]);
  EXPECT_EQ(12014, mgr.set_FsaMgr_res(repeated.data(), 15));
  EXPECT_EQ(0, DecFsaNetMgr().set_FsaMgr_res(repeated.data(), 14));
  EXPECT_TRUE(same());
  // Filling again replaces the contents.
  Nets two({7, 8});
  ASSERT_EQ(0, mgr.set_FsaMgr_res(two.entries.data(), 2));
  EXPECT_EQ(2, mgr.count());
  EXPECT_EQ(8u, mgr.nNetStart[1]);
  EXPECT_EQ(0x7FFFFFFFu, mgr.nNetStart[2]);
  EXPECT_EQ(2, mgr.rootNode.arcCount());
  EXPECT_EQ(nullptr, mgr.vRootArcs[1].next);
  uint32_t local = 0;
  EXPECT_EQ(-1, mgr.get_fsa_index(16, local));
}

TEST(DecFsaNetMgr, OwnWordsOfANetwork) {
  Nets nets({4, 6});
  DecFsaNetMgr mgr;
  ASSERT_EQ(0, mgr.set_FsaMgr_res(nets.entries.data(), 2));
  struct Case {
    int word, net;
    const char* text;
  } cases[] = {{0, 0, "w4a"}, {1, 1, "w6b"}, {2, 0, "-"}, {-1, 0, "-"}, {0, 2, "-"}, {0, -1, "-"}};
  for (const Case& c : cases) {
    std::string w = "old";
    EXPECT_EQ(0, mgr.outdict_get_wordstr(c.word, c.net, w));
    EXPECT_EQ(c.text, w) << c.word << " " << c.net;
  }
}

}  // namespace
