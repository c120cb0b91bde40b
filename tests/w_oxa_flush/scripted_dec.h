// A decoder for the result assembler's tests: parameters answered from a
// table, a scripted one-best result, lattice, word texts and slot indices;
// frames are counted (and kept), nothing is decoded.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dec/dec_result.h"
#include "dec/w_dec_api.h"

namespace oxa_flush_test {

class ScriptedDec : public DecInst {
 public:
  std::map<std::string, std::string> params;  // answered by wDecGetParameter
  std::vector<DecWord> words;                 // handed out by wDecGetResult
  int resultCode = 0;                         // wDecGetResult's code
  int frames = 0;                             // wDecGetDecFrame
  int resultCalls = 0;
  uint8_t flag = 0;      // the result's grammar flag
  int score = 0;         // the result's integer score
  int confidence = -1;   // the result's confidence against the phone loop
  float acScore = 0.0f;  // the result's path scores
  float lmScore = 0.0f;
  int frameCode = 0;        // wDecProcessFrame's code
  void* lattice = nullptr;  // handed out by wDecGenerateLattice
  int latticeKind = -1;
  int latticeCode = 0;
  int resetCode = 0;
  int resetCalls = 0;
  int lastCalls = 0;                        // wDecProcessFrame(NULL, true)
  std::vector<std::vector<short>> decoded;  // frames passed in, in order
  std::map<int, std::string> wordStrs;      // wDecGetWordStr ("-" for others)
  std::map<std::string, int> slotIds;       // wDecGetFSASlotId (-1 for others)
  void (*onResult)() = nullptr;             // run by wDecGetResult as it answers

  // Replaces the result's words: (id, text) pairs in order.
  void set_words(const std::vector<std::pair<int, std::string>>& list) {
    words.assign(list.size(), DecWord());
    for (size_t i = 0; i < list.size(); ++i) {
      words[i].wordId = list[i].first;
      std::strncpy(words[i].text, list[i].second.c_str(), DecWord::kTextSize - 1);
    }
  }

  int wDecSetParameter(const char* name, const char* value) override {
    params[name] = value;
    return 0;
  }
  int wDecGetParameter(const char* name, char* buf, int len) override {
    auto it = params.find(name);
    if (it == params.end()) return 12013;
    if (static_cast<int>(it->second.size()) + 1 > len) return 12010;
    std::memcpy(buf, it->second.c_str(), it->second.size() + 1);
    return 0;
  }
  int wDecReset() override {
    ++resetCalls;
    frames = 0;
    return resetCode;
  }
  int wDecStart(tagDecResSet*, int, OXA_LANGUAGE_TYPE, CFG_OXA_DEC*) override { return 0; }
  int wDecStop() override { return 0; }
  int wDecProcessFrame(const short* scores, bool last) override {
    if (last) ++lastCalls;
    if (scores == nullptr) return frameCode;
    decoded.emplace_back(scores, scores + 4);
    ++frames;
    return frameCode;
  }
  int wDecGetResult(DecResult& result, bool) override {
    ++resultCalls;
    if (resultCode != 0) return resultCode;
    result = DecResult();
    result.flag = flag;
    result.score = score;
    result.confidence = confidence;
    result.acScore = acScore;
    result.lmScore = lmScore;
    result.wordCount = static_cast<int32_t>(words.size());
    result.words = words.empty() ? nullptr : words.data();
    if (onResult != nullptr) onResult();
    return 0;
  }
  int wDecGenerateLattice(void** out, int& kind) override {
    *out = lattice;
    kind = latticeKind;
    return latticeCode;
  }
  int wDecGetFinalnodeId() override { return 0; }
  int wDecGetWordStr(int id, std::string& word) override {
    auto it = wordStrs.find(id);
    word = it != wordStrs.end() ? it->second : "-";
    return 0;
  }
  int wDecGetFSASlotId(const char* name) override {
    if (name == nullptr) return -1;
    auto it = slotIds.find(name);
    return it != slotIds.end() ? it->second : -1;
  }
  int wDecUpdateDecRes(tagDecResSet*, int) override { return 0; }
  HotTree* wDecGetHotTree() override { return nullptr; }
  int wDecGetDecFrame() const override { return frames; }
  int wDecPrintLattice(void*, const char*) override { return 0; }
  int wDecGetDecoderType() const override { return kDecKindWfst; }
};

}  // namespace oxa_flush_test
