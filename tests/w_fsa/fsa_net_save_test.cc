// Saved grammar networks: size query and writer against an independent size
// formula, byte layout details, save/reload round trips of hand-built
// networks, the language codes, and the reader's refusals of damaged images.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fsa/fsa_net.h"
#include "fsa_writer/fsabin_image.h"
#include "fsa_writer/fsabin_sample.h"
#include "fsa_writer/lexicon_fixture.h"
#include "util/md5.h"
#include "util/murmur_hash.h"

namespace {

using fsabin_sample::kDigest;
using fsabin_sample::packed;

// Checks the saved image of a grammar network from both ends: what saveRes writes and what
// buildFsaNetFromSaveRes accepts. The fixture builds one lexicon per test, and fresh, sample and
// save turn it into an empty network, a filled one and its image. Networks get raw pointers into
// lex_, so the fixture has to outlive them, as it does for the locals of a test body. The size,
// layout and round trip tests work on good images. The refusal test damages copies of one good
// image, usually recomputing the file digest so that a later check has to catch the damage.
class FsaNetSave : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    lex_ = make_lexicon(fsabin_sample::kTriphones, fsabin_sample::kWords, &err);
    ASSERT_TRUE(lex_ != nullptr) << err;
  }

  std::unique_ptr<FsaNet> fresh(const char* digest = kDigest) {
    std::unique_ptr<FsaNet> n(new FsaNet);
    n->setRes(lex_->words.get(), lex_->triphones.get(), nullptr);
    n->setDependencyDigest(digest);
    return n;
  }

  std::unique_ptr<FsaNet> sample() {
    std::unique_ptr<FsaNet> n = fresh();
    fsabin_sample::fill(n.get());
    return n;
  }

  std::string save(FsaNet& n) {
    // The buffer starts as 0xAA, not zero, so padding the writer forgets to clear fails the
    // zero-byte checks in the layout test. Its size comes from the size query, so the writer gets
    // exactly the room it asked for.
    std::string image(static_cast<size_t>(n.get_fsa_res_size()), '\xAA');
    int written = -1;
    EXPECT_EQ(0, n.saveRes(&image[0], static_cast<int>(image.size()), written));
    EXPECT_EQ(static_cast<int>(image.size()), written);
    return image;
  }

  std::unique_ptr<LexiconFixture> lex_;
};

// Everything a reload must give back.
void expect_same_network(FsaNet& a, FsaNet& b) {
  FsaRes& x = *a.fsaRes();
  FsaRes& y = *b.fsaRes();
  // ASSERT leaves only this helper, not the calling test. It is used where a mismatch would make
  // the indexing below run past the shorter table.
  ASSERT_EQ(x.nodes.size(), y.nodes.size());
  for (size_t i = 0; i < x.nodes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(x.nodes[i].info, y.nodes[i].info);
    EXPECT_FALSE(y.nodes[i].removed);
    const tagFsaTriphoneNetArc* p = x.nodes[i].arcs;
    const tagFsaTriphoneNetArc* q = y.nodes[i].arcs;
    // Walks both arc lists in step and stops at the shorter one, so arc order counts as well as
    // content. The null check after the loop catches lists of different length.
    for (; p != nullptr && q != nullptr; p = p->next, q = q->next) {
      const int16_t pw = p->weight, qw = q->weight;
      const uint64_t pp = p->packed, qp = q->packed;  // packed records: copied out
      EXPECT_EQ(pw, qw);
      EXPECT_EQ(pp, qp);
    }
    EXPECT_TRUE(p == nullptr && q == nullptr);
  }
  EXPECT_EQ(x.nodeCount, y.nodeCount);
  EXPECT_EQ(x.arcCount, y.arcCount);
  EXPECT_EQ(x.finalNodeCount, y.finalNodeCount);
  EXPECT_EQ(x.finalNodes, y.finalNodes);
  EXPECT_EQ(x.slotNames, y.slotNames);
  EXPECT_EQ(x.extendWords, y.extendWords);
  EXPECT_EQ(x.slotNodeMap, y.slotNodeMap);
  ASSERT_EQ(x.wordNet.size(), y.wordNet.size());
  for (size_t i = 0; i < x.wordNet.size(); ++i) {
    ASSERT_EQ(x.wordNet[i].size(), y.wordNet[i].size());
    for (size_t j = 0; j < x.wordNet[i].size(); ++j) {
      EXPECT_EQ(x.wordNet[i][j].wordId, y.wordNet[i][j].wordId);
      EXPECT_EQ(x.wordNet[i][j].slotIndex, y.wordNet[i][j].slotIndex);
      EXPECT_EQ(x.wordNet[i][j].to, y.wordNet[i][j].to);
      // Compared with zero and not with the source network, because the image keeps no word-net
      // weights.
      EXPECT_EQ(0, y.wordNet[i][j].weight);
    }
  }
  EXPECT_EQ(a.wordHashTable, b.wordHashTable);
  EXPECT_EQ(a.leftSlotHash, b.leftSlotHash);
  EXPECT_EQ(a.rightSlotHash, b.rightSlotHash);
  // Equal sizes plus every key of one table found in the other means the key sets are the same, so
  // no second loop from b to a is needed.
  ASSERT_EQ(a.slotLRNodeTable.size(), b.slotLRNodeTable.size());
  for (const auto& kv : a.slotLRNodeTable) {
    ASSERT_EQ(1u, b.slotLRNodeTable.count(kv.first));
    const auto& other = b.slotLRNodeTable.at(kv.first);
    ASSERT_EQ(kv.second.size(), other.size());
    for (size_t i = 0; i < other.size(); ++i) {
      EXPECT_EQ(kv.second[i].left, other[i].left);
      EXPECT_EQ(kv.second[i].right, other[i].right);
    }
  }
  for (int side = 0; side < 2; ++side) {
    const std::unordered_map<uint64_t, TriNetInfoSet>& p =
        side == 0 ? a.leftBorderContexts : a.rightBorderContexts;
    const std::unordered_map<uint64_t, TriNetInfoSet>& q =
        side == 0 ? b.leftBorderContexts : b.rightBorderContexts;
    ASSERT_EQ(p.size(), q.size());
    for (const auto& kv : p) {
      ASSERT_EQ(1u, q.count(kv.first));
      const TriNetInfoSet& other = q.at(kv.first);
      ASSERT_EQ(kv.second.size(), other.size());
      for (const TriNetInfo& t : kv.second) {
        // The lookup matches by the set's own equality, so both labels are compared separately
        // afterwards.
        auto it = other.find(t);
        ASSERT_TRUE(it != other.end());
        EXPECT_EQ(t.firstLabel, it->firstLabel);
        EXPECT_EQ(t.secondLabel, it->secondLabel);
      }
    }
  }
}

// The image size as the format describes it, from the table counts.
uint64_t size_formula(FsaNet& n) {
  FsaRes& r = *n.fsaRes();
  // Each string takes its length plus a NUL, and the whole list is rounded up to a multiple of
  // four: "ab" and "c" take 3 + 2 = 5 bytes, stored as 8.
  auto padded = [](const std::vector<std::string>& v) {
    uint64_t s = 0;
    for (const auto& t : v) s += t.size() + 1;
    return (s + 3) / 4 * 4;
  };
  // Thirteen headers of 128 bytes: one for the file and one for each of the twelve sections.
  uint64_t s = 13 * 128 + padded(r.slotNames) + padded(r.extendWords);
  for (const auto& node : r.nodes) {
    // The arc count sits above the low 8 bits of info. Arcs take 10 bytes and an odd count is
    // padded with one empty arc, so nodes with one arc and with two arcs both take 4 + 20 = 24
    // bytes.
    uint64_t k = node.info >> 8;
    s += 4 + 10 * (k + k % 2);
  }
  // Each keyed entry costs 12 bytes, an 8-byte key and a 4-byte count, besides its elements.
  // Elements of 8 bytes are summed in eights, while the 16-byte border contexts go straight into
  // s.
  uint64_t entries = 0, eights = 0;
  for (const auto& kv : n.wordHashTable) eights += kv.second.size(), ++entries;
  for (const auto* t : {&n.leftBorderContexts, &n.rightBorderContexts})
    for (const auto& kv : *t) s += 16 * kv.second.size(), ++entries;
  for (const auto* t : {&n.leftSlotHash, &n.rightSlotHash})
    for (const auto& kv : *t) eights += kv.second.size(), ++entries;
  for (const auto& kv : n.slotLRNodeTable) eights += kv.second.size(), ++entries;
  // The slot node map is a plain run of 8-byte pairs without key or count, so it adds nothing to
  // entries.
  eights += r.slotNodeMap.size();
  for (const auto& node : r.wordNet) s += 4 + 16 * node.size();
  return s + 8 * eights + 12 * entries;
}

TEST_F(FsaNetSave, SizeQueryWriterAndFormulaAgree) {
  for (bool empty : {true, false}) {
    SCOPED_TRACE(empty);
    std::unique_ptr<FsaNet> n = empty ? fresh() : sample();
    const int size = n->get_fsa_res_size();
    EXPECT_EQ(size_formula(*n), static_cast<uint64_t>(size));
    char text[16];
    ASSERT_EQ(0, n->get_ResParam("FSABIN_para_res_size", text, sizeof text));
    EXPECT_EQ(std::to_string(size), text);

    // One byte more than the image needs; it must still be 'x' after a successful save, which
    // shows that the writer stays within the size it was given.
    std::vector<char> buf(size + 1, 'x');
    // Starts at a nonzero value so that the refused call is seen to reset it to 0.
    int written = 7;
    EXPECT_EQ(15110, n->saveRes(buf.data(), size - 1, written));
    EXPECT_EQ(0, written);
    EXPECT_EQ('x', buf[0]);  // nothing written
    EXPECT_EQ(0, n->saveRes(buf.data(), size, written));
    EXPECT_EQ(size, written);
    EXPECT_EQ('x', buf[size]);
    EXPECT_EQ(15110, n->saveRes(nullptr, size, written));
  }
}

TEST_F(FsaNetSave, LayoutOfHeadersAndPayloads) {
  std::unique_ptr<FsaNet> n = sample();
  // Replaces the sample's names with a list whose length is not a multiple of four, so that stored
  // and restored size differ in the SlotName section.
  n->fsaRes()->slotNames = {"ab", "c"};  // 5 bytes with the NULs
  const std::string image = save(*n);
  fsa_image::View v(image);
  ASSERT_TRUE(v.ok());
  ASSERT_EQ(12u, v.sections.size());
  Res_Header_V2 file;
  ASSERT_EQ(0, Res_Header_V2::read(image.data(), image.size(), &file));
  EXPECT_TRUE(file.name_is("FSABIN"));
  EXPECT_EQ(image.size() - 128, file.payload_size);
  EXPECT_EQ(0u, file.restored_size);
  // The file digest covers everything after the first 128 bytes, section headers included. Any
  // edit there makes it stale until the image is resealed.
  EXPECT_TRUE(file.md5_matches(image.data() + 128, image.size() - 128));
  const char* names[] = {"DependCheck",
                         "SlotName",
                         "WordHash",
                         "TriphoneNet",
                         "LNodeInfo",
                         "RNodeInfo",
                         "LeftSlotHash",
                         "RightSlotHash",
                         "WordNet",
                         "SlotLRNode",
                         "SlotNodeid2WordNodeid",
                         "ExtendWord"};
  for (size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(names[i]);
    const Res_Header_V2& s = v.sections[i].header;
    EXPECT_TRUE(s.name_is(names[i]));
    EXPECT_EQ(1, s.format);
    EXPECT_EQ(128, s.header_len);
    EXPECT_EQ(1000, s.version_major);
    EXPECT_EQ(3, s.version_minor);
    EXPECT_EQ(1, s.count);
    EXPECT_TRUE(s.codec_is("NULL"));
    EXPECT_EQ(128u, s.header_size);
    EXPECT_EQ(i == 0 ? 8u : 0u, s.language);  // dialect
    // DependCheck has no payload. Its digest field carries the dependency digest given to the
    // network instead of a digest of its own bytes.
    if (i == 0) {
      EXPECT_EQ(0u, s.payload_size);
      EXPECT_EQ(0, std::memcmp(s.md5, kDigest, 32));
    } else {
      EXPECT_TRUE(s.md5_matches(image.data() + v.sections[i].payload, s.payload_size));
    }
    // SlotName is left out because its restored size is the 5 bytes before padding, against 8
    // stored.
    if (i != 1) EXPECT_EQ(s.payload_size, s.restored_size);
  }
  EXPECT_EQ(8u, v.sections[1].header.payload_size);
  EXPECT_EQ(5u, v.sections[1].header.restored_size);
  EXPECT_EQ(0, std::memcmp(image.data() + v.sections[1].payload, "ab\0c\0\0\0\0", 8));
  // Node 0 (one arc) is followed by 10 zero bytes; node 1 (two arcs) is not.
  const char* t = image.data() + v.sections[3].payload;
  // Node 0 is 4 bytes of info and one 10-byte arc, so its padding runs from byte 14 to 23 and node
  // 1 starts at byte 24.
  EXPECT_EQ(std::string(10, '\0'), std::string(t + 4 + 10, 10));
  uint32_t info1;
  std::memcpy(&info1, t + 24, 4);
  // Level 1 in the low byte and two arcs above it: 1 + 512 = 513.
  EXPECT_EQ(1u | 2u << 8, info1);
  // Word-net arcs keep no weight.
  const char* w = image.data() + v.sections[8].payload;
  // Skips the node's 4-byte arc count and the first 12 bytes of its first 16-byte arc; the weight
  // is the last 4 bytes.
  EXPECT_EQ(std::string(4, '\0'), std::string(w + 4 + 12, 4));

  // The same grammar gives the same bytes, also after a reload.
  EXPECT_EQ(image, save(*n));
  std::unique_ptr<FsaNet> back = fresh();
  ASSERT_EQ(0, back->buildFsaNetFromSaveRes(image.data(), image.size()));
  // The border context tables are unordered maps, so equal bytes after a reload also show that the
  // order in the image survives rebuilding them.
  EXPECT_EQ(image, save(*back));
}

TEST_F(FsaNetSave, EmptyGrammarHasEmptyPayloads) {
  std::unique_ptr<FsaNet> n = fresh();
  // A network carries one spare node beyond its real ones. With only that node in the image, the
  // reload has to report a node count of 0.
  tagFsaTriphoneNetNode spare;
  spare.info = 1;
  spare.arcs = nullptr;
  spare.removed = false;
  n->fsaRes()->nodes.push_back(spare);
  const std::string image = save(*n);
  fsa_image::View v(image);
  ASSERT_TRUE(v.ok());
  // Holds exactly 32 hex digits with no room for a NUL, so it is compared with memcmp and not as a
  // string.
  char empty[32];
  STDMD5::MD5(nullptr, 0).hexdigest(empty);
  for (size_t i = 1; i < 12; ++i) {
    if (i == 3) continue;  // the spare node
    EXPECT_EQ(0u, v.sections[i].header.payload_size) << i;
    EXPECT_EQ(0, std::memcmp(empty, v.sections[i].header.md5, 32)) << i;
  }
  std::unique_ptr<FsaNet> back = fresh();
  ASSERT_EQ(0, back->buildFsaNetFromSaveRes(image.data(), image.size()));
  EXPECT_EQ(0, back->fsaRes()->nodeCount);
}

TEST_F(FsaNetSave, RoundTripKeepsTheNetwork) {
  std::unique_ptr<FsaNet> n = sample();
  const std::string image = save(*n);
  std::unique_ptr<FsaNet> back = fresh();
  // Read before the load, because the check below is on how far loading moves the counter and not
  // on its absolute value.
  const int32_t counter = back->extendWordCounter();
  ASSERT_EQ(0, back->buildFsaNetFromSaveRes(image.data(), image.size()));
  expect_same_network(*n, *back);
  EXPECT_EQ(FSA_LANGUAGE_DIALECT, back->getResLanguageType());
  EXPECT_EQ(counter + 2, back->extendWordCounter());
  EXPECT_EQ(lex_->words->get("<s>", 3), back->fsaRes()->startWordId);
  EXPECT_EQ(lex_->words->get("</s>", 4), back->fsaRes()->endWordId);
  // Literal values as well as the comparison with the source network, which would also pass if
  // both sides were wrong in the same way.
  EXPECT_EQ(7, back->fsaRes()->arcCount);
  EXPECT_EQ(std::vector<int32_t>{4}, back->fsaRes()->finalNodes);
}

TEST_F(FsaNetSave, LanguageCodes) {
  struct Case {
    FSA_LANGUAGE_TYPE type;
    uint32_t code;
  };
  const Case cases[] = {{FSA_LANGUAGE_NONE, 0},    {FSA_LANGUAGE_JAPANESE, 3},
                        {FSA_LANGUAGE_RUSSIAN, 5}, {FSA_LANGUAGE_INDIA, 6},
                        {FSA_LANGUAGE_THAI, 4},    {FSA_LANGUAGE_MAIN, 7},
                        {FSA_LANGUAGE_DIALECT, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::unique_ptr<FsaNet> n = sample();
    n->setLanguageType(c.type);
    std::string image = save(*n);
    fsa_image::View v(image);
    EXPECT_EQ(c.code, v.sections[0].header.language);
    std::unique_ptr<FsaNet> back = fresh();
    // Thai differs from a new network's type, so keeping the old type can be told apart from
    // resetting it when the image holds code 0.
    back->setLanguageType(FSA_LANGUAGE_THAI);  // kept when the code says nothing
    ASSERT_EQ(0, back->buildFsaNetFromSaveRes(image.data(), image.size()));
    EXPECT_EQ(c.type == FSA_LANGUAGE_NONE ? FSA_LANGUAGE_THAI : c.type, back->getResLanguageType());
  }
  // A code this reader does not know leaves the type alone.
  std::unique_ptr<FsaNet> n = sample();
  std::string image = save(*n);
  fsa_image::View v(image);
  // Offset 40 of a section header is its language field. The edit makes the file digest stale,
  // hence the reseal before loading.
  fsa_image::View::set_u32(&image, v.sections[0].at + 40, 99);
  fsa_image::reseal(&image);
  std::unique_ptr<FsaNet> back = fresh();
  ASSERT_EQ(0, back->buildFsaNetFromSaveRes(image.data(), image.size()));
  EXPECT_EQ(FSA_LANGUAGE_NONE, back->getResLanguageType());
}

TEST_F(FsaNetSave, DamagedImagesAreRefused) {
  std::unique_ptr<FsaNet> n = sample();
  const std::string good = save(*n);
  const fsa_image::View v(good);
  ASSERT_TRUE(v.ok());
  // Offsets come from the undamaged image and stay valid for each copy, since a case starts from
  // the same bytes.
  auto payload = [&](int s) { return v.sections[s].payload; };
  auto header = [&](int s) { return v.sections[s].at; };
  struct Case {
    const char* what;
    std::function<void(std::string*)> damage;
    bool reseal;  // recompute the file digest so the damage reaches the parser
  };
  // Edits use fixed offsets: in a header, 96 is the stored size and 120 the parsed size. In the
  // TriphoneNet payload the first arc's packed word starts at byte 6, after 4 bytes of info and 2
  // of weight. Target 5 is just out of range, as the sample's five nodes are 0 to 4. A parsed size
  // of 4 + 10 + 10 = 24 keeps node 0 alone, without the nodes its arc leads to.
  const Case cases[] = {
      {"last byte changed", [](std::string* s) { s->back() ^= 1; }, false},
      {"first payload byte changed", [](std::string* s) { (*s)[300] ^= 1; }, false},
      {"cut short", [](std::string* s) { s->resize(s->size() - 4); }, false},
      {"cut short and resealed", [](std::string* s) { s->resize(s->size() - 4); }, true},
      {"only a file header", [](std::string* s) { s->resize(128); }, true},
      {"nothing", [](std::string* s) { s->clear(); }, false},
      {"magic", [](std::string* s) { (*s)[50] = 'x'; }, false},
      {"negative stored size",
       [](std::string* s) { fsa_image::View::set_u64(s, 96, 0xFFFFFFFFull); }, false},
      {"dependency digest", [&](std::string* s) { (*s)[header(0) + 62] ^= 1; }, true},
      {"section stored size beyond the image",
       [&](std::string* s) { fsa_image::View::set_u64(s, header(11) + 96, 1u << 20); }, true},
      {"section stored size huge",
       [&](std::string* s) { fsa_image::View::set_u64(s, header(2) + 96, ~0ull); }, true},
      {"parsed size above stored size",
       [&](std::string* s) {
         fsa_image::View::set_u64(s, header(3) + 120, v.sections[3].header.payload_size + 1);
       },
       true},
      {"word hash count beyond the payload",
       [&](std::string* s) { fsa_image::View::set_u32(s, payload(2) + 8, 1000); }, true},
      {"word hash payload not used up",
       [&](std::string* s) {
         // Eight bytes fewer still fit in the stored size, so the refusal has to come from parsing
         // the entries.
         fsa_image::View::set_u64(s, header(2) + 120, v.sections[2].header.payload_size - 8);
       },
       true},
      {"arc count beyond the payload",
       [&](std::string* s) { fsa_image::View::set_u32(s, payload(3), 1 | 200u << 8); }, true},
      {"arc target beyond the nodes",
       [&](std::string* s) { fsa_image::View::set_u64(s, payload(3) + 6, packed(5, 1, 2)); }, true},
      {"triphone nodes cut off before the arc targets",
       [&](std::string* s) { fsa_image::View::set_u64(s, header(3) + 120, 4 + 10 + 10); }, true},
      {"left context node beyond the nodes",
       [&](std::string* s) { fsa_image::View::set_u32(s, payload(4) + 12, 5); }, true},
      {"right context node negative",
       [&](std::string* s) { fsa_image::View::set_u32(s, payload(5) + 12, 0xFFFFFFFFu); }, true},
      {"context count beyond the payload",
       [&](std::string* s) { fsa_image::View::set_u32(s, payload(4) + 8, 3); }, true},
      {"neighbour count beyond the payload",
       [&](std::string* s) { fsa_image::View::set_u32(s, payload(6) + 8, 9); }, true},
      {"word net count beyond the payload",
       [&](std::string* s) { fsa_image::View::set_u32(s, payload(8), 100); }, true},
      {"word net target beyond the nodes",
       [&](std::string* s) { fsa_image::View::set_u32(s, payload(8) + 4 + 8, 3); }, true},
      {"word net slot index beyond the slots",
       [&](std::string* s) { fsa_image::View::set_u32(s, payload(8) + 4 + 4, 2); }, true},
      {"slot pair count beyond the payload",
       [&](std::string* s) { fsa_image::View::set_u32(s, payload(9) + 8, 100); }, true},
      {"slot node map of 12 bytes",
       [&](std::string* s) { fsa_image::View::set_u64(s, header(10) + 120, 12); }, true},
      {"slot node map value beyond the word net",
       [&](std::string* s) { fsa_image::View::set_u32(s, payload(10) + 4, 3); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string image = good;
    c.damage(&image);
    if (c.reseal) fsa_image::reseal(&image);
    // A new network for each case, so nothing a refused load leaves behind can affect the next
    // one.
    std::unique_ptr<FsaNet> back = fresh();
    EXPECT_EQ(15108,
              back->buildFsaNetFromSaveRes(image.empty() ? nullptr : image.data(), image.size()));
  }
  // A grammar saved against one network resource does not load against another.
  std::unique_ptr<FsaNet> other = fresh("fedcba9876543210fedcba9876543210");
  EXPECT_EQ(15108, other->buildFsaNetFromSaveRes(good.data(), good.size()));
  // The undamaged image loads, resealed or not.
  std::string again = good;
  fsa_image::reseal(&again);
  // Resealing an untouched image must change nothing. Otherwise the resealed cases above could be
  // refused for a wrong digest and not for their damage.
  EXPECT_EQ(good, again);
  std::unique_ptr<FsaNet> back = fresh();
  EXPECT_EQ(0, back->buildFsaNetFromSaveRes(good.data(), good.size()));
}

}  // namespace
