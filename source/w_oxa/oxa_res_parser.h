// VELM_OXA::OxaResParser: a session's resolver. It turns the caller's list of
// resource keys into loaded resources of the resource manager, taking one use
// count on each, and gives the counts back at the stop.
#pragma once

#include "res/general_resource_link.h"
#include "res/i_res_mgr.h"
#include "w_oxa/oxa_types.h"

namespace VELM_OXA {

class OxaResParser {
 public:
  static const int kMaxRes = 128;

  explicit OxaResParser(IRes_mgr* mgr);
  // Does not give back the use counts (the stop does).
  ~OxaResParser() {}

  // Appends the resources of `set`; 0, 10008 (no network or grammar, or
  // count below 1), 10009 (unknown or refused type, missing "WFST" or
  // "MLP_XN") or 10015 (more than 128). Resources held before a failure stay
  // held until stop().
  int start(const OxaResSet* set, int count);
  // Gives back every use count and empties the list.
  int stop();

  int count() const { return count_; }
  GeneralResourceLink* res(int i) const { return held_[i]; }
  // The first held resource whose type name is exactly `type`, or null.
  GeneralResourceLink* find(const char* type) const;
  int count_of(const char* type) const;

 private:
  OxaResParser(const OxaResParser&) = delete;
  OxaResParser& operator=(const OxaResParser&) = delete;
  GeneralResourceLink* held_[kMaxRes];
  int count_;
  IRes_mgr* mgr_;
};

}  // namespace VELM_OXA
