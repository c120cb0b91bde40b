// Reads the container that the wfst_writer command wrote from data/.
#include <gtest/gtest.h>

#include <string>

#include "wfst_test_fixture.h"

// The path is relative, so the command must have written its container into the directory the test
// runs in.
TEST(WfstWriterCommand, WritesAContainerThatLoadsBack) {
  wfst_test::ParsingSink sink(true);
  std::unique_ptr<WfstNet> net;
  WfstLoadOptions o;
  o.checkMd5 = true;
  // 32 hex digits and a NUL.
  char md5[33];
  ASSERT_EQ(WfstContainerLoader::load("cli_container.bin", 0, o, &sink, &net, md5), 0);
  // The network is missing from this list because it comes back through net and not through the
  // sink.
  EXPECT_EQ(sink.names, (std::vector<std::string>{"WORDSYMS", "TRIPHONESYMS", "TRIPHO2STATEID",
                                                  "VOWEL2PINYIN"}));
  EXPECT_EQ(net->nodeCount, 3);
  EXPECT_EQ(net->arcCount, 3u);
  EXPECT_EQ(net->startWordId, 1);
  EXPECT_EQ(net->arcs[0].inputLabel(), 2u);   // a-b+c by name
  EXPECT_EQ(net->arcs[0].outputLabel(), 3u);  // hello by name
  EXPECT_EQ(net->arcs[0].weight(), 128);
  EXPECT_EQ(net->arcs[2].outputLabel(), 4u);  // world by number
  EXPECT_EQ(sink.triphoneTables[0]->get_triphoneID(0, 1, 3), 3);
  EXPECT_EQ(sink.stateMap->stateUnits.back(), -1);
  EXPECT_EQ(sink.pinyin->map.at("ei"), "ei4");
  // Word 3 is hello, the same id that the first arc carries as its output label.
  EXPECT_EQ(sink.wordTables[0]->pronunciations[3].count, 2u);
}
