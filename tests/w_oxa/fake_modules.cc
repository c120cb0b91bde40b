/*
 * Defines the entry points of the modules the engine calls, from resource manager and decoder to
 * voice activity and forced alignment, so that a test decides what they answer. A typical entry
 * point goes through rec, which logs the call under a text name and then returns the code scripted
 * for that same name, or 0. Log, scripts and audio state sit in one World that all instances
 * share. A test starts with reset and clear_resources, fills in codes, frames or resources, runs
 * the engine and reads the log back with calls or count_calls.
 */
#include "fake_modules.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "dec/w_dec_api.h"
#include "fa/w_fa_api.h"
#include "fea/w_oxa_fea.h"
#include "fsa/dec_fsa_mgr.h"
#include "postproc/w_postproc_api.h"
#include "rescore/w_rescore_api.h"
#include "vad/w_vad.h"

namespace fake {

// Allocated once and never deleted, so the World is still usable by calls made while other static
// objects are being destroyed at exit.
World& world() {
  static World* w = new World();
  return *w;
}

namespace {
// Sub-links are listed apart from world().resources because Res_query and Res_delete search only
// that list. This one exists so that clear_resources can free them.
std::vector<VELM_OXA::GeneralResourceLink*>& sub_links() {
  static auto* v = new std::vector<VELM_OXA::GeneralResourceLink*>();
  return *v;
}
std::vector<Grammar*>& grammars() {
  static auto* v = new std::vector<Grammar*>();
  return *v;
}
}  // namespace

// Puts back the defaults: no scripted codes, voice activity echoing its input, a resource manager
// that can be created and no hook. Resources, grammars and the count of live resource managers are
// left alone; the first two need clear_resources.
void reset() {
  World& w = world();
  std::lock_guard<std::mutex> hold(w.mu);
  w.calls.clear();
  w.codes.clear();
  w.decoderKind = 0;
  w.decEntries.clear();
  w.rescoreEntries.clear();
  w.fsaMgrCounts[0] = w.fsaMgrCounts[1] = 0;
  w.vadEcho = true;
  w.vadScript.clear();
  w.vadPending.clear();
  w.vadFlushed = w.vadStarted = w.vadSpeech = w.vadFinished = false;
  w.fed.clear();
  w.flushes.clear();
  w.pgsPerFeed = false;
  w.recordFeed = true;
  w.feedDelayUs = 0;
  w.onCall = nullptr;
  w.createResMgr = true;
  w.feaParams.clear();
  w.scoreFrames.clear();
  w.intentFrames.clear();
  w.scoreRead.clear();
  w.intentRead.clear();
  w.scoreReadCode = 0;
  w.intentReadCode = 0;
  w.leadInFrames = 0;
  w.levelSpread = -1;
  w.feaInputOn = false;
  w.feaInput.clear();
  w.ppTail.clear();
  w.rescoreHyps = nullptr;
  w.rescoreCount = 0;
  w.faResult = nullptr;
  w.vadFinish = "vad";
}

namespace {
// Copies the hook under the lock and runs it after letting go. The mutex is not recursive, so a
// hook that itself calls calls() or on_call would otherwise lock it a second time on the same
// thread.
void call_hook(const std::string& name) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard<std::mutex> hold(world().mu);
    hook = world().onCall;
  }
  if (hook) hook(name);
}
}  // namespace

size_t world_fed_size() {
  std::lock_guard<std::mutex> hold(world().mu);
  return world().fed.size();
}

void on_call(std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> hold(world().mu);
  world().onCall = std::move(hook);
}

void record(const std::string& call) {
  {
    std::lock_guard<std::mutex> hold(world().mu);
    // Like the module calls they stand for, the fakes never throw for want
    // of memory: a call that cannot be listed goes unlisted.
    try {
      world().calls.push_back(call);
    } catch (const std::bad_alloc&) {
    }
  }
  // By now the call is in the log and the lock is free, so a hook that looks at calls() finds the
  // call it is being told about.
  call_hook(call);
}

// The name must match in full, arguments included, and a name that was not scripted answers 0. The
// hook runs before the lookup, so it can still set the code for the very call in progress.
int code(const std::string& name) {
  call_hook(name);
  std::lock_guard<std::mutex> hold(world().mu);
  auto it = world().codes.find(name);
  return it == world().codes.end() ? 0 : it->second;
}

std::vector<std::string> calls() {
  std::lock_guard<std::mutex> hold(world().mu);
  return world().calls;
}

// Matches on the start of the text only: "Res_add" also finds the "Res_addM" entries, while
// "Res_add " with its trailing space does not.
std::vector<std::string> calls_with(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& c : calls())
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  return out;
}

int count_calls(const std::string& prefix) { return static_cast<int>(calls_with(prefix).size()); }

// Both steps run the hook, so a hook sees a call made through here twice: once after it is logged
// and once before its code is looked up. A hook that counts or acts once must allow for that.
static int rec(const std::string& name) {
  record(name);
  return code(name);
}

// A call named by a literal: one whose name cannot be made for want of memory
// goes unlisted and answers 0.
static int rec(const char* name) {
  std::string call;
  try {
    call = name;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // The argument is a std::string, so this picks the other overload and does not recurse. Plain
  // literals come to this overload, names joined from parts go straight to that one.
  return rec(call);
}

// The list owns the link from here on, until Res_delete or clear_resources deletes it. What inner
// points to is not freed with it by this code and must outlive its use.
VELM_OXA::GeneralResourceLink* add_resource(int id, const char* type, void* inner) {
  auto* l = new VELM_OXA::GeneralResourceLink(VELM_OXA::make_res_set(id, type), "fake");
  l->pInnerRes = inner;
  world().resources.push_back(l);
  return l;
}

VELM_OXA::GeneralResourceLink* add_sub(VELM_OXA::GeneralResourceLink* parent, const char* type,
                                       void* inner) {
  // Sub-links all get the id -1000 and differ by type alone. Deleting the parent through
  // Res_delete does not take them off sub_links(), so they are deleted in clear_resources.
  auto* l = new VELM_OXA::GeneralResourceLink(VELM_OXA::make_res_set(-1000, type), "fake");
  l->pInnerRes = inner;
  parent->add_sub_res(l);
  sub_links().push_back(l);
  return l;
}

VELM_OXA::GeneralResourceLink* add_network(int id, bool withWordsMain) {
  // Only the addresses matter: they give the links distinct inner pointers that are not null.
  // Networks made by separate calls share them, so an inner pointer does not tell two networks
  // apart.
  static int objects[8];
  auto* n = add_resource(id, "WFST", &objects[0]);
  add_sub(n, "TRIPHO2STATEID", &objects[1]);
  add_sub(n, "WORDSYMS", &objects[2]);
  if (withWordsMain) add_sub(n, "WORDSYMS_MAIN", &objects[3]);
  add_sub(n, "TRIPHONESYMS", &objects[4]);
  return n;
}

VELM_OXA::GeneralResourceLink* add_grammar(int id, const char* type, int lang) {
  Grammar* g = new Grammar(lang);
  grammars().push_back(g);
  // The cast comes before the pointer turns into void*, because a base class part may lie at
  // another address than the whole object. Code that takes the inner pointer back as gnrlResBase*
  // needs exactly this address.
  return add_resource(id, type, static_cast<gnrlResBase*>(g));
}

// Links go first and grammars last, since a grammar's link still holds a pointer to it. Emptying
// each list after deleting makes a second call harmless, and the fixture does call this at both
// ends of a test.
void clear_resources() {
  for (auto* l : world().resources) delete l;
  world().resources.clear();
  for (auto* l : sub_links()) delete l;
  sub_links().clear();
  for (auto* g : grammars()) delete g;
  grammars().clear();
}

// ------------------------------------------------------------ resource manager

std::atomic<int>& res_mgrs() {
  static std::atomic<int> n{0};
  return n;
}

// Goes up in the constructor and down in the destructor of FakeResMgr, and reset does not touch
// it. A value above zero after shutdown means a manager was not destroyed.
int live_res_mgrs() { return res_mgrs(); }

// Logs the calls that add or change resources without storing anything; lookups and deletion work
// on world().resources, which the test fills through add_resource. A successful Res_add therefore
// does not make the key findable by Res_query.
class FakeResMgr : public VELM_OXA::IRes_mgr {
 public:
  FakeResMgr() { ++res_mgrs(); }
  ~FakeResMgr() override { --res_mgrs(); }
  int Res_add(RES_SET const& key, const char* path, uint64_t, uint64_t size, RES_SET const*,
              int nDeps) override {
    // Type WFST, id 3, no skip and one dependency give "Res_add WFST 3 skip=0 deps=1". To make
    // this call fail, the code has to be scripted under that whole text.
    return rec("Res_add " + std::string(key.szResType_) + " " + std::to_string(key.nResID) +
               " skip=" + std::to_string(key.nSkip) + " deps=" + std::to_string(nDeps));
  }
  int Res_addM(RES_SET const& key, const char*, uint64_t, RES_SET const*, int nDeps, int, char*,
               SV_DIALECT dialect) override {
    return rec("Res_addM " + std::string(key.szResType_) + " " + std::to_string(key.nResID) +
               " dialect=" + std::to_string(dialect));
  }
  int Res_setParam(const char* name, const char*) override {
    return rec(std::string("Res_setParam ") + name);
  }
  int Res_getParam(const char* name, char* buf, int len) override {
    if (len > 2) std::strcpy(buf, "r");
    return rec(std::string("Res_getParam ") + name);
  }
  int Res_setResParam(RES_SET const&, const char* name, const char*) override {
    return rec(std::string("Res_setResParam ") + name);
  }
  int Res_getResParam(RES_SET const&, const char* name, char*, int) const override {
    return rec(std::string("Res_getResParam ") + name);
  }
  int Res_updateRes(RES_SET const&, const void*, int length) override {
    return rec("Res_updateRes " + std::to_string(length));
  }
  int Res_saveRes(RES_SET const&, char*, int, int&) override { return rec("Res_saveRes"); }
  int Res_replace(RES_SET const&, const char*, int length) override {
    return rec("Res_replace " + std::to_string(length));
  }
  VELM_OXA::Res* Res_query(RES_SET const& key) const override { return find(key); }
  // Answers from the list and not from the scripted codes: 15011 while references are held, 15009
  // when no link has the key, otherwise 0 with the link deleted. Only the first link that matches
  // is considered.
  int Res_delete(RES_SET const& key) override {
    record("Res_delete " + std::string(key.szResType_));
    auto& v = world().resources;
    for (size_t i = 0; i < v.size(); ++i) {
      if (VELM_OXA::res_set_equal(v[i]->get_res_set(), key)) {
        if (v[i]->getRefCount() > 0) return 15011;
        delete v[i];
        v.erase(v.begin() + static_cast<long>(i));
        return 0;
      }
    }
    return 15009;
  }
  VELM_OXA::Res* Res_query_inter(const char*) const override { return nullptr; }
  // Unlike Res_query this takes a reference on the link it finds, and Res_delete refuses the link
  // with 15011 until the count is back at zero. A missing key gives null and counts nothing.
  VELM_OXA::Res* Res_query_ref(RES_SET const& key) override {
    VELM_OXA::Res* r = find(key);
    if (r != nullptr) r->incRefCount();
    return r;
  }

 private:
  static VELM_OXA::Res* find(RES_SET const& key) {
    for (auto* l : world().resources)
      if (VELM_OXA::res_set_equal(l->get_res_set(), key)) return l;
    return nullptr;
  }
};

// ------------------------------------------------------------ decoder

class FakeDecInst : public DecInst {
 public:
  // The kind is copied when the decoder is made. Changing world().decoderKind later alters what
  // the factory reports and what new decoders get, but not this one.
  explicit FakeDecInst(int kind) : kind_(kind) {}
  int wDecSetParameter(const char* name, const char* value) override {
    return rec(std::string("wDecSetParameter ") + name + "=" + value);
  }
  int wDecGetParameter(const char* name, char* buf, int len) override {
    if (len > 1) std::strcpy(buf, "d");
    return rec(std::string("wDecGetParameter ") + name);
  }
  int wDecStart(tagDecResSet* entries, int n, OXA_LANGUAGE_TYPE, CFG_OXA_DEC* cfg) override {
    std::vector<std::string> types;
    for (int i = 0; i < n; ++i) {
      types.push_back(entries[i].szResType);
      if (std::strcmp(entries[i].szResType, "FSA_NET") == 0 ||
          std::strcmp(entries[i].szResType, "FSA_DIALECT_NET") == 0) {
        int k = std::strcmp(entries[i].szResType, "FSA_NET") == 0 ? 0 : 1;
        // An entry of these two types carries a grammar manager and not a single network, so its
        // count is kept: index 0 for FSA_NET, 1 for FSA_DIALECT_NET. A start without such an entry
        // leaves the earlier count standing until reset.
        world().fsaMgrCounts[k] = static_cast<DecFsaNetMgr*>(entries[i].pRes)->count();
      }
    }
    {
      std::lock_guard<std::mutex> hold(world().mu);
      world().decEntries = types;
    }
    // A configuration changes the logged name, so a failure scripted as "wDecStart" does not reach
    // a start that passes one; that needs "wDecStart cfg".
    return rec(cfg == nullptr ? "wDecStart" : "wDecStart cfg");
  }
  int wDecStop() override { return rec("wDecStop"); }
  int wDecReset() override { return rec("wDecReset"); }
  int wDecProcessFrame(const short*, bool last) override {
    return rec(last ? "wDecProcessFrame last" : "wDecProcessFrame");
  }
  int wDecGetResult(DecResult&, bool) override { return rec("wDecGetResult"); }
  int wDecGenerateLattice(void** lattice, int&) override {
    *lattice = nullptr;
    return rec("wDecGenerateLattice");
  }
  int wDecGetFinalnodeId() override { return 0; }
  int wDecGetWordStr(int, std::string& word) override {
    word = "-";
    return rec("wDecGetWordStr");
  }
  int wDecGetFSASlotId(const char*) override { return -1; }
  int wDecUpdateDecRes(tagDecResSet*, int) override { return rec("wDecUpdateDecRes"); }
  // Gives a pointer that is not null and differs between live decoders. There is no HotTree behind
  // it, so it may be compared or passed on but not read through.
  HotTree* wDecGetHotTree() override { return reinterpret_cast<HotTree*>(this); }
  int wDecGetDecFrame() const override { return 0; }
  int wDecPrintLattice(void*, const char*) override { return rec("wDecPrintLattice"); }
  int wDecGetDecoderType() const override { return kind_; }

 private:
  int kind_;  // the factory's kind when this decoder was made
};

class FakeDecInterface : public DecInterface {
 public:
  int wDecCreate(DecInst** out) override {
    int r = rec("wDecCreate");
    // The decoder is made only on success. With a scripted failure *out keeps whatever the caller
    // had in it.
    if (r == 0) *out = new FakeDecInst(world().decoderKind);
    return r;
  }
  int wDecDestroy(DecInst** inst) override {
    record("wDecDestroy");
    delete *inst;
    *inst = nullptr;
    return 0;
  }
  int wDecGetDecoderType() const override { return world().decoderKind; }
};

// Hands out the next scripted vectors, at most `max`.
template <typename T>
int read_frames(std::deque<std::vector<T>>& script, std::vector<std::vector<T>>& read, T** frames,
                int max) {
  // The pointers handed out lead into `read`, so this call ends the life of the frames from the
  // one before. With five frames scripted and max 3, successive calls return 3, 2 and then 0.
  read.clear();
  while (static_cast<int>(read.size()) < max && !script.empty()) {
    read.push_back(std::move(script.front()));
    script.pop_front();
  }
  for (size_t i = 0; i < read.size(); ++i) frames[i] = read[i].data();
  return static_cast<int>(read.size());
}

}  // namespace fake

using fake::code;
using fake::rec;
using fake::record;

extern "C" {

// As the real one, answers null when memory runs out.
VELM_OXA::IRes_mgr* createOxaResMgr(const char*) {
  try {
    fake::record("createOxaResMgr");
    return fake::world().createResMgr ? new fake::FakeResMgr() : nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void destroyOxaResMgr(VELM_OXA::IRes_mgr* m) {
  fake::record("destroyOxaResMgr");
  delete m;
}

int wOxaDecInitialize(DecInterface** out, const char*) {
  int r = rec("wOxaDecInitialize");
  *out = new fake::FakeDecInterface();
  return r;
}
int wOxaDecUninitialize(DecInterface* mgr) {
  delete mgr;
  return rec("wOxaDecUninitialize");
}
int wOxaDecSetParameter(const char* name, const char*) {
  return rec(std::string("wOxaDecSetParameter ") + name);
}
int wOxaDecGetParameter(const char* name, char* buf, int len) {
  if (len > 3) std::strcpy(buf, "dec");
  return rec(std::string("wOxaDecGetParameter ") + name);
}

// Features.
int wOxaFeaInitialize(const char*) { return rec("wOxaFeaInitialize"); }
int wOxaFeaUninitialize() { return rec("wOxaFeaUninitialize"); }
int wOxaFeaCreateInst(void** out) {
  int r = rec("wOxaFeaCreateInst");
  // The instance is just a heap integer, which gives each one an address of its own; feaInput uses
  // that address as its key. The other modules do the same, and each destroy call must cast back
  // to int* before deleting.
  if (r == 0) *out = new int(1);
  return r;
}
int wOxaFeaDestroyInst(void* inst) {
  delete static_cast<int*>(inst);
  return rec("wOxaFeaDestroyInst");
}
int wOxaFeaStart(void* inst, const tagOXA_FEA_SET* set, int n) {
  // A null instance is turned away before anything is logged, so the refused call does not show up
  // in calls().
  if (inst == nullptr) return 11012;
  return rec(std::string("wOxaFeaStart ") + set->szResType + " " + std::to_string(set->nResID) +
             " n=" + std::to_string(n));
}
int wOxaFeaStop(void*) { return rec("wOxaFeaStop"); }
// Notes what a feature instance is given, when the world asks for it.
static void fea_input(const void* inst, const std::string& what) {
  fake::World& w = fake::world();
  std::lock_guard<std::mutex> hold(w.mu);
  if (w.feaInputOn) w.feaInput[inst].push_back(what);
}
int wOxaFeaFlush(void* inst) {
  fea_input(inst, "flush");
  return rec("wOxaFeaFlush");
}
int wOxaFeaReset(void* inst) {
  fea_input(inst, "reset");
  return rec("wOxaFeaReset");
}
// Not in the call log: the assembler asks at every utterance's first frame.
int wOxaFeaLeadInFrames(void*, int* frames) {
  *frames = fake::world().leadInFrames;
  return 0;
}
int wOxaFeaLevelSpread(void*, int* tenths) {
  *tenths = fake::world().levelSpread;
  return 0;
}
int wOxaFeaAudioWrite(void* inst, const char* pcm, int bytes) {
  // Tested here as well as inside fea_input so that the audio is not copied into a string when no
  // test wants it. A negative byte count becomes 0, as it would otherwise turn into a huge size.
  if (fake::world().feaInputOn)
    fea_input(inst, "audio " + std::string(pcm, static_cast<size_t>(bytes > 0 ? bytes : 0)));
  return 0;
}
int wOxaFeaFeatureRead(void*, short** frames, int max) {
  fake::World& w = fake::world();
  // The scripted code works once and takes no frames: with 7 set, the first read returns 7 and the
  // next one returns the frames still waiting. Otherwise the result is the number of frames, so 0
  // means none are left.
  if (const int c = w.scoreReadCode) {
    w.scoreReadCode = 0;
    return c;
  }
  return fake::read_frames(w.scoreFrames, w.scoreRead, frames, max);
}
int wOxaFeaFeatureReadIntent(void*, int** frames, int max) {
  fake::World& w = fake::world();
  if (const int c = w.intentReadCode) {
    w.intentReadCode = 0;
    return c;
  }
  return fake::read_frames(w.intentFrames, w.intentRead, frames, max);
}
int wOxaFeaSetParameter(void* inst, const char* name, const char* value) {
  if (inst == nullptr) return 11012;
  return rec(std::string("wOxaFeaSetParameter ") + name + "=" + value);
}
int wOxaFeaGetParameter(void* inst, const char* name, char* buf, unsigned long len) {
  if (inst == nullptr) return 11012;
  auto it = fake::world().feaParams.find(name);
  const std::string value = it != fake::world().feaParams.end() ? it->second : "fea";
  // Copies only if the terminating zero fits too, so the default "fea" needs four bytes. A shorter
  // buffer is left as it was, and the call still answers the scripted code.
  if (len > value.size()) std::strcpy(buf, value.c_str());
  return rec(std::string("wOxaFeaGetParameter ") + name);
}

// Voice activity.
int wVadInitialize(const char*) { return rec("wVadInitialize"); }
int wVadUninitialize() { return rec("wVadUninitialize"); }
int wVadResourceAdd(const Kestrum::RES_SET* key, const char*, int64_t, int64_t) {
  return rec(std::string("wVadResourceAdd ") + key->szResType_ + " " + std::to_string(key->nResID) +
             " mode=" + std::to_string(key->nResMode) + " " + key->szResName_);
}
int wVadResourceDelete(const Kestrum::RES_SET* key) {
  return rec("wVadResourceDelete " + std::to_string(key->nResID));
}
int wVadCreateInst(void** out) {
  int r = rec("wVadCreateInst");
  if (r == 0) *out = new int(2);
  return r;
}
int wVadDestroyInst(void* inst) {
  delete static_cast<int*>(inst);
  return rec("wVadDestroyInst");
}
// Clears what is left of the last utterance but keeps vadScript, so reads may be scripted before
// the start. The state belongs to the World and not to the instance, so sessions running at once
// share one audio buffer.
int wVadStart(void*, const Kestrum::RES_SET* key, int n) {
  fake::world().vadStarted = true;
  fake::world().vadPending.clear();
  fake::world().vadFlushed = fake::world().vadSpeech = fake::world().vadFinished = false;
  return rec(std::string("wVadStart ") + key->szResType_ + " n=" + std::to_string(n));
}
int wVadStop(void*) { return rec("wVadStop"); }
int wVadWrite(void*, const char* pcm, int bytes) {
  record("wVadWrite " + std::to_string(bytes));
  if (fake::world().vadEcho) fake::world().vadPending.append(pcm, static_cast<size_t>(bytes));
  // The log entry has the size but the code is looked up without it, so one scripted "wVadWrite"
  // fails writes of whatever length. The audio has already been buffered by then.
  return code("wVadWrite");
}
int wVadFlush(void*) {
  fake::world().vadFlushed = true;
  return rec("wVadFlush");
}
// Plays scripted reads, or echoes the written audio when vadEcho is on. Echo example: 1500 bytes
// written and a large buffer give 1000 bytes with status 1, then status 0, as the 500 left are
// under 640. After a flush come those 500 with status 2, then status 4 without audio, then status
// 0. Reads are not logged.
int wVadRead(void*, char* buf, int bufBytes, int* outBytes, Kestrum::VadReadStatus* st) {
  fake::World& w = fake::world();
  int r = code("wVadRead");
  if (r != 0) return r;
  *outBytes = 0;
  if (!w.vadEcho) {
    if (w.vadScript.empty()) {
      st->nStatus = 0;
      return 0;
    }
    fake::VadRead v = w.vadScript.front();
    w.vadScript.pop_front();
    // A block larger than the caller's buffer is cut to fit, and since its entry is already off
    // the script the rest is not delivered later.
    int n = std::min(v.bytes, bufBytes);
    std::memset(buf, 0x11, static_cast<size_t>(n));
    *outBytes = n;
    st->nStatus = v.status;
    st->nSegFrame = v.segFrame;
    st->nSegFrameNoMargin = v.segFrameNoMargin;
    return 0;
  }
  if (w.vadFinished) {
    st->nStatus = 0;
    return 0;
  }
  if (w.vadPending.empty()) {
    if (w.vadFlushed) {
      // Makes the closing status 4 appear once. Later reads answer 0, even if more audio is
      // written, until wVadStart clears the flag.
      w.vadFinished = true;
      st->nStatus = 4;
      st->nSegFrameNoMargin = -1;
      return 0;
    }
    st->nStatus = 0;
    return 0;
  }
  // Speech comes back in blocks of at most 1000 bytes once 640 are buffered.
  if (!w.vadFlushed && w.vadPending.size() < 640) {
    st->nStatus = 0;
    return 0;
  }
  int n = static_cast<int>(std::min<size_t>(w.vadPending.size(), std::min(bufBytes, 1000)));
  std::memcpy(buf, w.vadPending.data(), static_cast<size_t>(n));
  w.vadPending.erase(0, static_cast<size_t>(n));
  *outBytes = n;
  // Read before the flag is set below, so the first block of an utterance reports 1 and the
  // following ones 2.
  st->nStatus = w.vadSpeech ? 2 : 1;
  st->nSegFrame = 7;
  st->nSegFrameNoMargin = 9;
  w.vadSpeech = true;
  return 0;
}
int wVadSetParameter(void*, const char* name, const char* value) {
  return rec(std::string("wVadSetParameter ") + name + "=" + value);
}
int wVadGetParameter(void*, const char* name, char* buf, int len) {
  const std::string& v = fake::world().vadFinish;
  if (len > static_cast<int>(v.size())) std::strcpy(buf, v.c_str());
  return rec(std::string("wVadGetParameter ") + name);
}

// Rescoring.
int wRescoreInitialize(const char*) { return rec("wRescoreInitialize"); }
int wRescoreUninitialize() { return rec("wRescoreUninitialize"); }
int wRescoreCreateInst(void** out) {
  int r = rec("wRescoreCreateInst");
  if (r == 0) *out = new int(3);
  return r;
}
int wRescoreDestroyInst(void* inst) {
  delete static_cast<int*>(inst);
  return rec("wRescoreDestroyInst");
}
int wRescoreStart(void*, const RescoreResSet* set, int n) {
  std::vector<std::string> types;
  for (int i = 0; i < n; ++i) types.push_back(set[i].szResType);
  // Keeps just the type names, in the order given, so the test can check what was passed after the
  // caller's array is gone.
  fake::world().rescoreEntries = types;
  return rec("wRescoreStart");
}
int wRescoreStop(void*) { return rec("wRescoreStop"); }
int wRescoreSetParameter(void*, const char* name, const char* value) {
  return rec(std::string("wRescoreSetParameter ") + name + "=" + value);
}
int wRescoreGetParameter(void*, const char* name, char* buf, int len) {
  if (len > 2) std::strcpy(buf, "e");
  return rec(std::string("wRescoreGetParameter ") + name);
}
int wRescoreBuild(void*, void*) { return rec("wRescoreBuild"); }
int wRescoreGetResult(void*, wRecResult** out, int* count) {
  // The hypotheses belong to the test, which must keep them alive and set rescoreCount to match,
  // as nothing here ties the two together. Either output may be null.
  if (out != nullptr) *out = static_cast<wRecResult*>(fake::world().rescoreHyps);
  if (count != nullptr) *count = fake::world().rescoreCount;
  return rec("wRescoreGetResult");
}
int wRescoreReset(void*) { return rec("wRescoreReset"); }

// Post-processing.
int ppInitialize(void*, const char*) { return rec("ppInitialize"); }
int ppUninitialize() { return rec("ppUninitialize"); }
int ppResourceAdd(const char* type, const char* addr, int lang, int skip) {
  return rec(std::string("ppResourceAdd ") + type + " " + addr + " lang=" + std::to_string(lang) +
             " skip=" + std::to_string(skip));
}
int ppResourceDel(const char* type) { return rec(std::string("ppResourceDel ") + type); }
int ppSetParameter(void* h, const char* key, const char* value) {
  // "(s)" marks a call with a handle. Counting "ppSetParameter" finds both forms, "ppSetParameter
  // " with the space only those made without one.
  return rec(std::string(h ? "ppSetParameter(s) " : "ppSetParameter ") + key + "=" + value);
}
int ppGetParameter(void* h, const char* key, const char** value) {
  static std::string text;
  // The codes table doubles as a source of values: an entry "ppValue x" of 3 makes parameter x
  // read as "3". The return code is looked up separately, under the logged name. The text is
  // static and is overwritten by the next call.
  auto it = fake::world().codes.find(std::string("ppValue ") + key);
  text = it != fake::world().codes.end() ? std::to_string(it->second) : "pp-value";
  *value = text.c_str();
  return rec(std::string(h ? "ppGetParameter(s) " : "ppGetParameter ") + key);
}
int ppCreate(void** out) {
  int r = rec("ppCreate");
  if (r == 0) *out = new int(4);
  return r;
}
int ppDestroy(void* h) {
  delete static_cast<int*>(h);
  return rec("ppDestroy");
}
int ppStart(void*) { return rec("ppStart"); }
int ppStop(void*) { return rec("ppStop"); }
int ppResetParameter(void*) { return rec("ppResetParameter"); }
int ppProcess(void*, const char* text, bool last, const char** result, bool) {
  static std::string out;
  // Returns the text unchanged, or empty for null. On the last call the text is dropped and ppTail
  // is returned in its place. The result stays valid only until the next call, from whichever
  // instance.
  out = text != nullptr ? text : "";
  if (last) out = fake::world().ppTail;
  if (result != nullptr) *result = out.c_str();
  return rec(std::string("ppProcess") + (last ? " last" : ""));
}

// Forced alignment.
int wFAInitialize() { return rec("wFAInitialize"); }
int wFAUninitialize() { return rec("wFAUninitialize"); }
int wFACreateInst(void** out) {
  int r = rec("wFACreateInst");
  if (r == 0) *out = new int(5);
  return r;
}
int wFADestroyInst(void* inst) {
  delete static_cast<int*>(inst);
  return rec("wFADestroyInst");
}
int wFAStart(void*, const tagFAResSet*, int n) { return rec("wFAStart " + std::to_string(n)); }
int wFAStop(void*) { return rec("wFAStop"); }
int wFASetParameter(void*, const char*, const char*) { return rec("wFASetParameter"); }
int wFAGetParameter(void*, const char*, char*, int) { return rec("wFAGetParameter"); }
int wFAReset(void*) { return rec("wFAReset"); }
int wFAProcess(void*, const int32_t*, int16_t n, const FAFea*) {
  return rec("wFAProcess " + std::to_string(n));
}
int wFAGetResult(void*, const FARslt** out) {
  // Used when no result is scripted, so the caller gets a pointer to a value-initialized result
  // and not null. Being static, it outlives the call.
  static const FARslt empty = FARslt();
  const void* scripted = fake::world().faResult;
  if (out != nullptr) *out = scripted != nullptr ? static_cast<const FARslt*>(scripted) : &empty;
  return rec("wFAGetResult");
}
}

// ------------------------------------------------------------ grammar manager

// Keeps the count only: the fake grammars are no compiled networks.
DecFsaNetMgr::DecFsaNetMgr()
    : pNets(), nNetCount(0), rootNode(), nNetNodeCount(), nNetStart(), nCurNet(0) {
  // Logged so that tests can count managers made and destroyed. The destructor's entry begins with
  // "~", so a count of "DecFsaNetMgr" does not include it.
  fake::record("DecFsaNetMgr");
}
DecFsaNetMgr::~DecFsaNetMgr() { fake::record("~DecFsaNetMgr"); }
// Takes between 1 and kMaxNets entries; null answers 12014 and a count outside that range 12015.
// Both checks come before any change, so a refused call keeps the earlier networks. Pointers are
// stored without taking ownership, and no scripted code is consulted.
int DecFsaNetMgr::set_FsaMgr_res(tagDecResSet* entries, int n) {
  if (entries == nullptr) return 12014;
  if (n < 1 || n > kMaxNets) return 12015;
  for (int i = 0; i < n; ++i) pNets[i] = static_cast<FsaRes*>(entries[i].pRes);
  nNetCount = static_cast<uint8_t>(n);
  return 0;
}
