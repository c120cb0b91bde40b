// Triphone-level network over hand-made phone networks: numbering, the
// opening nodes, the spare node and final nodes, triphone fall-backs to
// silence contexts, arc weights with the punish coefficient, and the packed
// field limits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fsa/fsa_net.h"
#include "fsa_writer/lexicon_fixture.h"

namespace {

// Phones sorted by name get ids: aa bb blank cc sil.
const char kTriphones[] =
    "-\nsil\naa\nbb\ncc\nblank\n"
    "sil-sil+aa\n"
    "sil-bb+sil\n";

struct PhoneArc {
  int from, to;
  const char* phone;
  int label, weight;
};

class FsaNetTriphone : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    lex_ = make_lexicon(kTriphones, "<eps>\n<s>\n</s>\n", &err);
    ASSERT_TRUE(lex_ != nullptr) << err;
    net_.reset(new FsaNet);
    net_->setRes(lex_->words.get(), lex_->triphones.get(), nullptr);
  }
  int ph(const char* name) { return lex_->triphones->get_phone(name); }
  int tri(const char* l, const char* c, const char* r) {
    return lex_->triphones->get_triphoneID(ph(l), ph(c), ph(r));
  }
  void build(int nodes, const std::vector<PhoneArc>& arcs) {
    net_->phoneArcSets.assign(nodes, PhoneArcSet());
    for (const PhoneArc& a : arcs) {
      tagFsaPhoneNetArc* p = net_->phoneArcPool->Malloc();
      p->reset();
      p->from = a.from;
      p->to = a.to;
      p->phone = ph(a.phone);
      p->label = a.label;
      p->weight = static_cast<int16_t>(a.weight);
      net_->phoneArcSets[a.from].insert(p);
    }
  }
  // The arcs of a node as (target, triphone, label, weight), in list order.
  std::vector<std::vector<int>> arcs(int node) {
    std::vector<std::vector<int>> v;
    for (const tagFsaTriphoneNetArc* a = net_->fsaRes()->nodes[node].arcs; a != nullptr;
         a = a->next)
      v.push_back({a->to(), a->triphone(), a->label(), a->weight});
    return v;
  }

  std::unique_ptr<LexiconFixture> lex_;
  std::unique_ptr<FsaNet> net_;
};

const int kEps = 0, kStart = 1, kWordA = 7, kWordB = 9;

// 0 -sil-> 1 -sil-> 2; 2 -aa:A-> 3; 2 -bb(w 100)-> 4 -cc:B(w 300)-> 3; 3 -sil-> 5.
std::vector<PhoneArc> small_net() {
  return {{0, 1, "sil", kEps, 0},  {1, 2, "sil", kEps, 0},    {2, 3, "aa", kWordA, 0},
          {2, 4, "bb", kEps, 100}, {4, 3, "cc", kWordB, 300}, {3, 5, "sil", kEps, 0}};
}

TEST_F(FsaNetTriphone, NumberingOpeningNodesFallbacksAndFinals) {
  build(6, small_net());
  ASSERT_EQ(net_->expandPhoneLevelNet2TriphLevelNet(kStart), 0);
  net_->getTriphoneNetOutArc_finalNodeCount();
  const FsaRes& res = *net_->fsaRes();
  const int sil = lex_->triphones->get_siltriphoneID();
  ASSERT_GT(sil, 0);
  ASSERT_GT(tri("sil", "sil", "aa"), 0);
  ASSERT_EQ(tri("sil", "sil", "bb"), -1);
  ASSERT_EQ(tri("sil", "bb", "cc"), -1);

  // Breadth first from node 1 over out-arcs sorted by target phone node.
  EXPECT_EQ(res.nodeCount, 7);
  typedef std::vector<std::vector<int>> Arcs;
  EXPECT_EQ(arcs(0), (Arcs{{1, sil, kStart, 0}}));
  // (sil, sil, bb) and (sil, sil, sil) are missing: the silence triphone, weight -w.
  EXPECT_EQ(arcs(1), (Arcs{{3, sil, kEps, 0}, {2, tri("sil", "sil", "aa"), kWordA, 1280}}));
  // Into the closing silence: silence triphone and -w.
  EXPECT_EQ(arcs(2), (Arcs{{4, sil, kEps, 0}}));
  // (sil, bb, cc) falls back to (sil, bb, sil); 5 x 256 - 100.
  EXPECT_EQ(arcs(3), (Arcs{{5, tri("sil", "bb", "sil"), kWordB, 1180}}));
  EXPECT_TRUE(arcs(4).empty());
  EXPECT_EQ(arcs(5), (Arcs{{6, sil, kEps, -300}}));
  EXPECT_TRUE(arcs(6).empty());

  // One spare node beyond the network, not counted as final.
  ASSERT_EQ(res.nodes.size(), 8u);
  EXPECT_EQ(res.nodes[7].arcs, nullptr);
  EXPECT_EQ(res.nodes[7].level(), 1u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(res.nodes[i].level(), 1u);
  EXPECT_EQ(res.arcCount, 6);
  EXPECT_EQ(res.finalNodeCount, 2);
  EXPECT_EQ(res.finalNodes, (std::vector<int32_t>{4, 6}));
  // Node 1 sits between the two opening silence arcs.
  ASSERT_EQ(res.borderIdentifiers.count(1), 1u);
  EXPECT_EQ(res.borderIdentifiers.at(1)->phoneNode, 1);
  EXPECT_EQ(res.borderIdentifiers.at(1)->leavingArc->to, 2);
  // No slots: no border contexts.
  EXPECT_TRUE(net_->leftBorderContexts.empty());
  EXPECT_TRUE(net_->rightBorderContexts.empty());
}

TEST_F(FsaNetTriphone, PunishCoefficientAndSaturation) {
  struct Case {
    float k;
    int weight;    // of the bb arc
    int expected;  // of the triphone arc that carries bb
  } cases[] = {{5.0f, 100, 1180},  {2.5f, 100, 540},     {0.0f, 100, -100},    {0.1f, 0, 25},
               {200.0f, 0, 32767}, {-200.0f, 0, -32768}, {5.0f, -32768, 32767}};
  for (const Case& c : cases) {
    SetUp();
    FsaCompileOptions options;
    options.punishCoefficient = c.k;
    net_->setCompileOptions(options);
    std::vector<PhoneArc> a = small_net();
    a[3].weight = c.weight;
    build(6, a);
    ASSERT_EQ(net_->expandPhoneLevelNet2TriphLevelNet(kStart), 0);
    EXPECT_EQ(arcs(3).at(0).at(3), c.expected) << c.k << " " << c.weight;
  }
}

TEST_F(FsaNetTriphone, SharedPairsAndLabelLimit) {
  // Two words into one node share the targets reached over the same pair of
  // phone arcs; the nodes before differ only in their left context.
  build(6, {{0, 1, "sil", kEps, 0},
            {1, 2, "sil", kEps, 0},
            {2, 3, "aa", kWordA, 0},
            {2, 3, "bb", kWordB, 0},
            {3, 4, "cc", kEps, 0},
            {4, 5, "sil", kEps, 0}});
  ASSERT_EQ(net_->expandPhoneLevelNet2TriphLevelNet(kStart), 0);
  const std::vector<std::vector<int>> a2 = arcs(2), a3 = arcs(3);
  ASSERT_EQ(a2.size(), 1u);
  ASSERT_EQ(a3.size(), 1u);
  EXPECT_NE(a2[0][0], a3[0][0]);  // (aa, cc) and (bb, cc) are different pairs
  EXPECT_EQ(arcs(a2[0][0]), arcs(a3[0][0]));

  // A label that the packed word cannot hold fails the build instead of
  // losing its upper bits.
  for (int label : {tagFsaTriphoneNetArc::kMaxLabel, tagFsaTriphoneNetArc::kMaxLabel + 1}) {
    SetUp();
    std::vector<PhoneArc> a = small_net();
    a[2].label = label;
    build(6, a);
    EXPECT_EQ(net_->expandPhoneLevelNet2TriphLevelNet(kStart),
              label == tagFsaTriphoneNetArc::kMaxLabel ? 0 : 15208);
  }
  // Without the two opening silence arcs there is no network to build.
  SetUp();
  build(3, {{0, 1, "sil", kEps, 0}});
  EXPECT_EQ(net_->expandPhoneLevelNet2TriphLevelNet(kStart), 15208);
}

TEST(FsaTriphoneArc, PackedFieldsKeepTheirBits) {
  tagFsaTriphoneNetArc a;
  a.reset();
  EXPECT_EQ(a.to(), 0);
  EXPECT_EQ(a.triphone(), 8388607);
  EXPECT_EQ(a.label(), 524287);
  a.set(4194303, 8388606, 524286);
  EXPECT_EQ(a.to(), 4194303);
  EXPECT_EQ(a.triphone(), 8388606);
  EXPECT_EQ(a.label(), 524286);
  a.set(1, -1, -1);  // none
  EXPECT_EQ(a.triphone(), 8388607);
  EXPECT_EQ(a.label(), 524287);
  a.setTo(77);
  EXPECT_EQ(a.to(), 77);
  EXPECT_EQ(a.packed >> 22, (static_cast<uint64_t>(524287) << 23) | 8388607);
  tagFsaTriphoneNetNode n;
  n.setArcCount(tagFsaTriphoneNetNode::kMaxArcs);
  EXPECT_EQ(n.arcCount(), tagFsaTriphoneNetNode::kMaxArcs);
  EXPECT_EQ(n.level(), 1u);
}

}  // namespace
