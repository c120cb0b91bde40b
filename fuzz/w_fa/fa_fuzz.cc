// Evidence and word ids through the whole alignment (start, process, result)
// over fixed writer-made tables: any input gives 0, -1 or 19014, never a
// crash, and a result that is well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fa/w_fa_api.h"
#include "fa_writer/fa_fuzz_input.h"
#include "fsa_writer/lexicon_fixture.h"
#include "wfst/tri_phone2_state_id_map.h"

namespace {

struct Fixed {
  std::unique_ptr<LexiconFixture> lex;
  TriPhone2StateIdMap maps[4];
};

const Fixed& fixed() {
  static Fixed* f = [] {
    Fixed* x = new Fixed;
    std::string err;
    x->lex = make_lexicon(fa_fuzz::kTriphones, fa_fuzz::kWords, &err);
    if (!x->lex) std::abort();
    for (int c = 0; c < 4; ++c) {
      std::string plain = wfst_writer::WfstWriter::StateMapPlain(fa_fuzz::state_map(c));
      x->maps[c].load(plain.data(), plain.size());
    }
    return x;
  }();
  return *f;
}

void check(bool ok) {
  if (!ok) std::abort();
}

// The result of a successful process: the words given, segments that tile
// the frames from 0 and, for a complete path, scores that add up.
void check_result(void* inst, const fa_fuzz::Input& in, const FAFea& fea) {
  const FARslt* r = nullptr;
  check(wFAGetResult(inst, &r) == 0 && r != nullptr);
  check(r->nWordNum == in.wordCount && r->nFrameNum == fea.nFrameNum);
  int words = 0, triphs = 0, end = -1;
  int64_t sum = 0;
  for (const FARsltWord* w = r->pWordHead; w != nullptr; w = w->pNext, ++words) {
    check(w->nWordId == in.words[words]);
    int n = 0;
    for (const FARsltTriph* t = w->pTriphHead; t != nullptr; t = t->pNext, ++n) {
      check(t->nStateNum == fea.nStatePerTriph);
      if (t->szPhone != nullptr) check(std::strlen(t->szPhone) < 64);
      for (int k = 0; k < t->nStateNum; ++k) {
        const FARsltState& s = t->stState[k];
        check(s.nBeginFrame == end + 1 && s.nEndFrame < fea.nFrameNum);
        check(s.nStateId >= 0 && s.nStateId < fea.nDim);
        end = s.nEndFrame;
        sum += s.nScore;
      }
    }
    check(n == w->nTriphNum);
    triphs += n;
  }
  check(words == in.wordCount && triphs == r->nTriphNum);
  if (r->nStateNum == triphs * fea.nStatePerTriph) {
    check(sum == r->nScore);
    check(end == fea.nFrameNum - 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Fixed& f = fixed();
  fa_fuzz::Input in = fa_fuzz::decode(data, size);
  // One instance serves every input, as one serves every utterance of a
  // session; some inputs get a fresh one.
  static void* shared = nullptr;
  if (shared == nullptr) check(wFACreateInst(&shared) == 0);
  void* inst = shared;
  if (in.mode & fa_fuzz::kFreshInstance) check(wFACreateInst(&inst) == 0);
  tagFAResSet set[3] = {
      {f.lex->words.get(), 1},
      {f.lex->triphones.get(), 2},
      {const_cast<TriPhone2StateIdMap*>(&f.maps[in.mode & fa_fuzz::kMapMask]), 3}};
  check(wFAStart(inst, set, 3) == 0);
  if (in.mode & fa_fuzz::kStopFirst) check(wFAStop(inst) == 0);

  static int16_t dummy = 0;
  FAFea fea = FAFea();
  fea.nFrameNum = in.frames;
  fea.nTopN = in.topN;
  fea.nStatePerTriph = in.states;
  fea.nDim = in.dim;
  fea.pFrameData = !in.data.empty()                    ? in.data.data()
                   : (in.mode & fa_fuzz::kDataPointer) ? &dummy
                                                       : nullptr;
  if ((in.mode & fa_fuzz::kReduceUnits) && in.dim > 0 && in.topN > 0)
    for (int32_t fr = 0; fr < in.frames; ++fr)
      for (int32_t i = 0; i < in.topN; ++i) {
        int16_t& id = in.data[static_cast<size_t>(fr) * 2 * in.topN + i];
        id = static_cast<int16_t>((id % in.dim + in.dim) % in.dim);
      }

  for (int pass = 0; pass < ((in.mode & fa_fuzz::kProcessTwice) ? 2 : 1); ++pass) {
    if (pass == 1) fea.nFrameNum = in.frames / 2;
    const int ret = wFAProcess(inst, in.words.data(), static_cast<int16_t>(in.wordCount), &fea);
    check(ret == 0 || ret == -1 || ret == 19014);
    if (ret == 0) check_result(inst, in, fea);
  }
  if (inst != shared) check(wFADestroyInst(inst) == 0);
  return 0;
}
