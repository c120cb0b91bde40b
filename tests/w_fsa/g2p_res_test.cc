// Letter-to-phone model reader: writer-made models load, damaged ones are
// refused with 15008 and leave the model empty, and no prefix of a model
// overruns.
#include "fsa/g2p_res.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsa_writer/g2p_model_writer.h"

namespace {

// Passes writer-made bytes to G2pRes::load_model() and checks the tables it fills and the code it
// returns. The damaged models start from the same two-state spec as the good one, mostly with one
// of the four blocks replaced: input symbols, output symbols, states and finals, in that order.
// Refusal means a return of kBadRes, and the damage test also wants the input symbols, states and
// finals left empty.
const int kBadRes = 15008;

G2pModelSpec two_state_spec() {
  G2pModelSpec s;
  s.inputSymbols = {"<eps>", "a", "b|c"};
  s.outputSymbols = {"<eps>", "<s>", "</s>", "ax|b"};
  // Arc fields are weight, next state, input label and output label, so {5, 1, 1, 3} goes to state
  // 1 on a and puts out ax|b.
  s.states = {{{5, 1, 1, 3}, {7, 0, 2, 0}}, {}};
  s.finals = {{1, 2}, {0, -1}};
  return s;
}

TEST(G2pRes, LoadsWriterModel) {
  std::string bytes = write_g2p_model(two_state_spec());
  G2pRes m;
  ASSERT_EQ(m.load_model(bytes.data(), bytes.size()), 0);
  EXPECT_EQ(m.inputSymbols, (std::vector<std::string>{"<eps>", "a", "b|c"}));
  EXPECT_EQ(m.inputSymbolIndex.at("b|c"), 2);
  EXPECT_EQ(m.outputSymbols.size(), 4u);
  ASSERT_EQ(m.states.size(), 2u);
  EXPECT_EQ(m.states[1].id, 1);
  ASSERT_EQ(m.states[0].arcs.size(), 2u);
  const WfstArcG2p& a = *m.states[0].arcs[0];
  EXPECT_EQ(a.weight(), 5u);
  EXPECT_EQ(a.next(), 1u);
  EXPECT_EQ(a.ilabel(), 1u);
  EXPECT_EQ(a.olabel(), 3u);
  EXPECT_TRUE(m.states[1].arcs.empty());
  EXPECT_EQ(m.finals, (std::map<int32_t, int32_t>{{0, -1}, {1, 2}}));
}

TEST(G2pRes, SymbolListEndsAtEmptyTextAndRepeatsKeepLastIndex) {
  G2pModelSpec s = two_state_spec();
  // The extra NUL comes right after the terminator of the last x and so reads as an empty text.
  // What follows has no NUL of its own and would be refused if the reader did not stop there.
  std::string in = g2p_symbol_block({"x", "y", "x"}) + std::string(1, '\0') + "ignored";
  std::string bytes =
      write_g2p_blocks({in, g2p_symbol_block(s.outputSymbols), g2p_state_block(s.states), ""});
  G2pRes m;
  ASSERT_EQ(m.load_model(bytes.data(), bytes.size()), 0);
  EXPECT_EQ(m.inputSymbols.size(), 3u);
  EXPECT_EQ(m.inputSymbolIndex.at("x"), 2);
}

TEST(G2pRes, RefusesDamagedModels) {
  G2pModelSpec s = two_state_spec();
  const std::string in = g2p_symbol_block(s.inputSymbols);
  const std::string out = g2p_symbol_block(s.outputSymbols);
  const std::string states = g2p_state_block(s.states);
  auto blocks = [&](const std::string& a, const std::string& b, const std::string& c,
                    const std::string& d) {
    return write_g2p_blocks({a, b, c, d});
  };
  std::string i32neg("\xFF\xFF\xFF\xFF", 4);
  std::vector<std::string> many;
  for (int i = 0; i < 1024; ++i) many.push_back("s" + std::to_string(i));
  struct Bad {
    const char* name;
    std::string bytes;
  };
  std::string good = write_g2p_model(s);
  std::string hugeSize = good;
  hugeSize[96 + 7] = '\x7F';
  // Several values sit just past the valid range: with states 0 and 1, state 2 is the first
  // missing one, and with four output symbols, label 4 is. Byte strings that hold NULs need an
  // explicit length, or they would end at the first one.
  const std::vector<Bad> cases = {
      {"empty", ""},
      {"three blocks", write_g2p_blocks({in, out, states})},
      {"payload size past the end", hugeSize},
      {"symbol without NUL", blocks("abc", out, states, "")},
      {"1024 input symbols", blocks(g2p_symbol_block(many), out, states, "")},
      {"1024 output symbols", blocks(in, g2p_symbol_block(many), states, "")},
      {"negative arc count", blocks(in, out, i32neg, "")},
      {"arc count past the block", blocks(in, out, std::string("\x02\0\0\0", 4) + "12345678", "")},
      {"state record cut", blocks(in, out, states + std::string(2, '\0'), "")},
      {"arc to a missing state", blocks(in, out, g2p_state_block({{{0, 2, 1, 0}}, {}}), "")},
      {"arc to a missing output symbol", blocks(in, out, g2p_state_block({{{0, 0, 1, 4}}}), "")},
      {"final record cut", blocks(in, out, states, std::string(4, '\0'))},
      {"final of a missing state", blocks(in, out, states, std::string("\x02\0\0\0\0\0\0\0", 8))},
      {"final of a negative state", blocks(in, out, states, i32neg + std::string(4, '\0'))},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    G2pRes m;
    // Loading a good model first gives the refused load something to clear; on a fresh object the
    // three checks below would pass even if it cleared nothing.
    ASSERT_EQ(m.load_model(good.data(), good.size()), 0);
    EXPECT_EQ(m.load_model(c.bytes.data(), c.bytes.size()), kBadRes);
    EXPECT_TRUE(m.inputSymbols.empty());
    EXPECT_TRUE(m.states.empty());
    EXPECT_TRUE(m.finals.empty());
  }
}

TEST(G2pRes, EveryPrefixLoadsOrIsRefused) {
  std::string bytes = write_g2p_model(two_state_spec());
  for (size_t n = 0; n <= bytes.size(); ++n) {
    std::vector<char> copy(bytes.begin(), bytes.begin() + n);  // exact-size buffer for ASan
    G2pRes m;
    int rc = m.load_model(copy.data(), n);
    EXPECT_TRUE(rc == 0 || rc == kBadRes);
    if (n < bytes.size()) {
      EXPECT_EQ(rc, kBadRes) << n;
    }
  }
}

}  // namespace
