// The bundled English acoustic model (models/en) recognises speech of voices
// it was not trained on, through the public interface only (w_oxa/w_oxa.h,
// driven by the end-to-end tests' engine helper),
// with the network of the demo command grammar (models/en/commands.fsa) that
// the English resource writer makes in process from the dictionary lines of
// its words. The speech is synthesised on the build
// host (make_inputs.cmake); without a synthesiser or the dictionary there
// the test is skipped with the reason.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "en_resources/en_resources.h"
#include "tone_words_e2e.h"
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

// A work directory for an engine with the bundled model, `network` and the
// English resources' oxa.cfg; empty when it cannot be made.
std::string engine_dir(const std::string& network) {
  char tmpl[] = "/tmp/en_model_test_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return std::string();
  const std::string dir = tmpl;
  using wfst_writer::WfstWriter;
  if (!WfstWriter::WriteFile(dir + "/acoustic.bin", e2e::read_file(OXA_EN_MODEL)) ||
      !WfstWriter::WriteFile(dir + "/network.bin", network) ||
      !WfstWriter::WriteFile(dir + "/oxa.cfg", en_resources::oxa_cfg(0)))
    return std::string();
  return dir;
}

// Recognises every utterance the build host made with `decoder` over
// `network` (and the demo grammar for the grammar decoder); the htk text
// must hold the spoken words between the sentence marks. The grammar's
// optional pauses ("-") are not words of the sentence.
void recognise_held_out(e2e::Decoder decoder, const std::string& network) {
  const std::string inputs = OXA_EN_INPUTS;
  const std::string dir = engine_dir(network);
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(
      wfst_writer::WfstWriter::WriteFile(dir + "/grammar.txt", e2e::read_file(OXA_EN_GRAMMAR)));
  {
    e2e::Engine engine(dir, decoder);
    int utterances = 0;
    for (int n = 1;; ++n) {
      const std::string base = inputs + "/utt" + std::to_string(n);
      const std::string text = e2e::read_file(base + ".txt");
      if (text.empty()) break;
      ++utterances;
      SCOPED_TRACE(text);
      const std::string pcm = en_resources::wav_samples(e2e::read_file(base + ".wav"));
      ASSERT_LT(16000u, pcm.size());
      std::string expected = "<s>\n";
      for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find_first_of(" \n", at);
        if (end > at) expected += text.substr(at, end - at) + "\n";
      }
      expected += "</s>\n";
      const std::vector<std::string> htk = engine.recognise(pcm, "htk");
      ASSERT_EQ(1u, htk.size());
      std::string words;
      for (size_t at = 0, end; at < htk[0].size(); at = end + 1) {
        end = htk[0].find('\n', at);
        if (end == std::string::npos) end = htk[0].size();
        const std::string line = htk[0].substr(at, end - at);
        if (!line.empty() && line != "-") words += line + "\n";
      }
      EXPECT_EQ(expected, words);
    }
    EXPECT_LE(4, utterances);
  }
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

TEST(EnglishModel, RecognisesHeldOutVoicesThroughTheNetworkDecoder) {
  std::string skip, err, network;
  const en_resources::Dictionary dict = grammar_dictionary(&skip);
  if (!skip.empty()) GTEST_SKIP() << "not made on the build host: " << skip;
  en_resources::WordGraph graph;
  ASSERT_TRUE(en_resources::word_graph(e2e::read_file(OXA_EN_GRAMMAR), &graph, &err)) << err;
  ASSERT_TRUE(en_resources::network(dict, graph, &network, &err)) << err;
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
