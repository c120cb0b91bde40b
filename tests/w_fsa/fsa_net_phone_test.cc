// Phone-level network and its folding, and the triphone network built on it,
// over merged word networks made directly: shared prefixes, the silence
// variant of word ends, empty pronunciations, folding only of nodes whose
// out-arcs are equal, the sharing-key limits, and the property that the
// triphone network (projected to labels) accepts exactly the word network's
// label sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "fsa/fsa_net.h"
#include "fsa/fsa_word_net.h"
#include "fsa_writer/lexicon_fixture.h"
#include "util/fix_element_mem_pool.h"

namespace {

typedef std::vector<int32_t> Labels;
typedef std::set<Labels> Language;

const char kTriphones[] = "-\nsil\naa\nbb\ncc\ndd\nee\nblank\nsil-aa+bb\naa-bb+cc\nbb-cc+sil\n";

// Word ids: <eps> 0, <s> 1, </s> 2, "-" 3, then w0.. with pronunciations.
std::string word_list() {
  return "<eps>\n<s>\n</s>\n-\n"
         "w0 aa bb\n"
         "w1 aa bb cc | aa cc\n"
         "w2 bb\n"
         "w3 cc dd | cc ee | dd\n"
         "w4 aa\n"
         "w5 ee dd cc bb aa\n"
         "w6 | bb\n"  // an empty pronunciation and "bb"
         "w7\n";      // no pronunciation
}

struct WordArc {
  int from, to;
  int word;  // index into w0..w5, or -1 for </s>
  int wordEnd, slot, weight;
};

class FsaNetPhone : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    lex_ = make_lexicon(kTriphones, word_list(), &err);
    ASSERT_TRUE(lex_ != nullptr) << err;
    net_.reset(new FsaNet);
    net_->setRes(lex_->words.get(), lex_->triphones.get(), nullptr);
    eps_ = lex_->words->get("-", 1);
    end_ = lex_->words->get("</s>", 4);
    start_ = lex_->words->get("<s>", 3);
    for (int i = 0; i < 8; ++i) {
      std::string w = "w" + std::to_string(i);
      ids_.push_back(lex_->words->get(w.data(), w.size()));
    }
  }
  int ph(const char* name) { return lex_->triphones->get_phone(name); }
  int wordId(int index) { return index < 0 ? end_ : ids_[index]; }

  // A merged word network with the given arcs.
  void makeWordNet(int nodes, const std::vector<WordArc>& arcs) {
    wordPool_.reset(new FixElementMemPool<tagFsaWordNetArc>(512, 1, 1));
    words_.assign(nodes, tagFsaWordNetNode());
    for (const WordArc& a : arcs) {
      tagFsaWordNetArc* p = wordPool_->Malloc();
      *p = tagFsaWordNetArc();
      p->inWordId = p->outWordId = wordId(a.word);
      p->from = a.from;
      p->to = a.to;
      p->wordEnd = static_cast<uint8_t>(a.wordEnd);
      p->slotIndex = static_cast<uint8_t>(a.slot);
      p->weight = static_cast<int16_t>(a.weight);
      words_[a.from].outArcs.insert(p);
      words_[a.to].inArcs.insert(p);
    }
  }

  // Word network language: label sequences from node 0 to nodes without arcs.
  Language wordLanguage() {
    std::map<int, Language> memo;
    return wordSuffixes(0, memo);
  }
  Language wordSuffixes(int n, std::map<int, Language>& memo) {
    auto it = memo.find(n);
    if (it != memo.end()) return it->second;
    Language out;
    if (words_[n].outArcs.empty()) out.insert(Labels());
    for (const tagFsaWordNetArc* a : words_[n].outArcs)
      for (Labels s : wordSuffixes(a->to, memo)) {
        if (a->outWordId != end_) s.insert(s.begin(), a->outWordId);
        out.insert(s);
      }
    return memo[n] = out;
  }

  // Triphone network language with the start, epsilon and end labels and
  // unlabelled arcs left out.
  Language triphoneLanguage() {
    std::map<int, Language> memo;
    return triSuffixes(0, memo);
  }
  Language triSuffixes(int n, std::map<int, Language>& memo) {
    auto it = memo.find(n);
    if (it != memo.end()) return it->second;
    const FsaRes& res = *net_->fsaRes();
    Language out;
    if (res.nodes[n].arcs == nullptr) out.insert(Labels());
    for (const tagFsaTriphoneNetArc* a = res.nodes[n].arcs; a != nullptr; a = a->next) {
      const int label = a->label();
      for (Labels s : triSuffixes(a->to(), memo)) {
        if (label != start_ && label != eps_ && label != end_ &&
            label != static_cast<int>(tagFsaTriphoneNetArc::kLabelMask))
          s.insert(s.begin(), label);
        out.insert(s);
      }
    }
    return memo[n] = out;
  }

  // Phone stage, folding and triphone stage as the compile runs them.
  int compile() {
    int rc = net_->expandWordLevelNet2PhoneLevelNet(eps_, ph("sil"), words_, phones_, inArcs_);
    if (rc != 0) return rc;
    net_->mergePhoneLevelNet(phones_, inArcs_);
    net_->get_phonenet_info();
    rc = net_->expandPhoneLevelNet2TriphLevelNet(start_);
    if (rc != 0) return rc;
    net_->getTriphoneNetOutArc_finalNodeCount();
    return 0;
  }

  // Live phone arcs as (from, to, phone, label) tuples.
  std::multiset<std::vector<int>> phoneArcs() {
    std::multiset<std::vector<int>> v;
    for (const PhoneArcSet& s : net_->phoneArcSets)
      for (const tagFsaPhoneNetArc* a : s) v.insert({a->from, a->to, a->phone, a->label});
    return v;
  }

  std::unique_ptr<LexiconFixture> lex_;
  std::unique_ptr<FsaNet> net_;
  std::unique_ptr<FixElementMemPool<tagFsaWordNetArc>> wordPool_;
  std::vector<tagFsaWordNetNode> words_;
  std::vector<tagFsaPhoneNetNode> phones_;
  std::vector<PhoneArcSet> inArcs_;
  int eps_ = -1, end_ = -1, start_ = -1;
  std::vector<int> ids_;
};

TEST_F(FsaNetPhone, PrefixesSilenceVariantsAndFolding) {
  // 0 -w0-> 1 -</s>-> 3; 0 -w1(word end)-> 2 -</s>-> 3.
  makeWordNet(
      4,
      {{0, 1, 0, 0, 255, 0}, {0, 2, 1, 1, 255, 0}, {1, 3, -1, 0, 255, 0}, {2, 3, -1, 0, 255, 0}});
  ASSERT_EQ(net_->expandWordLevelNet2PhoneLevelNet(eps_, ph("sil"), words_, phones_, inArcs_), 0);
  const int aa = ph("aa"), bb = ph("bb"), cc = ph("cc"), sil = ph("sil");
  // Opening silences 0 -> 1 -> 2; word node 0 is phone node 2.
  EXPECT_EQ(words_[0].phoneNodeId, 2);
  const int p1 = words_[1].phoneNodeId, p2 = words_[2].phoneNodeId;
  // From phone node 2 one shared "aa" arc: w0 (aa bb), w1 (aa bb cc | aa cc)
  // and w1 with the trailing silence all begin with it.
  int aaArcs = 0;
  for (const tagFsaPhoneNetArc* a : net_->phoneArcSets[2]) aaArcs += a->phone == aa;
  EXPECT_EQ(aaArcs, 1);
  EXPECT_EQ(net_->phoneArcSets[2].size(), 1u);
  // Both forms of w1 end at its word node: the plain one on its last phone
  // with the label, the silence one on the silence after the labelled phone.
  int plainEnds = 0, silenceEnds = 0;
  for (const tagFsaPhoneNetArc* a : inArcs_[p2]) {
    if (a->phone == cc && a->label == ids_[1]) ++plainEnds;
    if (a->phone == sil && a->label == eps_) ++silenceEnds;
  }
  EXPECT_EQ(plainEnds, 2);    // two pronunciations
  EXPECT_EQ(silenceEnds, 2);  // after each of them
  // w0 has no word-end mark: only its plain form.
  ASSERT_EQ(inArcs_[p1].size(), 1u);
  EXPECT_EQ((*inArcs_[p1].begin())->phone, bb);
  EXPECT_EQ((*inArcs_[p1].begin())->label, ids_[0]);

  // Folding: word nodes 1 and 2 both go on only with </s> (no pronunciation:
  // one silence into word node 3), so their phone nodes fold into one.
  const auto before = phoneArcs();
  net_->mergePhoneLevelNet(phones_, inArcs_);
  const auto after = phoneArcs();
  EXPECT_LT(after.size(), before.size());
  EXPECT_EQ(net_->phoneArcSets[p2].size() + net_->phoneArcSets[p1].size(), 1u);
  int deadEnds = 0;
  for (size_t i = 0; i < net_->phoneArcSets.size(); ++i)
    deadEnds += net_->phoneArcSets[i].empty() && !inArcs_[i].empty();
  EXPECT_EQ(deadEnds, 1);
}

TEST_F(FsaNetPhone, KeysCollideButArcsDiffer) {
  // Nodes a and b are left by {w2 to x, w4 to y} and {w2 to y, w4 to x}: their
  // node keys, linear sums, are equal, their arcs are not. Folding them would
  // accept w4 w0 after w2's branch and lose others.
  makeWordNet(8, {{0, 1, 0, 0, 255, 0},  // 0 -w0-> a(1)
                  {0, 2, 1, 0, 255, 0},  // 0 -w1-> b(2)
                  {1, 3, 2, 0, 255, 0},  // a -w2-> x(3)
                  {1, 4, 4, 0, 255, 0},  // a -w4-> y(4)
                  {2, 4, 2, 0, 255, 0},  // b -w2-> y
                  {2, 3, 4, 0, 255, 0},  // b -w4-> x
                  {3, 7, 3, 0, 255, 0},  // x -w3-> end
                  {4, 7, 5, 0, 255, 0}});
  const Language words = wordLanguage();
  ASSERT_EQ(compile(), 0);
  EXPECT_EQ(triphoneLanguage(), words);
}

TEST_F(FsaNetPhone, EmptyPronunciationsAndKeyLimits) {
  // 0 -w6-> 1 -w7-> 2 -w0-> 3 -</s>-> 4: w6 has an empty pronunciation and
  // "bb", w7 and </s> have none. A word without phones is one silence that
  // carries it, so every path survives.
  makeWordNet(
      5, {{0, 1, 6, 0, 255, 0}, {1, 2, 7, 0, 255, 0}, {2, 3, 0, 0, 255, 0}, {3, 4, -1, 0, 255, 0}});
  const Language words = wordLanguage();
  ASSERT_EQ(words, (Language{{ids_[6], ids_[7], ids_[0]}}));
  ASSERT_EQ(compile(), 0);
  EXPECT_EQ(triphoneLanguage(), words);
  std::multiset<std::vector<int>> silences;
  for (const auto& a : phoneArcs())
    if (a[2] == ph("sil") && a[3] != eps_) silences.insert({a[0], a[3]});
  EXPECT_EQ(silences,
            (std::multiset<std::vector<int>>{
                {2, ids_[6]}, {words_[1].phoneNodeId, ids_[7]}, {words_[3].phoneNodeId, end_}}));

  // A silence phone beyond the sharing keys' 10 bits, or a label beyond
  // their 24 bits, fails the stage instead of sharing arcs wrongly.
  EXPECT_EQ(net_->expandWordLevelNet2PhoneLevelNet(eps_, 1024, words_, phones_, inArcs_), 15208);
  EXPECT_EQ(
      net_->expandWordLevelNet2PhoneLevelNet((1 << 24) - 1, ph("sil"), words_, phones_, inArcs_),
      15208);
  makeWordNet(2, {{0, 1, 0, 0, 255, 0}});
  tagFsaWordNetArc* big = *words_[0].outArcs.begin();
  big->outWordId = 1 << 24;
  EXPECT_EQ(net_->expandWordLevelNet2PhoneLevelNet(eps_, ph("sil"), words_, phones_, inArcs_),
            15208);
}

TEST_F(FsaNetPhone, SlotBorderContexts) {
  // Grammar nodes 1 and 2 are the ends of slot K (words w2 "bb" and w0
  // "aa bb"); w4 "aa" (a word end) stands before it, w3 "cc dd | cc ee | dd"
  // after it.
  makeWordNet(5, {{0, 1, 4, 1, 255, 0},
                  {1, 2, 2, 1, 0, 0},
                  {1, 2, 0, 1, 0, 0},
                  {2, 3, 3, 1, 255, 0},
                  {3, 4, -1, 0, 255, 0}});
  const uint64_t K = 0x5107;
  net_->slotLRNodeTable[K].push_back({1, 2});
  net_->slotBoundaryMap[1] = 1;
  net_->slotBoundaryMap[2] = 2;
  const Language words = wordLanguage();
  ASSERT_EQ(compile(), 0);
  EXPECT_EQ(triphoneLanguage(), words);

  // The boundary map holds phone nodes now, and they are the border nodes.
  const int b1 = net_->slotBoundaryMap.at(1), b2 = net_->slotBoundaryMap.at(2);
  EXPECT_EQ(net_->borderPhoneNodes, (std::unordered_set<int32_t>{b1, b2}));
  EXPECT_EQ(net_->leftNodeSlots.at(b1).count(K), 1u);
  EXPECT_EQ(net_->rightNodeSlots.at(b2).count(K), 1u);

  // Left: the last two phones before the slot, w4 alone or w4 and a silence.
  typedef std::set<std::vector<int>> Contexts;
  const int aa = ph("aa"), sil = ph("sil"), cc = ph("cc"), dd = ph("dd"), ee = ph("ee");
  auto contexts = [this](const TriNetInfoSet& set) {
    Contexts c;
    for (const TriNetInfo& t : set) {
      EXPECT_LT(t.node, net_->fsaRes()->nodeCount);
      c.insert({t.firstPhone, t.secondPhone, t.firstLabel, t.secondLabel});
    }
    return c;
  };
  ASSERT_EQ(net_->leftBorderContexts.size(), 1u);
  EXPECT_EQ(contexts(net_->leftBorderContexts.at(K)),
            (Contexts{{sil, aa, eps_, ids_[4]}, {aa, sil, ids_[4], eps_}}));
  // Right: the first two phones after the slot.
  ASSERT_EQ(net_->rightBorderContexts.size(), 1u);
  EXPECT_EQ(contexts(net_->rightBorderContexts.at(K)), (Contexts{{cc, dd, eps_, ids_[3]},
                                                                 {cc, ee, eps_, ids_[3]},
                                                                 {dd, sil, ids_[3], eps_},
                                                                 {dd, sil, ids_[3], end_}}));
  // Triphone nodes whose leaving arc ends at a border node keep a copy of
  // their identifier.
  ASSERT_EQ(net_->borderTriphoneNodes.count(b1), 1u);
  for (int32_t t : net_->borderTriphoneNodes.at(b1)) {
    ASSERT_EQ(net_->fsaRes()->borderIdentifiers.count(t), 1u);
    EXPECT_EQ(net_->fsaRes()->borderIdentifiers.at(t)->leavingArc->to, b1);
  }
}

// Random merged word networks: the triphone network accepts exactly the word
// network's label sequences, and the networks are numbered the same on every
// platform (the fingerprint is checked on each build leg).
TEST_F(FsaNetPhone, TriphoneLanguageEqualsWordLanguage) {
  std::mt19937 rng(20261214);
  uint64_t fingerprint = 14695981039346656037ull;
  uint64_t phoneCounted = 0, phoneBuilt = 0;
  for (int round = 0; round < 150; ++round) {
    SetUp();
    const int nodes = 2 + static_cast<int>(rng() % 7);
    std::vector<WordArc> arcs;
    for (int n = 0; n + 1 < nodes; ++n) {
      const int out = 1 + static_cast<int>(rng() % 3);
      for (int k = 0; k < out; ++k) {
        const int to = n + 1 + static_cast<int>(rng() % (nodes - 1 - n));
        const int word = static_cast<int>(rng() % 8);
        const int wordEnd = static_cast<int>(rng() % 2);
        const int weight = (rng() % 4 == 0) ? static_cast<int>(rng() % 3000) : 0;
        const int slot = (rng() % 3 == 0) ? static_cast<int>(rng() % 3) : 255;
        arcs.push_back({n, to, word, wordEnd, slot, weight});
      }
    }
    // Some dead ends end with </s> into the last node.
    for (int n = 1; n + 1 < nodes; ++n)
      if (rng() % 2 == 0) arcs.push_back({n, nodes - 1, -1, 0, 255, 0});
    makeWordNet(nodes, arcs);
    const Language words = wordLanguage();
    const uint64_t phonesAtLeast = net_->phoneNodesAtLeast(words_, ph("sil"));
    ASSERT_EQ(compile(), 0) << round;
    ASSERT_EQ(triphoneLanguage(), words) << "round " << round;
    // The counts the compile refuses on before building each network: never
    // more phone nodes than the expansion made, exactly its triphone nodes.
    EXPECT_LE(phonesAtLeast, phones_.size()) << "round " << round;
    phoneCounted += phonesAtLeast;
    phoneBuilt += phones_.size();
    EXPECT_EQ(FsaNet::triphoneNodesNeeded(net_->phoneArcSets),
              static_cast<uint64_t>(net_->fsaRes()->nodeCount))
        << "round " << round;

    // Fingerprint of the numbered network (FNV-1a over every arc).
    for (const tagFsaTriphoneNetNode& n : net_->fsaRes()->nodes)
      for (const tagFsaTriphoneNetArc* a = n.arcs; a != nullptr; a = a->next)
        for (uint64_t v : {a->packed, static_cast<uint64_t>(static_cast<uint16_t>(a->weight))})
          fingerprint = (fingerprint ^ v) * 1099511628211ull;
  }
  EXPECT_EQ(fingerprint, 8181872206705856602ull);
  // The lower bound is most of what is built, not a token.
  EXPECT_GE(phoneCounted * 10, phoneBuilt * 7) << phoneCounted << " of " << phoneBuilt;
}

}  // namespace
