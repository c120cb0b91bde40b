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
#include <string>
#include <system_error>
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

TEST(EnglishModel, RecognisesHeldOutVoicesThroughTheNetworkDecoder) {
  const std::string inputs = OXA_EN_INPUTS;
  const std::string missing = e2e::read_file(inputs + "/missing.txt");
  if (!missing.empty()) GTEST_SKIP() << "not made on the build host: " << missing;

  en_resources::WordGraph graph;
  std::string err, network;
  ASSERT_TRUE(en_resources::word_graph(e2e::read_file(OXA_EN_GRAMMAR), &graph, &err)) << err;
  const en_resources::Dictionary dict =
      en_resources::parse_dictionary(e2e::read_file(inputs + "/dict.txt"));
  ASSERT_TRUE(en_resources::network(dict, graph, &network, &err)) << err;

  char tmpl[] = "/tmp/en_model_test_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  const std::string dir = tmpl;
  ASSERT_TRUE(
      wfst_writer::WfstWriter::WriteFile(dir + "/acoustic.bin", e2e::read_file(OXA_EN_MODEL)));
  ASSERT_TRUE(wfst_writer::WfstWriter::WriteFile(dir + "/network.bin", network));
  ASSERT_TRUE(wfst_writer::WfstWriter::WriteFile(dir + "/oxa.cfg", en_resources::oxa_cfg(0)));
  {
    e2e::Engine engine(dir, e2e::Decoder::kNetwork);
    int utterances = 0;
    for (int n = 1;; ++n) {
      const std::string base = inputs + "/utt" + std::to_string(n);
      const std::string text = e2e::read_file(base + ".txt");
      if (text.empty()) break;
      ++utterances;
      SCOPED_TRACE(text);
      const std::string pcm = en_resources::wav_samples(e2e::read_file(base + ".wav"));
      ASSERT_LT(16000u, pcm.size());
      std::string htk = "<s>\n";
      for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find_first_of(" \n", at);
        if (end > at) htk += text.substr(at, end - at) + "\n";
      }
      htk += "</s>\n";
      EXPECT_EQ(std::vector<std::string>{htk}, engine.recognise(pcm, "htk"));
    }
    EXPECT_LE(4, utterances);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
