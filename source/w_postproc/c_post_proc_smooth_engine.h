// VELM_OXA::CPostProcSmoothEngine: the smoothing engine (bit 1). A filler
// list ("PPROC_SMOOTH": a word and its class 0 head, 1 tail or 2 anywhere per
// line) is loaded once for the process into three sets of 64-bit word hashes
// (MurmurHash64A, seed 0); for one sentence the engine removes the shortest
// listed run of whole words at the head, then at the tail, then the longest
// listed runs anywhere, and rebuilds the network from the words that stay.
//
// The sets are class-wide, written only by LoadResource/ReleaseResource
// (under post-processing's exclusive lock) and read by every session's engine.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "postproc/i_post_proc_engine.h"

namespace VELM_OXA {

// One removal of the anywhere pass: `count` words from index `start`.
struct DelWordInfo {
  int32_t start = 0;
  int32_t count = 0;
};

class CPostProcSmoothEngine : public IPostProcEngine {
 public:
  CPostProcSmoothEngine();
  ~CPostProcSmoothEngine() override;

  // GetProcessResult; a failure is logged and its code returned.
  int Process(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, LanguageType eLanguageType,
              InterfaceType eInterfaceType, bool& bCarryFlag, std::string& szCarryText,
              bool isLastProc, bool isFirstProc) override;
  int Reset() override { return 0; }
  // Removes the fillers and rebuilds `oCnNet` as one default cell per slot,
  // also when nothing was removed. While no list is loaded the network is
  // left as it is. Returns 0.
  int GetProcessResult(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, LanguageType eLanguageType,
                       InterfaceType eInterfaceType, bool& bCarryFlag, std::string& szCarryText,
                       bool isLastProc, bool isFirstProc) override;

  // Adds the list at `path` (opened read-only). Each line splits at tabs
  // and spaces (pieces trimmed, quotes honoured; GBK pairs kept whole only
  // for `language` 0); it counts when it has exactly two non-empty pieces, a
  // word and "0", "1" or "2". Every non-empty piece after the second is
  // logged with the line number. Returns 0, or 17009 when the file does not
  // open (nothing added). May throw std::bad_alloc.
  static int LoadResource(const char* path, LanguageType language);
  // Empties the three sets. Returns 0.
  static int ReleaseResource();
  // Fills `keep` with the indices below `count` that no record covers;
  // `records` ascending and disjoint. Returns 0.
  static int GetReserveWord(const std::vector<DelWordInfo>& records, int count,
                            std::vector<int>& keep);

  static bool smooth_res_add_success;
  static std::unordered_set<uint64_t> type_head;
  static std::unordered_set<uint64_t> type_tail;
  static std::unordered_set<uint64_t> type_all;

 private:
  // Bytes of the longest entry of each set: longer runs are never hashed.
  static size_t maxHead_, maxTail_, maxAll_;
};

}  // namespace VELM_OXA
