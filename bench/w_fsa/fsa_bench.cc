// Grammar compiler front: parsing a grammar text of many slot words and
// converting words through a letter-to-phone model.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fsa/fsa_res_loader.h"
#include "fsa/fst_g2p.h"
#include "fsa/g2p_res.h"
#include "fsa_writer/g2p_model_writer.h"
#include "fsa_writer/grammar_text_writer.h"

// Times the parse alone: the text, 20 slots of 250 words or 5,000 entries, is written once before
// the loop. Each pass makes a new parser, so no pass starts from the lines of an earlier one.
static void BM_ParseGrammar(benchmark::State& state) {
  GrammarTextWriter w;
  w.header().language("main").net_chain(200);
  for (int s = 0; s < 20; ++s) w.slot("s" + std::to_string(s), letter_words(250));
  const std::string text = w.text();
  for (auto _ : state) {
    Fsa_res_loader p;
    FSA_LANGUAGE_TYPE lang = FSA_LANGUAGE_NONE;
    benchmark::DoNotOptimize(p.parseFsaFile(text.data(), text.size(), lang));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_ParseGrammar);

// Three rules per letter, 78 in all; for "s" they are "s" to "ps", "ss" to "qs" and "sh" to "hs".
static void BM_LetterToPhone(benchmark::State& state) {
  std::vector<G2pRule> rules;
  for (char c = 'a'; c <= 'z'; ++c) {
    rules.push_back({std::string(1, c), std::string("p") + c, 10});
    rules.push_back({std::string(2, c), std::string("q") + c, 15});
    rules.push_back({std::string(1, c) + "h", std::string("h") + c, 12});
  }
  G2pRes model;
  std::string bytes = write_g2p_model(g2p_model_from_rules(rules));
  model.load_model(bytes.data(), bytes.size());
  Fst_g2p g2p;
  // Doubled letters in "mississippi" and "shell" meet the two-letter rules, "th", "sh" and "gh"
  // meet the letter-plus-h rules, and the remaining letters have only their single rules.
  const std::vector<std::string> words = {"thompson", "mississippi", "shell", "abcdefghijklmnop"};
  for (auto _ : state) {
    for (const std::string& w : words) {
      std::vector<std::string> phones;
      g2p.get_oneword_phonelist(w, phones, &model);
      benchmark::DoNotOptimize(phones.data());
    }
  }
  // An item is one word, so each pass counts four.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * words.size());
}
BENCHMARK(BM_LetterToPhone);
