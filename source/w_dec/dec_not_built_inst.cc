/*
 * Answers the calls of a decoder that cannot decode: the overrides here ignore their inputs, pass
 * their own name to one logging helper and return its code, or -1 where the result is an id. No
 * call depends on an earlier one.
 */
#include "dec_not_built_inst.h"

#include "log/logging.h"

namespace VELM_OXA {

namespace {

const int kDecNotSupported = 12006;

int not_built(const char* fn) {
  LOG(ERROR) << fn
             << " | the composite decoders are not built yet Error: ret = " << kDecNotSupported;
  return kDecNotSupported;
}

}  // namespace

int DecNotBuiltInst::wDecSetParameter(const char*, const char*) {
  return not_built("wDecSetParameter");
}
int DecNotBuiltInst::wDecGetParameter(const char*, char*, int) {
  return not_built("wDecGetParameter");
}
int DecNotBuiltInst::wDecReset() { return not_built("wDecReset"); }
int DecNotBuiltInst::wDecStart(tagDecResSet*, int, OXA_LANGUAGE_TYPE, CFG_OXA_DEC*) {
  return not_built("wDecStart");
}
int DecNotBuiltInst::wDecStop() { return not_built("wDecStop"); }
int DecNotBuiltInst::wDecProcessFrame(const short*, bool) { return not_built("wDecProcessFrame"); }
int DecNotBuiltInst::wDecGetResult(DecResult&, bool) { return not_built("wDecGetResult"); }
// Nulls the caller's pointer first, so that a stale value cannot be taken for a lattice after the
// failure; the kind is left unwritten.
int DecNotBuiltInst::wDecGenerateLattice(void** lattice, int&) {
  if (lattice != nullptr) *lattice = nullptr;
  return not_built("wDecGenerateLattice");
}
// Drops the helper's 12006, which a caller could read as a node id.
int DecNotBuiltInst::wDecGetFinalnodeId() {
  not_built("wDecGetFinalnodeId");
  return -1;
}
int DecNotBuiltInst::wDecGetWordStr(int, std::string&) { return not_built("wDecGetWordStr"); }
int DecNotBuiltInst::wDecGetFSASlotId(const char*) {
  not_built("wDecGetFSASlotId");
  return -1;
}
int DecNotBuiltInst::wDecUpdateDecRes(tagDecResSet*, int) { return not_built("wDecUpdateDecRes"); }
int DecNotBuiltInst::wDecPrintLattice(void*, const char*) { return not_built("wDecPrintLattice"); }

}  // namespace VELM_OXA
