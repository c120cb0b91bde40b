// Placeholder of the decoder module (not built yet): a stateless factory that
// hands out one stateless decoder whose calls answer 12006.
#include <cstring>

#include "dec/w_dec_api.h"
#include "fsa/dec_fsa_mgr.h"
#include "log/logging.h"

namespace {

const int kDecNotSupported = 12006;

// Logs the called function's name and returns the code, so that a method can answer in one
// statement.
int not_built(const char* fn) {
  LOG(ERROR) << fn << " | the decoder module is not built yet Error: ret = " << kDecNotSupported;
  return kDecNotSupported;
}

// Methods whose result is not an error code answer with a neutral value and log nothing: -1 for an
// id or slot, null for the tree, 0 for the frame count and the type.
class PendingDecInst : public DecInst {
 public:
  int wDecSetParameter(const char*, const char*) override { return not_built("wDecSetParameter"); }
  int wDecGetParameter(const char*, char*, int) override { return not_built("wDecGetParameter"); }
  int wDecStart(tagDecResSet*, int, OXA_LANGUAGE_TYPE, CFG_OXA_DEC*) override {
    return not_built("wDecStart");
  }
  int wDecStop() override { return not_built("wDecStop"); }
  int wDecReset() override { return not_built("wDecReset"); }
  int wDecProcessFrame(const short*, bool) override { return not_built("wDecProcessFrame"); }
  int wDecGetResult(DecResult&, bool) override { return not_built("wDecGetResult"); }
  int wDecGenerateLattice(void** lattice, int&) override {
    // Cleared before the error is returned, so the caller is not left with an old pointer.
    if (lattice != nullptr) *lattice = nullptr;
    return not_built("wDecGenerateLattice");
  }
  int wDecGetFinalnodeId() override { return -1; }
  int wDecGetWordStr(int, std::string&) override { return not_built("wDecGetWordStr"); }
  int wDecGetFSASlotId(const char*) override { return -1; }
  int wDecUpdateDecRes(tagDecResSet*, int) override { return not_built("wDecUpdateDecRes"); }
  HotTree* wDecGetHotTree() override { return nullptr; }
  int wDecGetDecFrame() const override { return 0; }
  int wDecPrintLattice(void*, const char*) override { return not_built("wDecPrintLattice"); }
  int wDecGetDecoderType() const override { return 0; }
};

class PendingDecInterface : public DecInterface {
 public:
  int wDecCreate(DecInst** out) override {
    // Made on the first call and shared by every caller, which is possible because it has no
    // state. Callers must not delete it; they give it back through wDecDestroy, which only clears
    // their pointer.
    static PendingDecInst inst;
    if (out == nullptr) return not_built("wDecCreate");
    *out = &inst;
    return 0;
  }
  int wDecDestroy(DecInst** inst) override {
    if (inst != nullptr) *inst = nullptr;
    return 0;
  }
  int wDecGetDecoderType() const override { return 0; }
};

PendingDecInterface g_pendingFactory;

}  // namespace

// Succeeds, as wDecCreate does for a valid pointer, so setup gets through and the error first
// shows in the decoder's own calls, such as wDecStart. A null out is accepted and also returns 0.
extern "C" int wOxaDecInitialize(DecInterface** out, const char*) {
  if (out != nullptr) *out = &g_pendingFactory;
  return 0;
}
extern "C" int wOxaDecUninitialize(DecInterface*) { return 0; }
extern "C" int wOxaDecSetParameter(const char*, const char*) {
  return not_built("wOxaDecSetParameter");
}
extern "C" int wOxaDecGetParameter(const char*, char*, int) {
  return not_built("wOxaDecGetParameter");
}

DecFsaNetMgr::DecFsaNetMgr()
    : pNets(), nNetCount(0), rootNode(), nNetNodeCount(), nNetStart(), nCurNet(0) {}
DecFsaNetMgr::~DecFsaNetMgr() {}

// Returns 12014 for a null list and 12015 for a count outside 1 to kMaxNets; in both cases the
// nets and the count stay as they were.
int DecFsaNetMgr::set_FsaMgr_res(tagDecResSet* entries, int n) {
  if (entries == nullptr) return 12014;
  if (n < 1 || n > kMaxNets) {
    LOG(ERROR) << "FsaResCount too much, nFsaResCount = " << n;
    return 12015;
  }
  // Stores the pointers without copying the resources, which must therefore outlive their use
  // here. Slots from n on keep what an earlier call put there, so only the first nNetCount are
  // valid.
  for (int i = 0; i < n; ++i) pNets[i] = static_cast<FsaRes*>(entries[i].pRes);
  // kMaxNets must stay within 255, or this cast would cut the count.
  nNetCount = static_cast<uint8_t>(n);
  return 0;
}
