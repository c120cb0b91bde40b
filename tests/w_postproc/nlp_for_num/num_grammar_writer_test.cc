// The number grammar writer and dumper: refused descriptions, the layout it
// promises (label ids, chunk order, arc order, dictionaries), and
// write -> dump -> write giving the same bytes.
#include "num_grammar_writer/num_grammar_writer.h"

#include <gtest/gtest.h>

#include "nlp_grammar_format.h"
#include "nlp_test_util.h"

namespace {

using nlp_fmt::U16;
using nlp_fmt::U32;
using nlp_fmt::U64;

TEST(NumGrammarWriter, BadLinesAreRefusedWithTheirNumber) {
  struct Case {
    const char* description;
    const char* error;
  };
  const Case cases[] = {
      {"dict d\n", "line 1: dict takes a name and mode"},
      {"dict d mode=1 mode=2\n", "line 1: mode given twice"},
      {"dict d mode=3\n", "line 1: unknown dict option mode=3"},
      {"dict d mode=1\ndict d mode=2\n", "line 2: dictionary d declared twice"},
      {"# comment\nab L\n", "line 2: unknown item ab"},
      {"dict d mode=1\n\nab\n", "line 3: a word needs at least one label"},
      {"dict d mode=1\na\\u0000 L\n", "line 2: zero unit"},
      {"dict d mode=1\na\\uFFFF L\n", "line 2: word with the unit FFFF"},
      {"dict d mode=1\na\\q L\n", "line 2: bad escape"},
      {"state s\nstate s\n", "line 2: state s declared twice"},
      {"state s\nfinal s\nfinal s\n", "line 3: final given twice"},
      {"state s\nfinal t\n", "line 2: unknown state"},
      {"state s\nfinal s\narc s t any\n", "line 3: unknown state"},
      {"state s\nfinal s\narc s s\n", "line 3: arc takes FROM TO and a kind"},
      {"state s\nfinal s\narc s s frob\n", "line 3: unknown arc kind frob"},
      {"state s\nfinal s\narc s s char ab\n", "line 3: char takes exactly one character"},
      {"state s\nfinal s\narc s s except\n", "line 3: except takes one character"},
      {"state s\nfinal s\narc s s label\n", "line 3: label takes a name"},
      {"state s\nfinal s\narc s s any w=32768\n", "line 3: weight outside"},
      {"state s\nfinal s\narc s s any w=-32768\n", "line 3: weight outside"},
      {"state s\nfinal s\narc s s any w=1x\n", "line 3: weight outside"},
      {"state s\nfinal s\narc s s any w=1 w=2\n", "line 3: weight given twice"},
      {"state s\nfinal s\narc s s any open close\n", "line 3: open or close given twice"},
      {"state s\nfinal s\narc s s any shut\n", "line 3: unknown arc option shut"},
      {"state s\nstate t\nfinal s\narc s t eps\narc t s eps\n",
       "line 5: epsilon arcs form a cycle"},
      {"state s\nfinal s\narc s s eps\n", "line 3: epsilon arcs form a cycle"},
      {"state s\nfinal s\noption other\n", "line 3: unknown option"},
      {"state s\nfinal s\nraw6 abc\n", "line 3: raw6 needs an even number"},
      {"state s\nfinal s\nraw6 zz\n", "line 3: raw6 takes hex digits"},
      {"state s\nfinal s\nnames4\nnames4\n", "line 4: names4 given twice"},
      {"", "description: no state"},
      {"state s\n", "description: no final state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    num_grammar::Image image;
    std::string error;
    EXPECT_FALSE(num_grammar::Write(c.description, &image, &error));
    EXPECT_EQ(error.compare(0, std::string(c.error).size(), c.error), 0) << error;
  }
}

// Every option of the description, escapes included.
const char kEverything[] = R"(# comment lines and blank lines are skipped

dict direct mode=0
ab X
dict hashed mode=1 hash=unsigned extra
\u0073tate Y
#x Z
\\back Y Z
é X
dict listed mode=2
中文 Z Y
a\u0020b X
state start
state mid
state end
final end
arc start start any w=-3
arc start mid label Y open
arc start mid except - w=2 open \u0077=1
arc mid end char \u0020 close Out
arc mid end label X close
arc mid end label Z w=32767 close Out
arc start end eps w=-32767
arc mid mid char x
names4 Alpha \u006Fpen
raw6 00ff10
option chunk2-twice
)";

TEST(NumGrammarWriter, WriteDumpWriteIsByteIdentical) {
  const std::string tiny = "dict d mode=1\nab L\nstate s\nfinal s\narc s s label L close O\n";
  for (const std::string& d :
       {nlptest::Fixture("english.txt"), nlptest::Fixture("chinese.txt"), std::string(kEverything),
        tiny, std::string("state s\nfinal s\n"), tiny + "dict e mode=2\n"}) {
    SCOPED_TRACE(d);
    const num_grammar::Image first = nlptest::Write(d);
    ASSERT_FALSE(first.bytes.empty());
    std::string dump;
    std::string error;
    ASSERT_TRUE(num_grammar::Dump(first.bytes.data(), first.bytes.size(), &dump, &error)) << error;
    const num_grammar::Image second = nlptest::Write(dump);
    EXPECT_EQ(second.bytes, first.bytes);
    std::string again;
    ASSERT_TRUE(num_grammar::Dump(second.bytes.data(), second.bytes.size(), &again, &error));
    EXPECT_EQ(again, dump);
  }
  // Bytes that load but that the writer would not write are not dumped.
  num_grammar::Image image = nlptest::Write(tiny);
  num_grammar::SetU8(&image, 3, 1);  // an unread container byte
  std::string dump;
  std::string error;
  EXPECT_FALSE(num_grammar::Dump(image.bytes.data(), image.bytes.size(), &dump, &error));
  EXPECT_NE(error.find("not written by num_grammar_write"), std::string::npos);
  EXPECT_FALSE(num_grammar::Dump(image.bytes.data(), 100, &dump, &error));
}

TEST(NumGrammarWriter, Layout) {
  const num_grammar::Image im = nlptest::Write(kEverything);
  const std::vector<uint8_t>& b = im.bytes;
  const num_grammar::Layout& lay = im.layout;
  // Two container dictionaries, the last one in chunk 5; chunks in order
  // with a decoy chunk 2 before the real one.
  EXPECT_EQ(U64(&b[nlp_fmt::kDictCountOffset]), 2u);
  ASSERT_EQ(lay.dict_blocks.size(), 2u);
  EXPECT_EQ(U64(&b[nlp_fmt::kDictOffsetTable + 8]), lay.dict_blocks[1]);
  EXPECT_EQ(U64(&b[nlp_fmt::kNetCountOffset]), 1u);
  EXPECT_EQ(U64(&b[nlp_fmt::kNetOffsetTable]), lay.network);
  EXPECT_EQ(U32(&b[lay.network + 88]), b.size() - lay.network);
  for (int t = 1; t < 6; ++t) EXPECT_LT(lay.chunk[t], lay.chunk[t + 1]) << t;
  const size_t decoy = lay.chunk[1] + 24 + U32(&b[lay.chunk[1] + 8]);
  EXPECT_EQ(U32(&b[decoy + 12]), 2u);
  EXPECT_LT(decoy, lay.chunk[2]);

  // Labels X < Y < Z get 0x01010000, +1, +2 in name order; chunk 2 starts
  // with the dummy at offset 0, then "Out" and "w=1".
  const size_t labels = lay.chunk[3] + 16;
  ASSERT_EQ(U32(&b[labels]), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(U32(&b[labels + 16 + 8 * i + 4]), 0x01010000u + i);
  const size_t names = lay.chunk[2] + 16;
  EXPECT_EQ(U16(&b[names]), 0);
  EXPECT_EQ(U16(&b[names + 2]), 'O');
  EXPECT_EQ(U16(&b[names + 10]), 'w');

  // State "mid": no fillers or epsilons; label arcs by ascending id, equal
  // ids in the order given: char ' ' and 'x' (0x01000020, 0x01000078) before X and Z.
  const size_t mid = lay.records[1];
  EXPECT_EQ(U16(&b[mid]), 0);
  EXPECT_EQ(U32(&b[mid + 4]), 0u);
  ASSERT_EQ(U32(&b[mid + 8]), 4u);
  const uint32_t ids[] = {0x01000020u, 0x01000078u, 0x01010000u, 0x01010002u};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(U32(&b[mid + 16 + 36 * k]), ids[k]) << k;
  // State "start": the fillers (any, except '-'), the epsilon, then the label arc.
  const size_t start = lay.records[0];
  EXPECT_EQ(U16(&b[start]), 2);
  EXPECT_EQ(U32(&b[start + 4]), 1u);
  EXPECT_EQ(U32(&b[start + 16]), 0xFF000000u);
  EXPECT_EQ(U32(&b[start + 16 + 36]), 0xFE00002Du);
  EXPECT_EQ(U32(&b[start + 16 + 36 + 8]), 2u);  // weight
  EXPECT_EQ(U32(&b[start + 16 + 36 + 4]), 1u);  // opens
  EXPECT_EQ(U32(&b[start + 16 + 72 + 8]), static_cast<uint32_t>(-32767));

  // One dictionary: D = 0 and the pool holds chunk 5's alone.
  const num_grammar::Image one = nlptest::Write(nlptest::Fixture("chinese.txt"));
  EXPECT_EQ(U64(&one.bytes[nlp_fmt::kDictCountOffset]), 0u);
  EXPECT_TRUE(one.layout.dict_blocks.empty());
}

}  // namespace
