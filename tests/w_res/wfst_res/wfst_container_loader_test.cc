/*
 * Writes containers with the writer, loads them straight through the container loader, and checks
 * what comes out: tables go to a sink in file order, the network comes back through a unique_ptr,
 * and the result is a code. The damage cases edit bytes at offsets inside a section header, which
 * header_of() finds by walking the file. A refused container leaves the network pointer null, even
 * when the fault lies in a section after the network.
 */
#include "wfst/wfst_container_loader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "wfst_test_fixture.h"

using wfst_test::ParsingSink;
using wfst_writer::Section;
using wfst_writer::WfstWriter;

namespace {

// Reuses one file name, so each call replaces the container of the call before. The digest text is
// not looked at here; its buffer has room for 32 characters and a closing zero.
int load(const std::string& bytes, ParsingSink* sink, std::unique_ptr<WfstNet>* net,
         WfstLoadOptions o = WfstLoadOptions(), uint64_t pos = 0) {
  std::string path = wfst_test::temp_file("container.bin", bytes);
  char md5[33];
  return WfstContainerLoader::load(path.c_str(), pos, o, sink, net, md5);
}

// Offset of section i's header inside a written container.
size_t header_of(const std::string& file, int index) {
  // The container header takes 128 bytes, and so does the header of each section. The stored size
  // is at byte 96, and data is padded to a multiple of 4: a section of 5 bytes moves the position
  // by 128 + 8 = 136.
  size_t pos = 128;
  for (int i = 0; i < index; ++i) {
    uint64_t s;
    std::memcpy(&s, file.data() + pos + 96, 8);
    pos += 128 + (s + 3) / 4 * 4;
  }
  return pos;
}

}  // namespace

TEST(WfstContainerLoader, EverySectionKindLoadsBackInFileOrder) {
  // The network is loaded once compressed and once plain, and both have to give the same nodes and
  // arcs.
  for (bool compressedNet : {true, false}) {
    std::string file = WfstWriter::Container(wfst_test::all_sections(compressedNet));
    ParsingSink sink(true);
    std::unique_ptr<WfstNet> net;
    WfstLoadOptions o;
    o.checkMd5 = true;
    char md5[33];
    // Forty filler bytes in front show that the loader counts its positions from the given start
    // and not from the beginning of the file.
    std::string path = wfst_test::temp_file("prefixed.bin", std::string(40, 'x') + file);
    ASSERT_EQ(WfstContainerLoader::load(path.c_str(), 40, o, &sink, &net, md5), 0);
    EXPECT_EQ(std::string(md5), file.substr(62, 32));
    EXPECT_EQ(sink.names,
              (std::vector<std::string>{"WORDSYMS", "WORDSYMS_DIALECT", "TRIPHONESYMS",
                                        "TRIPHONESYMS", "TRIPHO2STATEID", "VOWEL2PINYIN", "G2P"}));
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->startWordId, 1);
    EXPECT_EQ(net->endWordId, 2);
    EXPECT_EQ(net->nodeCount, 3);
    EXPECT_EQ(net->finalNodeCount, 1);
    EXPECT_EQ(net->finalNodes[0], 2);
    ASSERT_EQ(net->arcCount, 4u);
    // Node 0: two emitting arcs by ascending weight, then its epsilon arc;
    // the epsilon arc makes node 0 one level above node 2.
    EXPECT_EQ(net->maxLevel, 1);
    EXPECT_EQ(net->nodes[0].level(), 1);
    EXPECT_EQ(net->nodes[0].emittingCount(), 2);
    EXPECT_EQ(net->nodes[0].epsilonCount(), 1);
    EXPECT_EQ(net->arcs[0].weight(), 32);  // 0.125 * 256
    EXPECT_EQ(net->arcs[0].inputLabel(), 3u);
    EXPECT_EQ(net->arcs[1].inputLabel(), 2u);
    EXPECT_EQ(net->arcs[1].outputLabel(), 3u);
    EXPECT_EQ(net->arcs[2].inputLabel(), 0u);
    EXPECT_EQ(net->arcs[2].nextNode(), 2u);
    // Node 0 owns arcs 0 to 2, so the single arc of node 1 is number 3.
    EXPECT_EQ(net->nodes[1].firstArc(), 3);
    EXPECT_EQ(net->arcs[3].outputLabel(), 4u);
    // Weights are kept in steps of 1/256, so 256 stands for 1.0.
    EXPECT_EQ(net->arcs[3].weight(), 256);
    EXPECT_EQ(sink.g2p, wfst_test::all_sections().back().data);
    EXPECT_EQ(sink.stateMap->stateUnitCount, 6u);
    EXPECT_EQ(sink.pinyin->map.at("o"), "o2");
  }
}

TEST(WfstContainerLoader, SwitchesAndUnknownSectionsAndEmptyContainers) {
  std::vector<Section> s = wfst_test::all_sections();
  // An unknown section between two word tables is passed over without an error, and the tables
  // after it are still found.
  s.insert(s.begin() + 2, Section{"SOMETHINGELSE", "ignored", true, 0});
  std::string file = WfstWriter::Container(s);
  WfstLoadOptions o;
  o.addNetwork = false;
  o.addFsa = false;
  o.addG2p = false;
  ParsingSink sink;
  std::unique_ptr<WfstNet> net;
  ASSERT_EQ(load(file, &sink, &net, o), 0);
  EXPECT_EQ(net->nodeCount, 0);
  // The start word id is set although the network was skipped, whereas the empty container below
  // leaves it at 0.
  EXPECT_EQ(net->startWordId, 1);
  EXPECT_EQ(sink.names, (std::vector<std::string>{"WORDSYMS", "WORDSYMS_DIALECT", "TRIPHO2STATEID",
                                                  "VOWEL2PINYIN"}));

  ParsingSink empty;
  ASSERT_EQ(load(WfstWriter::Container({}), &empty, &net), 0);
  EXPECT_EQ(net->nodes, nullptr);
  EXPECT_EQ(net->startWordId, 0);
  EXPECT_TRUE(empty.names.empty());
}

// Each damaged container is refused with its code; the network is never
// handed out (LSan checks that nothing made on the way is left behind).
TEST(WfstContainerLoader, RefusesDamagedContainersWithTheirCodes) {
  const std::string good = WfstWriter::Container(wfst_test::all_sections());
  // make gets the good file and returns the damaged one; cases that change section data ignore the
  // argument and write a new container.
  struct Case {
    const char* what;
    int code;
    bool checkMd5;
    std::string (*make)(const std::string&);
  };
  // Offsets used inside a section header: 50 maker field, 62 digest, 96 stored size, 120 plain
  // size. Section 0 is the network, 1 a word table and 7 the letter-to-phone model.
  const Case cases[] = {
      {"container name", 15006, false,
       [](const std::string& f) { return "X" + f.substr(1, 3) + "WfstRez" + f.substr(11); }},
      {"maker field of a section", 15008, false,
       [](const std::string& f) {
         std::string g = f;
         g[header_of(g, 3) + 50] = 'X';
         return g;
       }},
      {"network version", 15008, false,
       [](const std::string&) {
         auto s = wfst_test::all_sections();
         s[0].data[0] = 1;
         return WfstWriter::Container(s);
       }},
      {"network digest with checking on", 15008, true,
       [](const std::string& f) {
         std::string g = f;
         // Flipping one bit changes the digest character whatever it was.
         g[header_of(g, 0) + 62] ^= 1;
         return g;
       }},
      {"word table digest with checking on", 15008, true,
       [](const std::string& f) {
         std::string g = f;
         // The sink gets the same checking switch as the loader, and offset 70 is still within the
         // 32 digest characters from 62 on.
         g[header_of(g, 1) + 70] ^= 1;
         return g;
       }},
      {"letter-to-phone digest", -1, false,
       [](const std::string& f) {
         std::string g = f;
         g[header_of(g, 7) + 62] ^= 1;
         return g;
       }},
      {"stated plain size of the network", 15008, false,
       [](const std::string& f) {
         std::string g = f;
         g[header_of(g, 0) + 120] ^= 4;
         return g;
       }},
      {"truncated inside a section", 15008, false,
       [](const std::string& f) { return f.substr(0, header_of(f, 4) + 140); }},
      {"truncated inside a header", 15008, false,
       [](const std::string& f) { return f.substr(0, header_of(f, 2) + 60); }},
      {"more sections counted than present", 15008, false,
       [](const std::string& f) {
         std::string g = f;
         // Byte 60 of the container header counts the sections; the file has eight, so the loader
         // runs out of data looking for a ninth.
         g[60] = 9;
         return g;
       }},
      {"stored size past the end", 15008, false,
       [](const std::string& f) {
         std::string g = f;
         // Byte 103 is the highest byte of the 8-byte size at 96, which makes the stored size far
         // larger than the file.
         g[header_of(g, 2) + 103] = 0x10;
         return g;
       }},
      {"compressed length word past the section", 15008, false,
       [](const std::string& f) {
         std::string g = f;
         // The section's data begins after its 128-byte header with a length word; setting its top
         // byte to 0x40 makes that length at least 0x40000000.
         g[header_of(g, 0) + 128 + 3] = 0x40;
         return g;
       }},
      {"corrupt triphone list", 15014, false,
       [](const std::string&) {
         auto s = wfst_test::all_sections();
         s[3].data = "-\na-b+c+d\n";
         return WfstWriter::Container(s);
       }},
      {"seventeen table sections", 15008, false,
       [](const std::string&) {
         // One network and 17 tables make 18 sections; the same filling up to 17 sections further
         // down gives 16 tables and loads.
         auto s = wfst_test::all_sections();
         while (s.size() < 18) s.push_back(s[5]);
         return WfstWriter::Container(s);
       }},
      {"second network section", 15008, false,
       [](const std::string&) {
         auto s = wfst_test::all_sections();
         s.push_back(s[0]);
         return WfstWriter::Container(s);
       }},
  };
  for (const Case& c : cases) {
    ParsingSink sink(c.checkMd5);
    std::unique_ptr<WfstNet> net;
    WfstLoadOptions o;
    o.checkMd5 = c.checkMd5;
    EXPECT_EQ(load(c.make(good), &sink, &net, o), c.code) << c.what;
    // Checked after every failure, so a caller never receives a network from a container that was
    // refused.
    EXPECT_EQ(net, nullptr) << c.what;
  }
  // The same digest damage loads while checking is off.
  std::string g = good;
  g[header_of(g, 0) + 62] ^= 1;
  ParsingSink sink;
  std::unique_ptr<WfstNet> net;
  EXPECT_EQ(load(g, &sink, &net), 0);
  // Exactly sixteen table sections are accepted.
  auto s = wfst_test::all_sections();
  while (s.size() < 17) s.push_back(s[5]);
  // A new sink, since the names collected by the earlier load would spoil the count of 16.
  ParsingSink sink16;
  EXPECT_EQ(load(WfstWriter::Container(s), &sink16, &net), 0);
  EXPECT_EQ(sink16.names.size(), 16u);
}

TEST(WfstContainerLoader, MissingFileAndPositionOutsideTheFile) {
  ParsingSink sink;
  std::unique_ptr<WfstNet> net;
  char md5[33];
  EXPECT_EQ(WfstContainerLoader::load("/nonexistent/x.bin", 0, WfstLoadOptions(), &sink, &net, md5),
            15009);
  // The file exists but ends before position 1000, which gives 15014, unlike the 15009 for a file
  // that cannot be opened.
  EXPECT_EQ(load(WfstWriter::Container({}), &sink, &net, WfstLoadOptions(), 1000), 15014);
}
