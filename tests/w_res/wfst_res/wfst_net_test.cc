/*
 * Builds small network sections with WfstWriter and checks that WfstNet decodes them exactly or
 * refuses them. One test cuts packed arcs out of a section and reads their 10 bytes through
 * WfstNetArc; the others pass a heap copy of a whole section to WfstNet::attach. The accepting
 * test compares counts, pointers and decoded fields with the network it began from. The refusing
 * test spoils one thing per case and expects 15008 and a WfstNet that still shows no nodes or
 * arcs.
 */
#include "wfst/wfst_net.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "wfst_writer/wfst_writer.h"

using wfst_writer::Network;
using wfst_writer::WfstWriter;

namespace {

// The block is one byte longer than the data and that byte stays unset, so a reader must go by the
// size passed beside it, not by a terminator.
char* copy_of(const std::string& s) {
  char* b = new char[s.size() + 1];
  std::memcpy(b, s.data(), s.size());
  return b;
}

// Smallest network with something in each table: node 0 has one emitting arc (input 5) and one
// epsilon arc, both leading to node 1, which is final and has no arcs.
Network two_nodes() {
  Network n;
  n.nodes.resize(2);
  n.nodes[0].emitting = 1;
  n.nodes[0].level = 1;
  n.nodes[0].epsilon = 1;
  // Equal to the arc count, so node 1 has an empty range at the very end of the table. Giving it
  // one arc would need index 2 of a table holding 0 and 1, which the "arcs past the table" case
  // relies on.
  n.nodes[1].firstArc = 2;
  n.maxLevel = 1;
  n.arcs.resize(2);
  n.arcs[0].next = 1;
  n.arcs[0].input = 5;
  n.arcs[1].next = 1;
  n.finals = {1};
  return n;
}

}  // namespace

// Field boundaries of the 10-byte packing: every field at 0, its largest
// value and random values, decoded back exactly, beside neighbours at their
// own extremes (catches bits leaking between fields).
TEST(WfstNet, ArcFieldsRoundTripAtTheirBoundaries) {
  std::mt19937 rng(7);
  std::vector<wfst_writer::NetArc> arcs;
  // The boundary values give 3 x 3 x 3 x 5 = 135 arcs; with the 1000 random ones the section holds
  // 1135 arcs, or 11350 bytes.
  for (uint32_t w : {0u, 1u, 0xFFFFu})
    for (uint32_t t : {0u, 1u, kWfstMaxNextNode})
      for (uint32_t in : {0u, 1u, kWfstMaxInputLabel})
        for (uint32_t out : {0u, 1u, 4u, 8u, kWfstMaxOutputLabel}) {
          wfst_writer::NetArc a;
          a.weight = static_cast<uint16_t>(w);
          a.next = t;
          a.input = in;
          a.output = out;
          arcs.push_back(a);
        }
  for (int i = 0; i < 1000; ++i) {
    wfst_writer::NetArc a;
    a.weight = static_cast<uint16_t>(rng());
    // Masking with the field's limit keeps a random value from exceeding it, so nothing here can
    // spill into the neighbouring field by itself.
    a.next = rng() & kWfstMaxNextNode;
    a.input = rng() & kWfstMaxInputLabel;
    a.output = rng() & kWfstMaxOutputLabel;
    arcs.push_back(a);
  }
  // With the two lists before the arcs empty, the arcs follow the header directly, and arc i
  // starts at byte 10 x i once the header is cut off.
  std::string packed =
      WfstWriter::NetworkPlain(Network{{}, {}, arcs, 0, 1000}).substr(kWfstNetHeaderSize);
  ASSERT_EQ(packed.size(), 10 * arcs.size());
  for (size_t i = 0; i < arcs.size(); ++i) {
    WfstNetArc a;
    std::memcpy(a.raw, packed.data() + 10 * i, 10);
    ASSERT_EQ(a.weight(), arcs[i].weight) << i;
    ASSERT_EQ(a.nextNode(), arcs[i].next) << i;
    ASSERT_EQ(a.inputLabel(), arcs[i].input) << i;
    ASSERT_EQ(a.outputLabel(), arcs[i].output) << i;
  }
}

TEST(WfstNet, AttachSetsCountsAndPointersIntoTheBuffer) {
  Network n = two_nodes();
  // Higher than the level of either node, which shows that attach() takes the value from the
  // section and accepts levels below it.
  n.maxLevel = 3;
  std::string plain = WfstWriter::NetworkPlain(n);
  WfstNet net;
  // Set before attach() to show that attaching leaves this field alone.
  net.startWordId = 7;
  char* buf = copy_of(plain);
  ASSERT_EQ(net.attach(buf, plain.size()), 0);
  EXPECT_EQ(net.startWordId, 7);
  EXPECT_EQ(net.nodeCount, 2);
  EXPECT_EQ(net.finalNodeCount, 1);
  EXPECT_EQ(net.arcCount, 2u);
  EXPECT_EQ(net.maxLevel, 3);
  EXPECT_EQ(net.finalNodesOnly, 0u);
  // The tables must lie inside the buffer itself: 544 bytes of header, 2 nodes of 8 bytes up to
  // 560, one 4-byte final node up to 564, then the arcs.
  EXPECT_EQ(reinterpret_cast<const char*>(net.nodes), buf + 544);
  EXPECT_EQ(reinterpret_cast<const char*>(net.finalNodes), buf + 544 + 16);
  EXPECT_EQ(reinterpret_cast<const char*>(net.arcs), buf + 544 + 16 + 4);
  EXPECT_EQ(net.nodes[0].level(), 1);
  EXPECT_EQ(net.nodes[0].emittingCount(), 1);
  EXPECT_EQ(net.nodes[0].epsilonCount(), 1);
  EXPECT_EQ(net.nodes[1].firstArc(), 2);
  EXPECT_EQ(net.finalNodes[0], 1);
  EXPECT_EQ(net.arcs[0].inputLabel(), 5u);
}

// Every count and index of the section is checked before use.
TEST(WfstNet, RefusesSectionsWhoseCountsOrIndexesDoNotFit) {
  struct Case {
    const char* what;
    void (*net)(Network*);
    void (*bytes)(std::string*);
  };
  // The byte edits hit the top byte of little-endian 32-bit counts at 16, 20 and 24. 0x80 there
  // makes a count negative; 0x7f turns 2 arcs into 2130706434, whose size in bytes no longer fits
  // 32 bits.
  const Case cases[] = {
      {"version 999", [](Network* n) { n->version = 999; }, nullptr},
      {"cut in the arcs", nullptr, [](std::string* s) { s->resize(s->size() - 1); }},
      {"shorter than the header", nullptr, [](std::string* s) { s->resize(100); }},
      {"negative node count", nullptr, [](std::string* s) { (*s)[19] = '\x80'; }},
      {"negative final count", nullptr, [](std::string* s) { (*s)[23] = '\x80'; }},
      {"huge arc count", nullptr, [](std::string* s) { (*s)[27] = '\x7f'; }},
      {"level above highest", [](Network* n) { n->nodes[1].level = 2; }, nullptr},
      {"negative level", [](Network* n) { n->nodes[1].level = -1; }, nullptr},
      {"highest level 16", [](Network* n) { n->maxLevel = 16; }, nullptr},
      {"arcs past the table", [](Network* n) { n->nodes[1].emitting = 1; }, nullptr},
      {"first arc sign bit", [](Network* n) { n->nodes[1].firstArc = 1u << 23; }, nullptr},
      {"arc target outside", [](Network* n) { n->arcs[1].next = 2; }, nullptr},
      {"final outside", [](Network* n) { n->finals[0] = 2; }, nullptr},
      {"negative final", [](Network* n) { n->finals[0] = -1; }, nullptr},
  };
  for (const Case& c : cases) {
    // A fresh network for each case, so that one edit cannot hide behind an earlier one.
    Network n = two_nodes();
    if (c.net != nullptr) c.net(&n);
    std::string plain = WfstWriter::NetworkPlain(n);
    if (c.bytes != nullptr) c.bytes(&plain);
    WfstNet net;
    EXPECT_EQ(net.attach(copy_of(plain), plain.size()), 15008) << c.what;
    EXPECT_EQ(net.nodes, nullptr) << c.what;
    EXPECT_EQ(net.arcCount, 0u) << c.what;
  }
  // The unedited network is accepted, so each refusal above is due to its edit and not to the
  // network they share.
  std::string plain = WfstWriter::NetworkPlain(two_nodes());
  WfstNet net;
  EXPECT_EQ(net.attach(copy_of(plain), plain.size()), 0);
}
