// The bundled English acoustic model (models/en) recognises speech of voices
// it was not trained on, through the public interface only (w_oxa/w_oxa.h,
// driven by the end-to-end tests' engine helper), in English sessions, with
// the network of the demo command grammar (models/en/commands.fsa) that
// the English resource writer makes in process from the dictionary lines of
// its words, and with the grammar itself; the result texts are checked as a
// program reads them. The speech is synthesised on the build
// host (make_inputs.cmake); without a synthesiser or the dictionary there
// the test is skipped with the reason. The English resource writer's tables
// are checked on their own too: the dictionary and word graph readers, and
// the word table as the forced alignment module reads it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "en_resources/en_resources.h"
#include "fa_test_fixture.h"
#include "tone_words_e2e.h"
#include "w_res/wfst_res/wfst_test_fixture.h"
#include "wfst_writer/wfst_writer.h"

namespace {

TEST(EnglishResources, DictionaryWordGraphAndMissingWords) {
  // Alternates join their word, stress marks go, case folds; a line with a
  // phone outside the set is passed over.
  const en_resources::Dictionary dict =
      en_resources::parse_dictionary("READ R IY1 D\nread(2) R EH1 D\nlight L AY1 T\nodd X1 Y\n\n");
  ASSERT_EQ(2u, dict.size());
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"r", "iy", "d"}, {"r", "eh", "d"}}),
            dict.at("read"));

  en_resources::WordGraph g;
  std::string err, out;
  ASSERT_TRUE(
      en_resources::word_graph("#FSA 1.0;\n0\t1\tRead\n1 2 light\n1\t3\tread\n;\n", &g, &err))
      << err;
  ASSERT_EQ(3u, g.arcs.size());
  EXPECT_EQ((std::vector<int>{2, 3}), g.finals);
  EXPECT_TRUE(en_resources::network(dict, g, &out, &err)) << err;
  for (const char* bad : {"0 1\n", "0 x light\n", "0 1 light extra\n", "-1 1 light\n"}) {
    EXPECT_FALSE(en_resources::word_graph(bad, &g, &err)) << bad;
    EXPECT_NE(std::string::npos, err.find("line 1")) << err;
  }

  ASSERT_TRUE(en_resources::word_graph("0 1 read\n1 2 lamp\n", &g, &err));
  EXPECT_FALSE(en_resources::network(dict, g, &out, &err));
  EXPECT_EQ("the word \"lamp\" is not in the pronunciation dictionary", err);

  // One state per triphone: sil and blank read the blank output, each
  // phone its own.
  const std::vector<int16_t> map = en_resources::state_map();
  ASSERT_EQ(size_t(2 + en_resources::kPhoneCount), map.size());
  EXPECT_EQ(en_resources::kBlankOutput, map[0]);
  EXPECT_EQ(en_resources::kBlankOutput, map[1]);
  EXPECT_EQ(0, map[2]);
  EXPECT_EQ(en_resources::kPhoneCount - 1, map.back());
}

// The lexicon writer spells a word with punctuation also as the grammar
// compiler reads a slot word, without the punctuation ("o'clock" also as
// "oclock"), with the same pronunciation, unless that spelling is a word of
// the dictionary itself, which keeps its own. Read back from the container
// by the engine's own readers.
TEST(EnglishResources, LexiconSpellsPunctuatedWordsAsSlotWordsToo) {
  struct Case {
    const char* dict;
    bool ownSpelling;  // "oclock" is a word of the dictionary
  };
  for (const Case& c : {Case{"O'CLOCK AH0 K L AA1 K\n", false},
                        Case{"O'CLOCK AH0 K L AA1 K\nOCLOCK OW1 K L AA1 K\n", true}}) {
    SCOPED_TRACE(c.dict);
    std::string lexicon, err;
    ASSERT_TRUE(en_resources::lexicon(en_resources::parse_dictionary(c.dict), &lexicon, &err))
        << err;
    const std::string path = testing::TempDir() + "/slot_spelling_lexicon.bin";
    ASSERT_TRUE(wfst_writer::WfstWriter::WriteFile(path, lexicon));
    wfst_test::ParsingSink sink;
    std::unique_ptr<WfstNet> net;
    ASSERT_EQ(0,
              WfstContainerLoader::load(path.c_str(), 0, WfstLoadOptions(), &sink, &net, nullptr));
    ASSERT_FALSE(sink.wordTables.empty());
    const WordSymsRes& words = *sink.wordTables[0];
    const int apostrophe = words.get("o'clock", 7), plain = words.get("oclock", 6);
    ASSERT_GE(apostrophe, 0);
    ASSERT_GE(plain, 0);
    EXPECT_EQ(5, words.wordCount);  // <eps>, <s>, </s> and the two spellings
    // The pronunciations of a word as the decoder reads them: phone ids up
    // to the end mark.
    auto phones = [&](int id) {
      const PhnPhoneID& p = words.pronunciations[id];
      std::vector<int16_t> v;
      for (const int16_t* x = p.phones; *x != kPronunciationEnd; ++x) v.push_back(*x);
      return v;
    };
    EXPECT_EQ(!c.ownSpelling, phones(apostrophe) == phones(plain));
  }
}

// Context-dependent units: every phone in every context (silence included)
// reaches, through the engine's own readers of the triphone table and state
// map, the output of its unit, and otherwise its own; checked against a
// plain lookup of the units' lines.
TEST(EnglishResources, ContextUnitsReachTheirOutputsThroughTheTables) {
  const std::vector<std::pair<std::string, std::string>> classes = {
      {"sil", "sil"},
      {"vowel", "aa ae ah ao aw ay eh er ey ih iy ow oy uh uw"},
      {"labial", "b p m f v w"},
      {"coronal", "d t n s z th dh l r sh zh ch jh y"},
      {"dorsal", "g k ng hh"}};
  std::string head;
  for (const auto& c : classes) head += "class " + c.first + " " + c.second + "\n";
  const std::vector<std::vector<std::string>> lines = {{"40", "ay", "coronal", "coronal"},
                                                       {"41", "l", "sil", "vowel"},
                                                       {"42", "t", "vowel", "sil"},
                                                       {"43", "ay", "sil", "sil"}};
  std::string text = head;
  for (const auto& l : lines) text += "unit " + l[0] + " " + l[1] + " " + l[2] + " " + l[3] + "\n";
  en_resources::ContextUnits units;
  std::string err;
  ASSERT_TRUE(en_resources::parse_units(text, &units, &err)) << err;
  EXPECT_EQ(44, units.outputs);
  EXPECT_NE(std::string::npos, en_resources::decoder_settings(units.outputs).find("= 44\n"));

  std::string list;
  ASSERT_TRUE(en_resources::word_list(en_resources::parse_dictionary("LIGHT L AY1 T\n"), {"light"},
                                      &list, &err))
      << err;
  const std::vector<int16_t> map = en_resources::state_map(&units);
  auto tables =
      fatest::make_tables(en_resources::triphone_list(&units), list, int(map.size()), map);
  ASSERT_TRUE(tables);
  const auto class_of = [&](const std::string& phone) {
    for (size_t k = 0; k < classes.size(); ++k)
      if ((" " + classes[k].second + " ").find(" " + phone + " ") != std::string::npos)
        return classes[k].first;
    return std::string();
  };
  std::vector<std::string> names = {"sil"};
  for (const char* p : en_resources::kPhones) names.push_back(p);
  int own = 0;
  for (const std::string& l : names)
    for (int c = 0; c < en_resources::kPhoneCount; ++c)
      for (const std::string& r : names) {
        const std::string centre = en_resources::kPhones[c];
        int want = c;
        for (const auto& u : lines)
          if (u[1] == centre && u[2] == class_of(l) && u[3] == class_of(r)) want = std::stoi(u[0]);
        own += want != c;
        const int id = tables->lex->triphones->get_triphoneID(
            tables->phone(l), tables->phone(centre), tables->phone(r));
        ASSERT_GT(id, 0) << l << "-" << centre << "+" << r;
        EXPECT_EQ(want, tables->maps[1].unit(uint32_t(id), 0, 1)) << l << "-" << centre << "+" << r;
      }
  EXPECT_GT(own, 0);
  EXPECT_EQ(en_resources::kBlankOutput,
            tables->maps[1].unit(uint32_t(tables->lex->triphones->get_siltriphoneID()), 0, 1));

  // Files that are not such a list are refused with the line.
  const std::string unit40 = "unit 40 ay coronal coronal\n";
  for (const std::string& bad :
       {std::string(), "class vowel aa\n" + head, head + head,
        head + "unit 41 ay coronal coronal\n", head + "unit 40 xx coronal coronal\n",
        head + "unit 40 ay coronal nasal\n", head + unit40 + unit40,
        head + unit40 + "class nasal m\n", head + "units\n",
        "class sil sil\nclass vowel aa\n" + unit40}) {
    en_resources::ContextUnits u;
    EXPECT_FALSE(en_resources::parse_units(bad, &u, &err)) << bad;
  }
}

// The English tables through the forced alignment module: the sentence
// marks are spelled as silence, so a word sequence with them aligns (each
// mark over the silence frames on its side, the word over its phones);
// without a spelling the module has no path through "<s>".
TEST(EnglishResources, SentenceMarksAlignAsSilence) {
  const en_resources::Dictionary dict = en_resources::parse_dictionary("LIGHT L AY1 T\n");
  std::string list, err;
  ASSERT_TRUE(en_resources::word_list(dict, {"light"}, &list, &err)) << err;
  const std::vector<int16_t> map = en_resources::state_map();
  auto tables = fatest::make_tables(en_resources::triphone_list(), list, int(map.size()), map);
  ASSERT_TRUE(tables);
  // Output of each phone (its index) and of silence, 4 frames of silence,
  // 3 of each phone, 4 of silence.
  auto output = [](const char* phone) {
    for (int i = 0; i < en_resources::kPhoneCount; ++i)
      if (std::strcmp(en_resources::kPhones[i], phone) == 0) return i;
    return -1;
  };
  std::vector<std::vector<std::pair<int, int>>> frames;
  std::vector<std::pair<int, int>> spans;  // first and last frame of each segment
  for (int unit : {int(en_resources::kBlankOutput), output("l"), output("ay"), output("t"),
                   int(en_resources::kBlankOutput)}) {
    const int n = unit == en_resources::kBlankOutput ? 4 : 3;
    spans.push_back({int(frames.size()), int(frames.size()) + n - 1});
    for (int k = 0; k < n; ++k) frames.push_back({{unit, 100}});
  }
  fatest::Evidence evidence(frames, 1, en_resources::kOutputs);
  fatest::Inst inst(tables.get(), 1);
  const int32_t kSentenceStart = 1, kSentenceEnd = 2, kLight = 3;
  ASSERT_EQ(0, inst.process({kSentenceStart, kLight, kSentenceEnd}, evidence.fea));
  const std::vector<fatest::Seg> segs = fatest::flatten(inst.result());
  const struct {
    int word;
    const char* phone;
  } want[] = {{0, "sil"}, {1, "l"}, {1, "ay"}, {1, "t"}, {2, "sil"}};
  ASSERT_EQ(std::size(want), segs.size());
  for (size_t i = 0; i < segs.size(); ++i) {
    SCOPED_TRACE(testing::Message() << segs[i]);
    EXPECT_EQ(want[i].word, segs[i].word);
    EXPECT_EQ(want[i].phone, segs[i].phone);
    EXPECT_EQ(spans[i].first, segs[i].begin);
    EXPECT_EQ(spans[i].second, segs[i].end);
  }
}

// The "w" members of a readable sentence object, in order.
std::vector<std::string> readable_words(const std::string& text) {
  std::vector<std::string> words;
  const std::string key = "\"w\":\"";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const size_t begin = at + key.size();
    words.push_back(text.substr(begin, text.find('"', begin) - begin));
  }
  return words;
}

// A work directory for an engine with the bundled model, `network`, the
// demo grammar and the English resources' oxa.cfg (logging everything);
// empty when it cannot be made.
std::string engine_dir(const std::string& network) {
  char tmpl[] = "/tmp/en_model_test_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return std::string();
  const std::string dir = tmpl;
  using wfst_writer::WfstWriter;
  const bool written =
      WfstWriter::WriteFile(dir + "/acoustic.bin", e2e::read_file(OXA_EN_MODEL)) &&
      WfstWriter::WriteFile(dir + "/network.bin", network) &&
      WfstWriter::WriteFile(dir + "/grammar.txt", e2e::read_file(OXA_EN_GRAMMAR)) &&
      WfstWriter::WriteFile(dir + "/oxa.cfg", en_resources::oxa_cfg(0));
  return written ? dir : std::string();
}

// With the English resources' oxa.cfg the engine checks every resource
// against the digests its writer stored: the bundled model and a lexicon
// load as they are; with one byte changed (in the model's data; in a section
// header of the lexicon, which only the container's digest covers) each is
// refused with 15008 and an ERROR line that says the file is damaged.
TEST(EnglishResources, DamagedModelAndLexiconAreRefused) {
  std::string lexicon, err;
  ASSERT_TRUE(en_resources::lexicon(en_resources::parse_dictionary("LIGHT L AY1 T\nON AA1 N\n"),
                                    &lexicon, &err))
      << err;
  const std::string dir = engine_dir(lexicon);
  ASSERT_FALSE(dir.empty());
  const struct {
    const char* type;
    const char* file;
    size_t at;
    const char* line;
  } cases[] = {
      {"MLP_XN", "acoustic.bin", e2e::read_file(OXA_EN_MODEL).size() / 2,
       "the model's MD5 differs from its section header's: the file is damaged"},
      {"WFST", "network.bin", 128,
       "the container's MD5 differs from that of its sections: the file is damaged"},
  };
  void* handle = nullptr;
  ASSERT_EQ(0, wOxaInitialize(&handle, dir.c_str()));
  OxaInterface* oxa = static_cast<OxaInterface*>(handle);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir + "/" + c.file;
    std::string bytes = e2e::read_file(path);
    OxaResSet key = e2e::key(c.type, 1);
    ASSERT_EQ(0, oxa->wOxaResourceAdd(key, path.c_str(), "FromFile", 0, uint32_t(bytes.size()),
                                      nullptr, 0, 0));
    EXPECT_EQ(0, oxa->wOxaResourceDelete(key));
    bytes[c.at] = char(bytes[c.at] ^ 0x10);
    ASSERT_TRUE(wfst_writer::WfstWriter::WriteFile(path, bytes));
    EXPECT_EQ(15008, oxa->wOxaResourceAdd(key, path.c_str(), "FromFile", 0, uint32_t(bytes.size()),
                                          nullptr, 0, 0));
  }
  EXPECT_EQ(0, wOxaUninitialize(handle));
  const std::string log = e2e::read_file(dir + "/oxa.log");
  for (const auto& c : cases) {
    const size_t at = log.find(c.line);
    ASSERT_NE(std::string::npos, at) << c.line;
    EXPECT_EQ("[ERROR]", log.substr(log.rfind('\n', at) + 1, 7)) << c.line;
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// Recognises every utterance the build host made with `decoder` over
// `network` (and the demo grammar for the grammar decoder) in an English
// session (en_resources::session_parameters), and checks its result texts
// word for word as a program reads them: htk one word a line between the
// sentence marks; readable with the words and their mode, "ismandarin"
// false and the ASCII full stop element after it; plain as post-processing
// writes it (JSON, words in order) with nothing after it; no byte outside
// ASCII anywhere; and no ERROR line in the engine's log.
void recognise_held_out(e2e::Decoder decoder, const std::string& network) {
  const std::string inputs = OXA_EN_INPUTS;
  const std::string dir = engine_dir(network);
  ASSERT_FALSE(dir.empty());
  const std::string mode = decoder == e2e::Decoder::kGrammar ? "fsa" : "wfst";
  {
    e2e::Engine engine(dir, decoder);
    for (const auto& p : en_resources::session_parameters())
      engine.session_parameter(p.first, p.second);
    int utterances = 0;
    for (int n = 1;; ++n) {
      const std::string base = inputs + "/utt" + std::to_string(n);
      const std::string text = e2e::read_file(base + ".txt");
      if (text.empty()) break;
      ++utterances;
      SCOPED_TRACE(text);
      const std::string pcm = en_resources::wav_samples(e2e::read_file(base + ".wav"));
      ASSERT_LT(16000u, pcm.size());
      std::vector<std::string> words;
      for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find_first_of(" \n", at);
        if (end > at) words.push_back(text.substr(at, end - at));
      }
      std::string htk = "<s>\n", plain = "{\"sc\":\"0\",\"ws\":[";
      for (size_t i = 0; i < words.size(); ++i) {
        htk += words[i] + "\n";
        plain += std::string(i > 0 ? "," : "") + "{\"sc\":\"0.000\",\"w\":\"" + words[i] +
                 "\",\"label\":\"\",\"pinyin\":\"\",\"boundary\":\"0-0\"}";
      }
      htk += "</s>\n";
      plain += "]}";
      auto texts = engine.recognise_all(pcm, "htk,readable,plain");
      ASSERT_EQ(1u, texts["htk"].size());
      EXPECT_EQ(htk, texts["htk"][0]);
      ASSERT_EQ(1u, texts["plain"].size());
      EXPECT_EQ(plain, texts["plain"][0]);
      ASSERT_EQ(2u, texts["readable"].size());
      const std::string& readable = texts["readable"][0];
      const std::string head = "{\"sc\":\"";
      ASSERT_EQ(0u, readable.find(head)) << readable;
      const size_t digits = readable.find_first_not_of("0123456789", head.size());
      EXPECT_GT(digits, head.size()) << readable;
      EXPECT_EQ("\",\"mode\":\"" + mode +
                    "\",\"ismandarin\":\"false\",\"bg\":\"-1\",\"ed\":\"-1\",\"ws\":[",
                readable.substr(digits, readable.find('[') + 1 - digits));
      // The confidence closes the object: ],"cf":"N"} with N from 0 to 1000.
      const size_t cf = readable.rfind("],\"cf\":\"");
      ASSERT_NE(std::string::npos, cf) << readable;
      const int cfValue = std::atoi(readable.c_str() + cf + 8);
      EXPECT_GE(cfValue, 0) << readable;
      EXPECT_LE(cfValue, 1000) << readable;
      EXPECT_EQ("\"}", readable.substr(readable.find_first_not_of("0123456789", cf + 8)));
      EXPECT_EQ(words, readable_words(readable));
      EXPECT_EQ("{\"sc\":\"0\",\"bg\":\"-1\",\"ed\":\"-1\",\"ws\":[{\"sc\":\"0\",\"w\":\".\"}]}",
                texts["readable"][1]);
      for (const auto& format : texts)
        for (const std::string& t : format.second)
          for (unsigned char c : t) EXPECT_LT(c, 0x80u) << format.first << ": " << t;
    }
    EXPECT_LE(4, utterances);
  }
  const std::string log = e2e::read_file(dir + "/oxa.log");
  EXPECT_NE(std::string::npos, log.find("[INFO]"));
  for (size_t at = log.find("[ERROR]"); at != std::string::npos; at = log.find("[ERROR]", at + 1))
    ADD_FAILURE() << log.substr(at, log.find('\n', at) - at);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// The dictionary lines the build host extracted for the demo grammar's
// words (and, with `shapes`, the words of the grammar shapes too); empty
// with the reason in `skip` when the host could not make them.
en_resources::Dictionary grammar_dictionary(std::string* skip, bool shapes = false) {
  const std::string inputs = OXA_EN_INPUTS;
  *skip = e2e::read_file(inputs + "/missing.txt");
  std::string lines = e2e::read_file(inputs + "/dict.txt");
  if (shapes) {
    skip->append(e2e::read_file(inputs + "/shapes/missing.txt"));
    lines += e2e::read_file(inputs + "/shapes/dict.txt");
  }
  return en_resources::parse_dictionary(lines);
}

// A work directory (engine_dir) with the lexicon of the demo grammar's words,
// for the grammar decoder; empty when it cannot be made, with the reason in
// `skip` when the build host could not make the dictionary lines.
std::string grammar_engine_dir(std::string* skip) {
  std::string err, lexicon;
  const en_resources::Dictionary dict = grammar_dictionary(skip);
  if (!skip->empty()) return std::string();
  if (!en_resources::lexicon(dict, &lexicon, &err)) {
    ADD_FAILURE() << err;
    return std::string();
  }
  return engine_dir(lexicon);
}

// The demo grammar as a network over `dict` (call it through
// ASSERT_NO_FATAL_FAILURE).
void grammar_network(const en_resources::Dictionary& dict, std::string* network) {
  std::string err;
  en_resources::WordGraph graph;
  ASSERT_TRUE(en_resources::word_graph(e2e::read_file(OXA_EN_GRAMMAR), &graph, &err)) << err;
  ASSERT_TRUE(en_resources::network(dict, graph, network, &err)) << err;
}

// The samples of the held-out utterances, each between two copies of `edge`.
std::vector<std::string> held_out_samples(const std::string& edge = std::string()) {
  const std::string inputs = OXA_EN_INPUTS;
  std::vector<std::string> pcm;
  for (int n = 1;; ++n) {
    const std::string wav = e2e::read_file(inputs + "/utt" + std::to_string(n) + ".wav");
    if (wav.empty()) break;
    pcm.push_back(edge + en_resources::wav_samples(wav) + edge);
  }
  return pcm;
}

TEST(EnglishModel, RecognisesHeldOutVoicesThroughTheNetworkDecoder) {
  std::string skip, network;
  const en_resources::Dictionary dict = grammar_dictionary(&skip);
  if (!skip.empty()) GTEST_SKIP() << "not made on the build host: " << skip;
  ASSERT_NO_FATAL_FAILURE(grammar_network(dict, &network));
  recognise_held_out(e2e::Decoder::kNetwork, network);
}

// The path of scripts/recognize.sh: the grammar compiler reads the demo
// grammar with the lexicon of its words, the grammar decoder searches it.
TEST(EnglishModel, RecognisesHeldOutVoicesThroughTheGrammarDecoder) {
  std::string skip, err, lexicon;
  const en_resources::Dictionary dict = grammar_dictionary(&skip);
  if (!skip.empty()) GTEST_SKIP() << "not made on the build host: " << skip;
  ASSERT_TRUE(en_resources::lexicon(dict, &lexicon, &err)) << err;
  recognise_held_out(e2e::Decoder::kGrammar, lexicon);
}

// Decodes under warp factors beside the unwarped one, through both decoders:
// a factor list set to "" gives every text as a session without the setting;
// with a margin no warped decode can reach, every text is the unwarped
// session's; with a margin of 0 warped decodes win some utterances and give
// the same sentences, every warped decode had words to compare (the log's
// INFO lines), and the log holds no ERROR line. The same chosen by the
// sentence score; under a rescue threshold above every sentence score the
// lanes decode each utterance after its end and give every text as the
// lanes fed alongside do, and under one below every score they never run.
TEST(EnglishModel, WarpLanesKeepTheUnwarpedTextsUnlessOneWins) {
  std::string skip, err, network, lexicon;
  const en_resources::Dictionary dict = grammar_dictionary(&skip);
  if (!skip.empty()) GTEST_SKIP() << "not made on the build host: " << skip;
  ASSERT_NO_FATAL_FAILURE(grammar_network(dict, &network));
  ASSERT_TRUE(en_resources::lexicon(dict, &lexicon, &err)) << err;
  const std::vector<std::string> pcm = held_out_samples();
  ASSERT_LE(4u, pcm.size());
  typedef std::map<std::string, std::vector<std::string>> Texts;
  const struct {
    const char* factors;  // null: the setting left alone
    const char* margin;
    size_t lanes;        // decodes compared
    const char* choice;  // null: the setting left alone
    const char* rescue;
    int sameAs;  // the run whose texts these are, -1 none
  } runs[] = {{nullptr, "0", 0, nullptr, nullptr, -1},  {"", "0", 0, nullptr, nullptr, -1},
              {"1.09", "100", 1, nullptr, nullptr, -1}, {"0.94 1.06", "0", 2, nullptr, nullptr, -1},
              {"0.94 1.06", "0", 2, "1", nullptr, -1},  {"0.94 1.06", "0", 2, "1", "2147483647", 4},
              {"0.94 1.06", "0", 0, "1", "1", 0}};
  for (const e2e::Decoder decoder : {e2e::Decoder::kNetwork, e2e::Decoder::kGrammar}) {
    SCOPED_TRACE(decoder == e2e::Decoder::kGrammar ? "grammar decoder" : "network decoder");
    std::vector<Texts> unwarped;
    std::vector<std::vector<Texts>> ofRun;
    for (const auto& run : runs) {
      // Under an emulator the sentence score's rows run through the grammar
      // decoder only; the lanes' choice and rescue are the decoder's alike.
      if (e2e::emulated() && run.choice != nullptr && decoder == e2e::Decoder::kNetwork) {
        ofRun.emplace_back();
        continue;
      }
      SCOPED_TRACE(run.factors != nullptr ? run.factors : "(not set)");
      SCOPED_TRACE(std::string("choice ") + (run.choice != nullptr ? run.choice : "-") +
                   ", rescue " + (run.rescue != nullptr ? run.rescue : "-"));
      ofRun.emplace_back();
      const std::string dir = engine_dir(decoder == e2e::Decoder::kGrammar ? lexicon : network);
      ASSERT_FALSE(dir.empty());
      {
        e2e::Engine engine(dir, decoder);
        for (const auto& p : en_resources::session_parameters())
          engine.session_parameter(p.first, p.second);
        if (run.factors != nullptr) {
          engine.session_parameter("woxa_param_warp_factors", run.factors);
          engine.session_parameter("woxa_param_warp_margin", run.margin);
        }
        if (run.choice != nullptr) engine.session_parameter("woxa_param_warp_choice", run.choice);
        if (run.rescue != nullptr) engine.session_parameter("woxa_param_warp_rescue", run.rescue);
        for (size_t n = 0; n < pcm.size(); ++n) {
          SCOPED_TRACE(n + 1);
          const Texts texts = engine.recognise_all(pcm[n], "htk,readable,plain");
          ofRun.back().push_back(texts);
          if (run.sameAs >= 0) {
            EXPECT_EQ(ofRun[static_cast<size_t>(run.sameAs)][n], texts);
          } else if (run.factors == nullptr) {
            unwarped.push_back(texts);
          } else if (std::string(run.margin) != "0" || std::string(run.factors).empty()) {
            EXPECT_EQ(unwarped[n], texts);
          } else {
            ASSERT_EQ(1u, texts.at("htk").size());
            // A warped decode that wins recognises these voices as well.
            EXPECT_EQ(unwarped[n].at("htk"), texts.at("htk"));
            EXPECT_EQ(2u, texts.at("readable").size());
            EXPECT_EQ(1u, texts.at("plain").size());
          }
        }
      }
      const std::string log = e2e::read_file(dir + "/oxa.log");
      for (size_t at = log.find("[ERROR]"); at != std::string::npos;
           at = log.find("[ERROR]", at + 1))
        ADD_FAILURE() << log.substr(at, log.find('\n', at) - at);
      size_t compared = 0;
      for (size_t at = log.find("dec_flush | warp lane "); at != std::string::npos;
           at = log.find("dec_flush | warp lane ", at + 1))
        ++compared;
      EXPECT_EQ(run.lanes * pcm.size(), compared);
      // With a margin of 0 some warped decode wins for these voices.
      if (run.lanes > 0 && std::string(run.margin) == "0")
        EXPECT_NE(std::string::npos, log.find("dec_flush | the result of warp lane "));
      if (std::string(run.margin) != "0" || run.lanes == 0)
        EXPECT_EQ(std::string::npos, log.find("dec_flush | the result of warp lane "));
      // Under a rescue threshold each utterance says whether it is rescued.
      size_t judged = 0;
      for (size_t at = log.find("dec_flush | rescue: the unwarped sc "); at != std::string::npos;
           at = log.find("dec_flush | rescue: the unwarped sc ", at + 1))
        ++judged;
      EXPECT_EQ(run.rescue != nullptr ? pcm.size() : 0u, judged);
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  }
}

// With voice activity detection the lanes are fed (or a rescue keeps what
// they would have been fed) on the session's worker, segment by segment: a
// rescue above every sentence score gives every text of the lanes fed
// alongside, both choosing by the sentence score, and the log holds no
// ERROR line.
TEST(EnglishModel, WarpLaneRescueWithVoiceActivityGivesTheTextsOfLanesAlongside) {
  std::string skip, network;
  const en_resources::Dictionary dict = grammar_dictionary(&skip);
  if (!skip.empty()) GTEST_SKIP() << "not made on the build host: " << skip;
  ASSERT_NO_FATAL_FAILURE(grammar_network(dict, &network));
  const std::vector<std::string> pcm = held_out_samples(std::string(9600, '\0'));
  ASSERT_LE(4u, pcm.size());
  const std::string models = std::filesystem::path(OXA_EN_MODEL).parent_path();
  std::vector<std::map<std::string, std::vector<std::string>>> alongside;
  for (const char* rescue : {"0", "2147483647"}) {
    SCOPED_TRACE(std::string("rescue ") + rescue);
    const std::string dir = engine_dir(network);
    ASSERT_FALSE(dir.empty());
    using wfst_writer::WfstWriter;
    ASSERT_TRUE(WfstWriter::WriteFile(dir + "/vad.bin", e2e::read_file(models + "/en-vad.bin")));
    ASSERT_TRUE(
        WfstWriter::WriteFile(dir + "/Kestrum.cfg", e2e::read_file(models + "/Kestrum.cfg")));
    std::string cfg = en_resources::oxa_cfg(0);
    const std::string off = "woxa_param_bVadOn = 0";
    ASSERT_NE(std::string::npos, cfg.find(off));
    cfg.replace(cfg.find(off), off.size(), "woxa_param_bVadOn = 1");
    ASSERT_TRUE(WfstWriter::WriteFile(dir + "/oxa.cfg", cfg));
    {
      e2e::Engine engine(dir, e2e::Decoder::kNetworkVad);
      for (const auto& p : en_resources::session_parameters())
        engine.session_parameter(p.first, p.second);
      engine.session_parameter("woxa_param_warp_factors", "0.94 1.06");
      engine.session_parameter("woxa_param_warp_choice", "1");
      engine.session_parameter("woxa_param_warp_rescue", rescue);
      for (size_t n = 0; n < pcm.size(); ++n) {
        SCOPED_TRACE(n + 1);
        const auto texts = engine.recognise_all(pcm[n], "htk,readable,plain", 3200);
        EXPECT_FALSE(texts.count("htk") == 0);
        if (std::string(rescue) == "0")
          alongside.push_back(texts);
        else
          EXPECT_EQ(alongside[n], texts);
      }
    }
    const std::string log = e2e::read_file(dir + "/oxa.log");
    for (size_t at = log.find("[ERROR]"); at != std::string::npos; at = log.find("[ERROR]", at + 1))
      ADD_FAILURE() << log.substr(at, log.find('\n', at) - at);
    if (std::string(rescue) != "0")
      EXPECT_NE(std::string::npos, log.find("dec_flush | rescue: the unwarped sc "));
    // Lanes win some utterances of these voices, rescued or alongside.
    EXPECT_NE(std::string::npos, log.find("dec_flush | the result of warp lane ")) << rescue;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
}

// The confidence against the decoder's phone loop ("cf") and the rejection
// by it. The held-out commands of the demo grammar, and sentences of the
// other grammars' shapes (tests/en_model/shapes.txt: none of them a demo
// sentence) decoded against the demo grammar with the decoder's own check
// off, so that most come back as some command: every command's cf is above
// every such outside sentence's. A rejection threshold one above a command's cf
// empties that command's texts with an INFO line giving its cf and sc (and
// keeps those at or above it), one at its cf keeps it, and 0 gives every
// text as without the setting.
TEST(EnglishModel, ConfidenceRanksCommandsAboveSpeechOutsideTheGrammarAndRejects) {
  std::string skip;
  const std::string dir = grammar_engine_dir(&skip);
  if (!skip.empty()) GTEST_SKIP() << "not made on the build host: " << skip;
  ASSERT_FALSE(dir.empty());
  const std::vector<std::string> commands = held_out_samples();
  ASSERT_LE(4u, commands.size());
  std::vector<std::string> outside;
  {
    std::istringstream in(e2e::read_file(std::string(OXA_EN_SHAPES) + ".txt"));
    int n = 0;
    for (std::string line; std::getline(in, line);) {
      ++n;
      // "VOICE|TEXT|GRAMMAR|CHECK": grammar 0 is the demo grammar.
      if (line.find("|0|") != std::string::npos) continue;
      outside.push_back(en_resources::wav_samples(
          e2e::read_file(std::string(OXA_EN_INPUTS) + "/shapes/utt" + std::to_string(n) + ".wav")));
    }
  }
  ASSERT_LE(8u, outside.size());
  // (sc, cf) of a readable text; cf is the last field of its object.
  const auto scores = [](const std::string& readable) {
    const size_t cf = readable.rfind("],\"cf\":\"");
    EXPECT_EQ(0u, readable.find("{\"sc\":\"")) << readable;
    EXPECT_NE(std::string::npos, cf) << readable;
    return std::make_pair(std::atoi(readable.c_str() + 7),
                          cf == std::string::npos ? -1 : std::atoi(readable.c_str() + cf + 8));
  };
  typedef std::map<std::string, std::vector<std::string>> Texts;
  const char* const kFormats = "htk,readable,plain";
  std::string noisy;  // the INFO line of the rejection that follows the noise
  {
    e2e::Engine engine(dir, e2e::Decoder::kGrammar);
    for (const auto& p : en_resources::session_parameters())
      engine.session_parameter(p.first, p.second);
    engine.session_parameter("wdec_param_unit_check", "0");
    std::vector<Texts> plain;
    std::vector<std::pair<int, int>> ofCommand;
    int lowest = 1000;
    for (const std::string& pcm : commands) {
      plain.push_back(engine.recognise_all(pcm, kFormats));
      ASSERT_EQ(2u, plain.back()["readable"].size());
      ofCommand.push_back(scores(plain.back()["readable"][0]));
      lowest = std::min(lowest, ofCommand.back().second);
    }
    int highest = -1;
    size_t measured = 0;
    for (size_t n = 0; n < outside.size(); ++n) {
      const Texts t = engine.recognise_all(outside[n], kFormats);
      // A path the search could not close is nothing matched already.
      if (t.count("htk") == 0) continue;
      ++measured;
      ASSERT_EQ(2u, t.at("readable").size()) << n;
      const int cf = scores(t.at("readable")[0]).second;
      EXPECT_GE(cf, 0);
      highest = std::max(highest, cf);
    }
    // Enough of them come back as a command to rank (the others end as
    // nothing matched in the search itself, which only helps).
    EXPECT_LE(outside.size() / 3, measured);
    EXPECT_LT(highest, lowest);
    EXPECT_LE(lowest, 1000);
    // The commands of the lowest and the highest cf, under thresholds 0, at
    // the lowest and one above it.
    size_t low = 0, high = 0;
    for (size_t n = 0; n < ofCommand.size(); ++n) {
      if (ofCommand[n].second < ofCommand[low].second) low = n;
      if (ofCommand[n].second > ofCommand[high].second) high = n;
    }
    ASSERT_LT(ofCommand[low].second, ofCommand[high].second);
    for (const int threshold : {0, lowest, lowest + 1}) {
      SCOPED_TRACE(threshold);
      engine.session_parameter("woxa_param_reject_threshold", std::to_string(threshold));
      for (const size_t n : {low, high}) {
        const Texts t = engine.recognise_all(commands[n], kFormats);
        if (ofCommand[n].second < threshold) {
          EXPECT_EQ(low, n);
          EXPECT_EQ(0u, t.count("htk") + t.count("plain")) << n;
          // Only the stream's closing full stop: no sentence.
          EXPECT_EQ(std::string::npos,
                    t.count("readable") ? t.at("readable")[0].find("\"mode\"") : std::string::npos);
        } else {
          EXPECT_EQ(plain[n], t) << n;
        }
      }
    }
    const std::string log = e2e::read_file(dir + "/oxa.log");
    const std::string line = "dec_flush | rejected: cf " + std::to_string(lowest) +
                             " is below woxa_param_reject_threshold " + std::to_string(lowest + 1) +
                             " (sc " + std::to_string(ofCommand[low].first) + ", ";
    size_t at = log.find(line);
    ASSERT_NE(std::string::npos, at) << line;
    EXPECT_EQ("[INFO]", log.substr(log.rfind('\n', at) + 1, 6));
    // That one command only.
    EXPECT_EQ(std::string::npos, log.find("dec_flush | rejected:", at + 1));
    EXPECT_EQ(log.find("dec_flush | rejected:"), at);

    // The threshold that follows the noise, one above that command's
    // sc + cf / 2 with no drop: it is refused, with an INFO line giving the
    // level spread its clean audio has; with the score 0 it comes back as
    // without the setting.
    engine.session_parameter("woxa_param_reject_threshold", "0");
    const int bar = ofCommand[low].first + ofCommand[low].second / 2 + 1;
    engine.session_parameter("woxa_param_reject_score", std::to_string(bar));
    EXPECT_EQ(0u, engine.recognise_all(commands[low], kFormats).count("htk"));
    noisy = "dec_flush | rejected: sc " + std::to_string(ofCommand[low].first) + " + cf " +
            std::to_string(ofCommand[low].second) + " / 2 is below " + std::to_string(bar) +
            " (woxa_param_reject_score " + std::to_string(bar) + " at a level spread of ";
    engine.session_parameter("woxa_param_reject_score", "0");
    EXPECT_EQ(plain[low], engine.recognise_all(commands[low], kFormats));
  }
  // Read once the engine is gone and its log written out; the log may have
  // been rotated: every oxa*.log of the directory.
  std::string logs;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("oxa", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".log")
      logs += e2e::read_file(entry.path().string());
  }
  const size_t at = logs.find(noisy);
  ASSERT_NE(std::string::npos, at) << noisy;
  const double spread = std::atof(logs.c_str() + at + noisy.size());
  EXPECT_LT(20.0, spread) << logs.substr(at, 200);  // synthetic speech in quiet
  EXPECT_EQ(logs.find(" / 2 is below "), logs.rfind(" / 2 is below "));  // that one only
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// A grammar with a slot: the grammar decoder's result is the slot's word
// with the slot's name (no pause word stands between the words whose ids
// the slot composition reads).
TEST(EnglishModel, SlotWordOfAGrammarNamesItsSlot) {
  std::string skip;
  const std::string dir = grammar_engine_dir(&skip);
  if (!skip.empty()) GTEST_SKIP() << "not made on the build host: " << skip;
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(wfst_writer::WfstWriter::WriteFile(
      dir + "/slot.txt",
      "#FSA 1.0;\n0\t1\tturn\n1\t2\ton\n2\t3\tthe\n3\t4\t<room>\n4\t5\tlight\n;\n"
      "<room>:kitchen|bedroom|garage;\n"));
  const std::string inputs = OXA_EN_INPUTS;
  ASSERT_EQ("turn on the kitchen light\n", e2e::read_file(inputs + "/utt1.txt"));
  {
    e2e::Engine engine(dir, e2e::Decoder::kGrammar, "slot.txt");
    for (const auto& p : en_resources::session_parameters())
      engine.session_parameter(p.first, p.second);
    const std::vector<std::string> readable = engine.recognise(
        en_resources::wav_samples(e2e::read_file(inputs + "/utt1.wav")), "readable");
    ASSERT_FALSE(readable.empty());
    EXPECT_NE(std::string::npos,
              readable[0].find("{\"sc\":\"0\",\"w\":\"kitchen\",\"slot\":\"room\""))
        << readable[0];
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// A command streamed in 100 ms blocks, the results asked for after every
// block: with the running mean normalisation of the English settings the
// features, scores and decoding advance with every write, so partial texts
// ("pgs") show words of the sentence before its last block is written, and
// the final text is the sentence. Without voice activity the session decodes
// in the writing thread; with it (its model and Kestrum.cfg as a live stream
// has them, every segment an utterance of its own) a worker decodes what the
// module passes on, so the blocks come as a microphone's do, one every
// 100 ms, not faster than the worker can follow. The 0.3 s of silence after
// the speech is shorter than the module's end gap: the last block ends the
// segment.
TEST(EnglishModel, StreamedCommandShowsPartialTextsBeforeItsLastBlock) {
  std::string skip;
  const std::string dir = grammar_engine_dir(&skip);
  if (!skip.empty()) GTEST_SKIP() << "not made on the build host: " << skip;
  ASSERT_FALSE(dir.empty());
  const std::string models = std::filesystem::path(OXA_EN_MODEL).parent_path();
  using wfst_writer::WfstWriter;
  ASSERT_TRUE(WfstWriter::WriteFile(dir + "/vad.bin", e2e::read_file(models + "/en-vad.bin")));
  ASSERT_TRUE(WfstWriter::WriteFile(dir + "/Kestrum.cfg", e2e::read_file(models + "/Kestrum.cfg")));
  // A sentence of 2.3 s, with 0.3 s of silence before and after it.
  const std::string inputs = OXA_EN_INPUTS;
  ASSERT_EQ("set the timer to five minutes\n", e2e::read_file(inputs + "/utt4.txt"));
  const std::string silence(9600, '\0');
  const std::string pcm =
      silence + en_resources::wav_samples(e2e::read_file(inputs + "/utt4.wav")) + silence;
  ASSERT_LT(64000u, pcm.size());
  const size_t kBlock = 3200;

  for (const bool vad : {false, true}) {
    SCOPED_TRACE(vad ? "voice activity on" : "voice activity off");
    std::string cfg = en_resources::oxa_cfg(0);
    const std::string off = "woxa_param_bVadOn = 0";
    ASSERT_NE(std::string::npos, cfg.find(off));
    if (vad) cfg.replace(cfg.find(off), off.size(), "woxa_param_bVadOn = 1");
    ASSERT_TRUE(WfstWriter::WriteFile(dir + "/oxa.cfg", cfg));
    e2e::Setup setup;
    setup.decoder = "fsa";
    setup.grammars = {"grammar.txt"};
    if (vad) setup.vad = "vad.bin";
    e2e::Engine engine(dir, setup);
    for (const auto& p : en_resources::session_parameters())
      engine.session_parameter(p.first, p.second);
    if (vad) engine.session_parameter("woxa_param_bVadLinkOn", "0");
    OxaInstBase* s = engine.start();
    ASSERT_NE(nullptr, s);
    // The partial texts handed out before the last block; the htk texts of
    // the whole stream.
    std::vector<std::string> early, htk;
    auto fetch = [&](bool last) {
      OxaResult_* r = nullptr;
      ASSERT_EQ(0, s->wOxaGetResult(&r, "pgs,htk"));
      for (int i = 0; i < r->count; ++i) {
        const std::string type = r->elements[i].type, text = r->elements[i].value;
        if (type == "htk") htk.push_back(text);
        if (type == "pgs" && !text.empty() && !last) early.push_back(text);
      }
    };
    const auto begin = std::chrono::steady_clock::now();
    for (size_t at = 0; at < pcm.size(); at += kBlock) {
      const size_t n = std::min(kBlock, pcm.size() - at);
      if (vad) std::this_thread::sleep_until(begin + std::chrono::milliseconds(at / 32));
      ASSERT_EQ(0, s->wOxaWrite(pcm.data() + at, int(n), OXA_AUDIO_CONTINUE)) << at;
      fetch(at + n == pcm.size());
    }
    ASSERT_EQ(0, s->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST));
    fetch(true);
    EXPECT_EQ(0, s->wOxaStop());
    EXPECT_EQ(0, engine.oxa()->wOxaDestroy(s));

    EXPECT_FALSE(early.empty()) << "no partial text before the last block";
    ASSERT_EQ(1u, htk.size());
    EXPECT_EQ(
        (std::vector<std::vector<std::string>>{{"set", "the", "timer", "to", "five", "minutes"}}),
        e2e::htk_hypotheses(htk[0]))
        << htk[0];
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// The held-out commands cut tight at their first and last loud sample (speech
// from the first sample on, as a push-to-talk recording has it) through the
// grammar decoder with a quiet lead-in and lead-out of 100 ms
// (wfea_param_edge_pad): every command comes out as its sentence (without
// them, one came out as nothing matched when this was written). With voice
// activity on, the frames the texts give lie within the caller's audio.
TEST(EnglishModel, TightCutsAreRecognisedWithQuietEdges) {
  std::string skip;
  const std::string dir = grammar_engine_dir(&skip);
  if (!skip.empty()) GTEST_SKIP() << "not made on the build host: " << skip;
  ASSERT_FALSE(dir.empty());
  const std::string inputs = OXA_EN_INPUTS;
  // The samples from the first to the last of magnitude above 1000.
  auto tight = [](const std::string& pcm) {
    const size_t n = pcm.size() / 2;
    auto loud = [&](size_t i) {
      const int v = int16_t(uint16_t(uint8_t(pcm[2 * i]) | uint8_t(pcm[2 * i + 1]) << 8));
      return v > 1000 || v < -1000;
    };
    size_t first = 0, last = n;
    while (first < n && !loud(first)) ++first;
    while (last > first && !loud(last - 1)) --last;
    return pcm.substr(2 * first, 2 * (last - first));
  };
  std::vector<std::string> cuts, sentences;
  for (int n = 1;; ++n) {
    const std::string base = inputs + "/utt" + std::to_string(n);
    const std::string text = e2e::read_file(base + ".txt");
    if (text.empty()) break;
    cuts.push_back(tight(en_resources::wav_samples(e2e::read_file(base + ".wav"))));
    sentences.push_back(text.substr(0, text.find('\n')));
    ASSERT_LT(8000u, cuts.back().size()) << text;
  }
  ASSERT_LE(4u, cuts.size());
  auto words_of = [](const std::string& htk) {
    const auto hyps = e2e::htk_hypotheses(htk);
    std::string joined;
    for (const std::string& w : hyps.empty() ? std::vector<std::string>() : hyps[0])
      joined += (joined.empty() ? "" : " ") + w;
    return joined;
  };
  {
    e2e::Engine engine(dir, e2e::Decoder::kGrammar);
    for (const auto& p : en_resources::session_parameters())
      engine.session_parameter(p.first, p.second);
    engine.session_parameter("wfea_param_edge_pad", "100");
    for (size_t i = 0; i < cuts.size(); ++i) {
      const std::vector<std::string> htk = engine.recognise(cuts[i], "htk");
      ASSERT_EQ(1u, htk.size()) << sentences[i];
      EXPECT_EQ(sentences[i], words_of(htk[0]));
    }
  }

  const std::string models = std::filesystem::path(OXA_EN_MODEL).parent_path();
  using wfst_writer::WfstWriter;
  ASSERT_TRUE(WfstWriter::WriteFile(dir + "/vad.bin", e2e::read_file(models + "/en-vad.bin")));
  ASSERT_TRUE(WfstWriter::WriteFile(dir + "/Kestrum.cfg", e2e::read_file(models + "/Kestrum.cfg")));
  std::string cfg = en_resources::oxa_cfg(0);
  const std::string off = "woxa_param_bVadOn = 0";
  ASSERT_NE(std::string::npos, cfg.find(off));
  cfg.replace(cfg.find(off), off.size(), "woxa_param_bVadOn = 1");
  ASSERT_TRUE(WfstWriter::WriteFile(dir + "/oxa.cfg", cfg));
  {
    e2e::Setup setup;
    setup.decoder = "fsa";
    setup.grammars = {"grammar.txt"};
    setup.vad = "vad.bin";
    e2e::Engine engine(dir, setup);
    for (const auto& p : en_resources::session_parameters())
      engine.session_parameter(p.first, p.second);
    engine.session_parameter("woxa_param_bVadLinkOn", "0");
    engine.session_parameter("wfea_param_edge_pad", "100");
    const std::string& pcm = cuts[0];
    auto texts = engine.recognise_all(pcm, "htk,vad");
    ASSERT_EQ(1u, texts["htk"].size());
    EXPECT_EQ(sentences[0], words_of(texts["htk"][0]));
    ASSERT_FALSE(texts["vad"].empty());
    const long frames = long(pcm.size() / 320);  // 10 ms frames of the audio
    for (const std::string& v : texts["vad"]) {
      for (const char* key : {"\"bg\":\"", "\"ed\":\""}) {
        const size_t at = v.find(key);
        ASSERT_NE(std::string::npos, at) << v;
        const long frame = std::strtol(v.c_str() + at + std::strlen(key), nullptr, 10);
        EXPECT_GE(frame, 0) << v;
        EXPECT_LE(frame, frames) << v;
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// Grammars of different shapes through the grammar compiler and grammar
// decoder at the English resources' settings, as scripts/recognize.sh runs
// them: a first word of one phone ("a"), words of several pronunciations
// ("a", "the"), slots of 50 and more words, a word after a slot, one-word
// sentences, and the demo grammar. No held-out utterance of a sentence the
// grammar holds may come out empty (a correct path thrown away); those
// marked "right" must come out as the sentence itself.
TEST(EnglishModel, RecognisesEveryGrammarShape) {
  std::string skip, err, lexicon;
  const en_resources::Dictionary dict = grammar_dictionary(&skip, true);
  if (!skip.empty()) GTEST_SKIP() << "not made on the build host: " << skip;
  ASSERT_TRUE(en_resources::lexicon(dict, &lexicon, &err)) << err;
  const std::string shapes = OXA_EN_SHAPES;
  const std::string inputs = std::string(OXA_EN_INPUTS) + "/shapes";
  // The grammars of shapes.fsa, each from its header line; 0 the demo's.
  std::vector<std::string> grammars = {e2e::read_file(OXA_EN_GRAMMAR)};
  {
    std::istringstream in(e2e::read_file(shapes + ".fsa"));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("#FSA", 0) == 0) grammars.emplace_back();
      ASSERT_FALSE(grammars.size() == 1) << "shapes.fsa must start with a grammar header";
      grammars.back() += line + "\n";
    }
  }
  // "VOICE|TEXT|GRAMMAR|CHECK" lines, utterance N made from line N.
  struct Case {
    std::string text;
    size_t grammar;
    bool right;
  };
  std::vector<Case> cases;
  {
    std::istringstream in(e2e::read_file(shapes + ".txt"));
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string x; std::getline(fields, x, '|');) f.push_back(x);
      ASSERT_EQ(4u, f.size()) << line;
      cases.push_back({f[1], std::stoul(f[2]), f[3] == "right"});
      ASSERT_LT(cases.back().grammar, grammars.size()) << line;
    }
  }
  ASSERT_LE(10u, cases.size());

  const std::string dir = engine_dir(lexicon);
  ASSERT_FALSE(dir.empty());
  for (size_t g = 0; g < grammars.size(); ++g) {
    const std::string name = "grammar" + std::to_string(g) + ".txt";
    ASSERT_TRUE(wfst_writer::WfstWriter::WriteFile(dir + "/" + name, grammars[g]));
    e2e::Engine engine(dir, e2e::Decoder::kGrammar, name);
    for (size_t n = 0; n < cases.size(); ++n) {
      if (cases[n].grammar != g) continue;
      SCOPED_TRACE(cases[n].text);
      const std::string base = inputs + "/utt" + std::to_string(n + 1);
      const std::string pcm = en_resources::wav_samples(e2e::read_file(base + ".wav"));
      ASSERT_LT(3200u, pcm.size());
      // No result at all (the grammar decoder refused every path) reads as
      // an empty sentence.
      const std::vector<std::string> htk = engine.recognise(pcm, "htk");
      EXPECT_GE(1u, htk.size());
      std::string words;
      std::istringstream lines(htk.empty() ? std::string() : htk[0]);
      for (std::string w; std::getline(lines, w);)
        if (!w.empty() && w != "-" && w != "<s>" && w != "</s>")
          words += (words.empty() ? "" : " ") + w;
      EXPECT_NE("", words);
      if (cases[n].right) {
        EXPECT_EQ(cases[n].text, words);
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
