// Fuzz target of the ARPA reader and the LM converter: the input is ARPA
// text. A text the reader takes (up to 3000 n-grams) is written out again,
// converted with a word map of its own words, loaded by the LM loader and
// scored n-gram by n-gram; every score must equal the plain back-off oracle's
// on the rewritten text, else the target traps.
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "log/log_destination.h"
#include "look_up_score.h"
#include "res/general_resource_link.h"
#include "res_loader/lm_res_parser.h"
#include "res_loader/res_loader_lm.h"
#include "res_writer/arpa_reader.h"
#include "res_writer/lm_trie_writer.h"
#include "w_rescore/arpa_oracle.h"

namespace {

struct Scratch {
  std::string path = "/tmp/arpa_reader_fuzz_" + std::to_string(getpid()) + ".bin";
  ~Scratch() { std::remove(path.c_str()); }
};

void append_float(std::string& out, float v) {
  char buf[64];
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// The model as ARPA text again, numbers in their shortest exact form.
std::string arpa_text(const res_writer::ArpaModel& m) {
  std::string t = "\\data\\\n";
  for (int k = 0; k < m.order(); ++k)
    t += "ngram " + std::to_string(k + 1) + "=" + std::to_string(m.orders[k].size()) + "\n";
  for (int k = 0; k < m.order(); ++k) {
    const res_writer::ArpaOrder& o = m.orders[k];
    const size_t n = k + 1;
    t += "\n\\" + std::to_string(n) + "-grams:\n";
    for (size_t i = 0; i < o.size(); ++i) {
      append_float(t, o.prob[i]);
      for (size_t j = 0; j < n; ++j) t += (j == 0 ? "\t" : " ") + m.vocab[o.words[i * n + j]];
      if (o.hasBackoff[i]) {
        t += '\t';
        append_float(t, o.backoff[i]);
      }
      t += '\n';
    }
  }
  return t + "\n\\end\\\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (LogDestination::SetLogDestination(-1, nullptr), true);
  (void)quiet;
  static Scratch scratch;
  res_writer::ArpaModel model;
  std::string err;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!res_writer::read_arpa(text, &model, &err) || model.order() < 2) return 0;
  size_t total = 0;
  for (const res_writer::ArpaOrder& o : model.orders) total += o.size();
  if (total > 3000) return 0;
  // Decoder word i is model word i; one marker word beyond the map.
  std::vector<std::string> table = model.vocab;
  table.push_back("\x01marker");
  res_writer::LmConversion conv;
  if (!res_writer::arpa_to_lm(model, &table, &conv, &err)) __builtin_trap();
  if (!res_writer::write_lm_file(scratch.path, conv.spec)) return 0;
  VELM_OXA::ResLoader_Lm loader(nullptr);
  VELM_OXA::Res* res = nullptr;
  RES_SET key = VELM_OXA::make_res_set(1, "LM");
  loader.create_res(res, key, scratch.path.c_str());
  if (loader.load(res, scratch.path.c_str(), 0, 1, key, nullptr, 0) != 0) __builtin_trap();
  const auto* lm = static_cast<const VELM_OXA::LMResParser*>(
      static_cast<VELM_OXA::GeneralResourceLink*>(res)->pInnerRes);
  VELM_OXA::LookUpScore lookup;
  const int order = model.order();
  if (lookup.start(lm, order) != 0 || lookup.open_file() != 0) __builtin_trap();
  const rescore_test::ArpaOracle oracle(arpa_text(model));
  for (int k = 0; k < order; ++k) {
    const res_writer::ArpaOrder& o = model.orders[k];
    const size_t n = k + 1;
    for (size_t i = 0; i < o.size(); ++i) {
      int ids[res_writer::kArpaMaxOrder];
      std::vector<std::string> words;
      bool unk = false;
      for (int j = 0; j < order; ++j) ids[j] = -1;
      for (size_t j = 0; j < n; ++j) {
        ids[j] = static_cast<int>(o.words[i * n + j]);
        words.push_back(model.vocab[ids[j]]);
        unk = unk || words.back() == "<unk>";
      }
      short score = 0;
      const int ret = lookup.LMNgramProb(ids, &score);
      if (unk ? ret != 16009 : (ret != 0 || score != oracle.score(words))) __builtin_trap();
    }
  }
  loader.unload(res);
  return 0;
}
