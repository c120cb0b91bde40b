// Loading the number grammar resource: sound containers, every refusal the
// loader has, truncations and byte flips of written grammars.
#include "postproc/nlp_res_imp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "nlp_grammar_format.h"
#include "nlp_test_util.h"
#include "postproc/nlp_imp.h"

namespace {

using num_grammar::Image;
using num_grammar::SetU16;
using num_grammar::SetU32;
using num_grammar::SetU64;
using num_grammar::SetU8;

// Two dictionaries (one in the container, the grammar's own in chunk 5),
// every arc kind, an epsilon arc, a weight and both outputs.
const char kTiny[] = R"(dict first mode=1
ab Word
dict own mode=2
c Word
state start
state mid
state end
final end
arc start start any
arc start mid eps
arc mid start char y
arc start end label Word open
arc end end char x w=3 close Out
)";

struct Loaded {
  int rc;
  std::string log;
};

// Loads into a temporary resource, so only the return code and the log survive and the bytes need
// to live no longer than the call. Each load also checks that loaded() agrees with the return
// code, for success and refusal alike.
Loaded LoadBytes(const void* bytes, size_t size) {
  nlp_res res;
  testing::internal::CaptureStderr();
  // res_create runs inside this initializer, while stderr is being captured; the log is filled in
  // afterwards.
  Loaded r{res.res_create(bytes, size), ""};
  r.log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(res.loaded(), r.rc == 0);
  return r;
}

// layout.chunk holds the offset of a chunk's head. The rows below that damage a chunk's size or
// type write at +8 and +12 of that head, not through this function.
size_t ChunkData(const Image& im, int type) { return im.layout.chunk[type] + nlp_fmt::kChunkHead; }
size_t CoreHead(const Image& im) { return ChunkData(im, 1); }
// Offset of arc k in a state's record. Records follow the order of declaration, so in kTiny 0 is
// start, 1 is mid and 2 is end. Fillers come first, then epsilon arcs, then label arcs: Arc(im, 0,
// 0) is start's "any" and Arc(im, 2, 0) is the arc of end that closes "Out".
size_t Arc(const Image& im, int state, int k) {
  return im.layout.records[state] + nlp_fmt::kStateHead + nlp_fmt::kArcSize * k;
}

const char kInitErr[] = "nlp Grammar_Init err Error: ret = -1";

// Each row writes its own image, damages it through the offsets the writer recorded, and names the
// check that has to refuse it. As every refusal returns -1, only the log can tell whether the
// intended check caught the damage.
TEST(NlpResImp, LoadTable) {
  struct Case {
    const char* what;
    std::string description;
    std::function<void(Image*)> damage;
    int reason;  // 0 loads; else Grammar_Init's reason, kContainer or kTypeName
  };
  // Negative, to stay apart from the reasons 1 to 5 that Grammar_Init reports.
  const int kContainer = -1;  // refused by the container checks
  const int kTypeName = -2;
  const std::string tiny = kTiny;
  const std::string english = nlptest::Fixture("english.txt");
  // L is the network length stored at its offset 88. At 92 it ends with the network's head, so the
  // walk finds no chunks and the missing ones give reason 5; at 93 one byte is left, too little
  // for a chunk head, which gives reason 1. Likewise a network offset of size - 91 leaves one byte
  // less than the head needs.
  const std::vector<Case> cases = {
      {"sound, one container dictionary", tiny, nullptr, 0},
      {"sound, D = 0", english, nullptr, 0},
      {"sound, chunks 4 and 6 and two chunk 2",
       tiny + "names4 A B\nraw6 00ff\noption chunk2-twice\n", nullptr, 0},
      {"L = 92", tiny, [](Image* im) { SetU32(im, im->layout.network + 88, 92); }, 5},
      {"L below 92", tiny, [](Image* im) { SetU32(im, im->layout.network + 88, 10); }, 5},
      {"L = 93", tiny, [](Image* im) { SetU32(im, im->layout.network + 88, 93); }, 1},
      {"L = 108", tiny, [](Image* im) { SetU32(im, im->layout.network + 88, 108); }, 1},
      {"L cuts the last chunk", tiny,
       [](Image* im) {
         // A sound L reaches exactly to the end of the bytes, so one less cuts only the last
         // chunk.
         SetU32(im, im->layout.network + 88,
                static_cast<uint32_t>(im->bytes.size() - im->layout.network - 1));
       },
       1},
      {"chunk type 0", tiny, [](Image* im) { SetU32(im, im->layout.chunk[1] + 12, 0); }, 2},
      {"chunk type 7", tiny, [](Image* im) { SetU32(im, im->layout.chunk[3] + 12, 7); }, 2},
      {"chunk size negative", tiny,
       [](Image* im) { SetU32(im, im->layout.chunk[2] + 8, 0xFFFFFFF0u); }, 1},
      {"chunk size past L", tiny, [](Image* im) { SetU32(im, im->layout.chunk[5] + 8, 1u << 30); },
       1},
      {"label dictionary magic", tiny,
       [](Image* im) { SetU32(im, ChunkData(*im, 3) + 12, 0x12345679); }, 3},
      {"net core body size", tiny, [](Image* im) { SetU32(im, CoreHead(*im) + 20, 36); }, 3},
      {"no chunk 5", tiny, [](Image* im) { SetU32(im, im->layout.chunk[5] + 12, 6); }, 4},
      {"no chunk 1", tiny, [](Image* im) { SetU32(im, im->layout.chunk[1] + 12, 4); }, 5},
      {"no chunk 2", tiny, [](Image* im) { SetU32(im, im->layout.chunk[2] + 12, 4); }, 5},
      {"no chunk 3", tiny, [](Image* im) { SetU32(im, im->layout.chunk[3] + 12, 6); }, 5},
      // The label arc of state mid becomes an epsilon arc back to start.
      {"epsilon cycle", tiny,
       [](Image* im) {
         // +4 counts a state's epsilon arcs and +8 its label arcs. Moving the one arc of mid from
         // one count to the other changes how it is read without touching the arc itself; with
         // start's epsilon arc to mid it closes the cycle.
         SetU32(im, im->layout.records[1] + 4, 1);
         SetU32(im, im->layout.records[1] + 8, 0);
       },
       3},
      {"no states", tiny, [](Image* im) { SetU32(im, CoreHead(*im), 0); }, 3},
      {"state id at the state count", tiny,
       [](Image* im) { SetU32(im, im->layout.records[2] + 12, 3); }, 3},
      {"state id negative", tiny,
       [](Image* im) { SetU32(im, im->layout.records[0] + 12, 0xFFFFFFFFu); }, 3},
      {"epsilon count negative", tiny,
       [](Image* im) { SetU32(im, im->layout.records[0] + 4, 0x80000000u); }, 3},
      {"arcs past the body", tiny, [](Image* im) { SetU32(im, im->layout.records[2] + 8, 2); }, 3},
      {"filler count past the body", tiny,
       [](Image* im) { SetU16(im, im->layout.records[0], 0xFFFF); }, 3},
      {"final state not a record", tiny, [](Image* im) { SetU32(im, CoreHead(*im) + 16, 4); }, 3},
      {"arc target not a record", tiny, [](Image* im) { SetU32(im, Arc(*im, 0, 0) + 28, 20); }, 3},
      {"arc target past the body", tiny,
       [](Image* im) { SetU32(im, Arc(*im, 0, 0) + 28, 1u << 20); }, 3},
      {"label cell outside chunk 3", tiny,
       [](Image* im) { SetU32(im, ChunkData(*im, 3) + 16, 4000); }, 3},
      {"label count past the table", tiny, [](Image* im) { SetU32(im, ChunkData(*im, 3), 2); }, 3},
      {"label table past chunk 3", tiny, [](Image* im) { SetU32(im, ChunkData(*im, 3) + 4, 4000); },
       3},
      {"close label outside chunk 2", tiny,
       [](Image* im) { SetU32(im, Arc(*im, 2, 0) + 24, 4000); }, 3},
      {"close label negative", tiny,
       [](Image* im) { SetU32(im, Arc(*im, 2, 0) + 24, 0xFFFFFFFEu); }, 3},
      {"chunk 5 tree offset outside", tiny,
       [](Image* im) { SetU32(im, ChunkData(*im, 5) + 4, 1u << 20); }, 3},
      {"wrong type name", tiny, [](Image* im) { SetU8(im, 168, 'm'); }, kTypeName},
      {"type name not terminated", tiny, [](Image* im) { SetU8(im, 168 + 11, 'x'); }, kTypeName},
      {"D = 256", tiny, [](Image* im) { SetU64(im, 5680, 256); }, kContainer},
      {"D negative", tiny, [](Image* im) { SetU64(im, 5680, 0xFFFFFFFFu); }, kContainer},
      {"N = 0", tiny, [](Image* im) { SetU64(im, 9784, 0); }, kContainer},
      {"network offset past the end", tiny,
       [](Image* im) { SetU64(im, 9792, im->bytes.size() - 91); }, kContainer},
      {"dictionary block past the end", tiny, [](Image* im) { SetU64(im, 5688, im->bytes.size()); },
       kContainer},
      {"dictionary data offset huge", tiny,
       [](Image* im) { SetU64(im, im->layout.dict_blocks[0] + 1448, ~0ull); }, kContainer},
      {"dictionary data past the end", tiny,
       [](Image* im) { SetU64(im, im->layout.dict_blocks[0] + 1456, im->bytes.size()); },
       kContainer},
      {"dictionary tree offset outside", tiny,
       [](Image* im) { SetU32(im, im->layout.dict_data[0] + 4, 1u << 20); }, kContainer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image im = nlptest::Write(c.description);
    if (c.damage) c.damage(&im);
    const Loaded r = LoadBytes(im.bytes.data(), im.bytes.size());
    EXPECT_EQ(r.rc, c.reason == 0 ? 0 : -1);
    if (c.reason == 0) {
      // A sound grammar must load without printing anything.
      EXPECT_EQ(r.log, "");
    } else if (c.reason == kTypeName) {
      EXPECT_NE(r.log.find("nlp err, restype do not match Error: ret = -1"), std::string::npos);
      EXPECT_NE(r.log.find("nlp load gram res err Error: ret = -1"), std::string::npos);
    } else if (c.reason == kContainer) {
      EXPECT_NE(r.log.find("nlp Resolve_gram_resouce | "), std::string::npos) << r.log;
      EXPECT_NE(r.log.find(kInitErr), std::string::npos) << r.log;
    } else {
      // The newline ends the number, so reason 1 cannot be mistaken for a longer one that starts
      // with 1.
      const std::string detail = "Error: ret = " + std::to_string(c.reason) + "\n";
      EXPECT_NE(r.log.find("nlp Grammar_Init | "), std::string::npos) << r.log;
      EXPECT_NE(r.log.find(detail), std::string::npos) << r.log;
      EXPECT_NE(r.log.find(kInitErr), std::string::npos) << r.log;
    }
  }
}

// A null buffer must be refused even though the size claims 100 bytes.
TEST(NlpResImp, NullBufferAndPool) {
  const Loaded null = LoadBytes(nullptr, 100);
  EXPECT_EQ(null.rc, -1);
  EXPECT_NE(null.log.find("nlp err, res is valid Error: ret = -1"), std::string::npos);
  EXPECT_NE(null.log.find("nlp load gram res err Error: ret = -1"), std::string::npos);

  // The pool holds the container's dictionaries, then chunk 5's; views point
  // into the buffer.
  std::unique_ptr<nlptest::Grammar> tiny = nlptest::Load(kTiny);
  const tagDictPool& pool = tiny->res.pool();
  ASSERT_EQ(pool.dicts.size(), 2u);
  // Equal addresses, not equal contents: the pool does not copy dictionary data, so the buffer
  // must outlive the resource.
  EXPECT_EQ(pool.dicts[0].data, tiny->image.bytes.data() + tiny->image.layout.dict_data[0]);
  EXPECT_EQ(pool.dicts[1].data, tiny->image.bytes.data() + tiny->image.layout.dict_data[1]);
  const tagGrammar& g = tiny->res.grammar();
  EXPECT_EQ(g.records.size(), 3u);
  EXPECT_EQ(g.final_record, 2u);
  // Both dictionaries and an arc use "Word", but the label table holds it once.
  EXPECT_EQ(g.label_count, 1);
  EXPECT_EQ(g.body, tiny->image.bytes.data() + tiny->image.layout.body);

  std::unique_ptr<nlptest::Grammar> english = nlptest::Load(nlptest::Fixture("english.txt"));
  EXPECT_EQ(english->res.pool().dicts.size(), 1u);  // D = 0: only the grammar's own
}

// Of two chunk-2s the later holds: the decoy's labels read "xxx...".
TEST(NlpResImp, LaterChunkTwoHolds) {
  std::unique_ptr<nlptest::Grammar> g =
      nlptest::Load(nlptest::Fixture("english.txt") + "option chunk2-twice\n");
  const nlptest::Run r = nlptest::Match(g->res, "-two-dogs-", 1);
  // The label is what this test turns on: names read from the decoy would show as "xxx...", not as
  // NumStrEng.
  EXPECT_EQ(nlptest::Show(r.spans, 1), "1 4 NumStrEng two");
}

// Every strict prefix of a grammar is refused; a few hundred seeded byte
// flips load or are refused, and what loads parses a fixed text.
TEST(NlpResImp, TruncationsAndByteFlips) {
  const Image chinese = nlptest::Write(nlptest::Fixture("chinese.txt"));
  const Image tiny = nlptest::Write(kTiny);
  // Keeps thousands of refusals out of the log; the destructor restores the level even when an
  // ASSERT leaves the test early.
  nlptest::QuietLog quiet;
  for (const Image* im : {&chinese, &tiny}) {
    // Each prefix ends where the allocation ends, so a read past it is caught.
    const size_t size = im->bytes.size();
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    // n = 0 hands over the end of the allocation with no byte to read. As the start moves by one
    // byte per step, loads from unaligned addresses are covered too.
    for (size_t n = 0; n < size; ++n) {
      uint8_t* prefix = buffer.get() + (size - n);
      std::memcpy(prefix, im->bytes.data(), n);
      nlp_res res;
      EXPECT_EQ(res.res_create(prefix, n), -1) << n;
    }
  }
  // A fixed seed gives the same engine sequence in every run.
  std::mt19937 rng(33);
  int loaded = 0;
  const std::vector<uint16_t> zh = nlptest::Units("我有三百个苹果三两");
  const std::vector<uint16_t> mixed = nlptest::Units("abcxyab");
  for (int i = 0; i < 300; ++i) {
    const Image& src = i % 2 == 0 ? chinese : tiny;
    std::vector<uint8_t> bytes = src.bytes;
    // Three rounds in four on average spare the container in front of the network, so that more of
    // the damage gets as far as the grammar checks; the rest may hit any byte.
    const size_t from = rng() % 4 == 0 ? 0 : src.layout.network;
    // One to three flips. Each XORs with 1 to 255, never 0, so no single flip leaves its byte as
    // it was.
    for (int k = 0, flips = 1 + static_cast<int>(rng() % 3); k < flips; ++k)
      bytes[from + rng() % (bytes.size() - from)] ^= static_cast<uint8_t>(1 + rng() % 255);
    nlp_res res;
    // A refusal is a valid outcome here.
    if (res.res_create(bytes.data(), bytes.size()) != 0) continue;
    ++loaded;
    // The language changes every two rounds and the text every round, so both texts are parsed in
    // both languages.
    const int language = i % 4 < 2 ? 0 : 1;
    const std::vector<uint16_t>& text = i % 2 == 0 ? zh : mixed;
    nlp_kernal m;
    ASSERT_EQ(m.GPSetText(text.data(), language), 0);
    // The return code is ignored on purpose: a damaged grammar that loads may still fail to parse,
    // and only the bounds of the spans are checked.
    m.GParseText(text.data(), &res, language);
    std::vector<SemanticOut> out;
    m.GPGetResult(&out);
    for (const SemanticOut& s : out) {
      EXPECT_LE(0, s.begin);
      EXPECT_LE(s.begin, s.end);
      // text ends in a zero unit, so size - 1 is the number of characters and the largest end a
      // span may have.
      EXPECT_LE(s.end, static_cast<int32_t>(text.size() - 1));
    }
  }
  EXPECT_GT(loaded, 50);  // the flips reach the matcher, not only the loader
}

}  // namespace
