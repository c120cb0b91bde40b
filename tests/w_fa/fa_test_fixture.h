// Fixtures of the forced alignment tests: word, triphone and state tables made
// by the network writer from short texts and read by their real loaders,
// evidence frames built from (unit, score) lists, log capture, and a flat
// view of an alignment result for comparisons.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fa/w_fa_api.h"
#include "fsa_writer/lexicon_fixture.h"
#include "wfst/tri_phone2_state_id_map.h"

namespace fatest {

// Phones a b c d e sil. Triphone ids are line numbers: 1 "sil", 2 a-a+b,
// 3 a-b+c, 4 b-c+sil, 5 sil-b+sil, 6 sil-d+sil, 7 e-e+e; d and e exist only
// through fall-backs (d to sil-d+sil, e to the silence triphone).
const char kTriphones[] = "-\nsil\na-a+b\na-b+c\nb-c+sil\nsil-b+sil\nsil-d+sil\ne-e+e\n";
const int kTriphoneCount = 8;  // lines; the state maps cover ids 1..8

// Word ids are line numbers.
const char kWords[] =
    "-\n"
    "none\n"          // 1: no pronunciation
    "a a\n"           // 2
    "b b\n"           // 3
    "c c\n"           // 4
    "d d\n"           // 5
    "e e\n"           // 6
    "bd b | d\n"      // 7: two one-phone pronunciations
    "ab a b | c d\n"  // 8: two two-phone pronunciations
    "empty |\n"       // 9: two empty pronunciations
    "s sil\n";        // 10

// Unit of state k of triphone t: 10 * t + k.
inline int unit(int triph, int k) { return 10 * triph + k; }
const int kDim = 10 * kTriphoneCount + 4;

struct Tables {
  std::unique_ptr<LexiconFixture> lex;
  // State maps for S = 1..4 states per triphone (index S).
  TriPhone2StateIdMap maps[FA_MAX_STATE_PER_TRIPH + 1];
  // The three start entries, in the engine's order, for S states.
  std::vector<tagFAResSet> set(int states) {
    return {{lex->words.get(), 1}, {lex->triphones.get(), 2}, {&maps[states], 3}};
  }
  int phone(const std::string& name) const { return lex->triphones->get_phone(name.c_str()); }
};

// Tables of the two texts. The state map holds unit(t, k) for `triphones`
// triphones and S states each, for S = 1..4; or it is `units` as given, read
// with whatever S the evidence names.
inline std::unique_ptr<Tables> make_tables(const std::string& triphones = kTriphones,
                                           const std::string& words = kWords,
                                           int triphoneCount = kTriphoneCount,
                                           const std::vector<int16_t>& units = {}) {
  std::unique_ptr<Tables> t(new Tables);
  std::string err;
  t->lex = make_lexicon(triphones, words, &err);
  EXPECT_TRUE(t->lex) << err;
  if (!t->lex) return nullptr;
  for (int S = 1; S <= FA_MAX_STATE_PER_TRIPH; ++S) {
    std::vector<int16_t> v = units;
    for (int tri = 1; units.empty() && tri <= triphoneCount; ++tri)
      for (int k = 0; k < S; ++k) v.push_back(static_cast<int16_t>(unit(tri, k)));
    std::string plain = wfst_writer::WfstWriter::StateMapPlain(v);
    t->maps[S].load(plain.data(), plain.size());
  }
  return t;
}

// Evidence of frames given as (unit, score) lists of one length.
struct Evidence {
  Evidence(const std::vector<std::vector<std::pair<int, int>>>& frames, int states, int dim) {
    const int topN = frames.empty() ? 0 : static_cast<int>(frames[0].size());
    for (const auto& f : frames) {
      EXPECT_EQ(static_cast<int>(f.size()), topN);
      for (const auto& p : f) data.push_back(static_cast<int16_t>(p.first));
      for (const auto& p : f) data.push_back(static_cast<int16_t>(p.second));
    }
    fea.pFrameData = data.empty() ? nullptr : data.data();
    fea.nFrameNum = static_cast<int32_t>(frames.size());
    fea.nTopN = topN;
    fea.nFrameSkip = 3;
    fea.nStatePerTriph = states;
    fea.nDim = dim;
  }
  std::vector<int16_t> data;
  FAFea fea = FAFea();
};

// One state segment of a result with its word and triphone.
struct Seg {
  int word;  // position in the sequence
  int wordId;
  int triph;
  std::string phone;
  int state, begin, end, score;
  bool operator==(const Seg& o) const {
    return word == o.word && wordId == o.wordId && triph == o.triph && phone == o.phone &&
           state == o.state && begin == o.begin && end == o.end && score == o.score;
  }
};

inline std::ostream& operator<<(std::ostream& os, const Seg& s) {
  return os << "{w" << s.word << " id" << s.wordId << " t" << s.triph << " " << s.phone << " s"
            << s.state << " " << s.begin << ".." << s.end << " " << s.score << "}";
}

// The segments of a result in order; checks that its lists are well formed.
inline std::vector<Seg> flatten(const FARslt* r) {
  std::vector<Seg> out;
  int words = 0, triphs = 0;
  const FARsltWord* last = nullptr;
  for (const FARsltWord* w = r->pWordHead; w != nullptr; w = w->pNext, ++words) {
    int n = 0;
    const FARsltTriph* lastT = nullptr;
    for (const FARsltTriph* t = w->pTriphHead; t != nullptr; t = t->pNext, ++n) {
      for (int k = 0; k < t->nStateNum; ++k) {
        const FARsltState& s = t->stState[k];
        out.push_back({words, w->nWordId, t->nTriphId, t->szPhone ? t->szPhone : "(null)",
                       s.nStateId, s.nBeginFrame, s.nEndFrame, s.nScore});
      }
      lastT = t;
    }
    EXPECT_EQ(n, w->nTriphNum);
    EXPECT_EQ(lastT, w->pTriphTail);
    triphs += n;
    last = w;
  }
  EXPECT_EQ(words, r->nWordNum);
  EXPECT_EQ(last, r->pWordTail);
  EXPECT_EQ(triphs, r->nTriphNum);
  return out;
}

// Standard error of `body` (the engine's ERROR lines go there by default).
template <class F>
std::string stderr_of(F&& body) {
  testing::internal::CaptureStderr();
  body();
  return testing::internal::GetCapturedStderr();
}

// Number of lines of `log` holding `text`.
inline int lines_with(const std::string& log, const std::string& text) {
  int n = 0;
  for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
  return n;
}

// One instance started on `t` with the map of S states, destroyed with the holder.
struct Inst {
  explicit Inst(Tables* t = nullptr, int states = 1) {
    EXPECT_EQ(wFACreateInst(&h), 0);
    if (t != nullptr) {
      std::vector<tagFAResSet> s = t->set(states);
      EXPECT_EQ(wFAStart(h, s.data(), 3), 0);
    }
  }
  ~Inst() { wFADestroyInst(h); }
  int process(const std::vector<int32_t>& ids, const FAFea& fea) {
    return wFAProcess(h, ids.data(), static_cast<int16_t>(ids.size()), &fea);
  }
  const FARslt* result() {
    const FARslt* r = nullptr;
    EXPECT_EQ(wFAGetResult(h, &r), 0);
    return r;
  }
  void* h = nullptr;
};

}  // namespace fatest
