// DecFsaNetMgr: the list of compiled grammar networks (at most 15) that a
// grammar decoder searches; a session keeps one for main and one for dialect
// grammars during an utterance.
#pragma once

#include "dec/w_dec_api.h"

class DecFsaNetMgr {
 public:
  static const int kMaxNets = 15;
  DecFsaNetMgr();
  ~DecFsaNetMgr();
  // Takes n networks (entries of type "FSA_NET"): 12014 for null entries,
  // 12015 for n outside 1..15.
  int set_FsaMgr_res(tagDecResSet* entries, int n);
  int count() const { return count_; }
  const tagDecResSet& net(int i) const { return nets_[i]; }

 private:
  DecFsaNetMgr(const DecFsaNetMgr&) = delete;
  DecFsaNetMgr& operator=(const DecFsaNetMgr&) = delete;
  tagDecResSet nets_[kMaxNets];
  int count_;
};
