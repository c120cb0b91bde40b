// DecNotBuiltInst: the decoder the factory hands out for the composite kinds
// ("wfst_fsa", "wfst_multifsa", "multifsa"), which are not built yet. It
// reports its kind; every other call logs that the decoder is not built and
// answers 12006 (getters of ids answer -1 or 0).
#pragma once

#include "dec/w_dec_api.h"

namespace VELM_OXA {

class DecNotBuiltInst : public DecInst {
 public:
  explicit DecNotBuiltInst(int kind) : kind_(kind) {}
  ~DecNotBuiltInst() override {}

  int wDecSetParameter(const char* name, const char* value) override;
  int wDecGetParameter(const char* name, char* buf, int len) override;
  int wDecReset() override;
  int wDecStart(tagDecResSet* entries, int n, OXA_LANGUAGE_TYPE language,
                CFG_OXA_DEC* config) override;
  int wDecStop() override;
  int wDecProcessFrame(const short* scores, bool last) override;
  int wDecGetResult(DecResult& result, bool isMandarin) override;
  int wDecGenerateLattice(void** lattice, int& kind) override;
  int wDecGetFinalnodeId() override;
  int wDecGetWordStr(int wordId, std::string& word) override;
  int wDecGetFSASlotId(const char* slotName) override;
  int wDecUpdateDecRes(tagDecResSet* entries, int n) override;
  HotTree* wDecGetHotTree() override { return nullptr; }
  int wDecGetDecFrame() const override { return 0; }
  int wDecPrintLattice(void* lattice, const char* path) override;
  int wDecGetDecoderType() const override { return kind_; }

 private:
  DecNotBuiltInst(const DecNotBuiltInst&) = delete;
  DecNotBuiltInst& operator=(const DecNotBuiltInst&) = delete;

  int kind_;
};

}  // namespace VELM_OXA
