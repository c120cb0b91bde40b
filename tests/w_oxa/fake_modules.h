// Fakes of the modules around the engine (features, decoder, voice activity,
// rescoring, post-processing, alignment, resource manager) for the engine's
// and the result assembler's tests (the session's tests add the assembler's
// stand-in of fake_oxa_flush.cc). Each follows its module's function interface,
// returns a scripted code and records the calls it receives, in order.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "res/general_resource_link.h"
#include "res/i_res_mgr.h"

namespace fake {

// One read the fake voice activity instance answers.
struct VadRead {
  int bytes;
  int status;
  int segFrame;
  int segFrameNoMargin;
};

struct World {
  std::mutex mu;
  std::vector<std::string> calls;       // "wOxaFeaInitialize", "wVadWrite 320", ...
  std::map<std::string, int> codes;     // scripted result per call name
  int decoderKind = 0;                  // wDecGetDecoderType
  std::vector<std::string> decEntries;  // types given to the last wDecStart
  std::vector<std::string> rescoreEntries;
  int fsaMgrCounts[2] = {0, 0};
  // Voice activity: with echo on, written audio comes back as speech blocks
  // (status 1 then 2), and after a flush the rest, then status 4.
  bool vadEcho = true;
  std::deque<VadRead> vadScript;  // used when echo is off
  std::string vadPending;
  bool vadFlushed = false;
  bool vadStarted = false;
  bool vadSpeech = false;
  bool vadFinished = false;
  // Result assembler stand-in: every byte fed, the flushes, and partial texts stored
  // per feed when `pgsPerFeed` is on.
  std::string fed;
  std::vector<std::string> flushes;  // "flush(0)" / "flush(1)"
  bool pgsPerFeed = false;
  bool recordFeed = true;           // off: fed bytes are not kept (benchmarks)
  std::atomic<int> feedDelayUs{0};  // changed while the worker runs
  // Called with the name of every call recorded or asked for its code, on
  // the calling thread, outside the lock; set through on_call().
  std::function<void(const std::string&)> onCall;
  std::string puncJson = "{\"punc\":\"x\"}";
  // Features: parameter texts wOxaFeaGetParameter answers (others "fea"),
  // and the score and intent vectors the reads hand out, in order; a read's
  // vectors stay valid until the next read of the same kind.
  std::map<std::string, std::string> feaParams;
  std::deque<std::vector<short>> scoreFrames;
  std::deque<std::vector<int>> intentFrames;
  std::vector<std::vector<short>> scoreRead;
  std::vector<std::vector<int>> intentRead;
  // A code the next score (intent) read returns instead of frames, once.
  int scoreReadCode = 0;
  int intentReadCode = 0;
  // The lead-in frames wOxaFeaLeadInFrames answers.
  int leadInFrames = 0;
  int levelSpread = -1;
  // With `feaInputOn`, what each feature instance is given, in order:
  // "audio <bytes>" per block, "flush", "reset".
  bool feaInputOn = false;
  std::map<const void*, std::vector<std::string>> feaInput;
  // Result assembler neighbours: what ppProcess hands back at the end of a
  // stream, the rescoring hypotheses (wRecResult*) and their count, the
  // alignment result (const FARslt*), the voice activity finish status.
  std::string ppTail;
  void* rescoreHyps = nullptr;
  int rescoreCount = 0;
  const void* faResult = nullptr;
  std::string vadFinish = "vad";
  // Resource manager contents.
  std::vector<VELM_OXA::GeneralResourceLink*> resources;
  bool createResMgr = true;
};

World& world();
// Clears the call log, the scripts and the codes (not the resources).
void reset();
void record(const std::string& call);
// Bytes fed to the result assembler stand-in so far, read under the lock.
size_t world_fed_size();
// Sets (or clears, with an empty function) the hook of every call.
void on_call(std::function<void(const std::string&)> hook);
int code(const std::string& name);
std::vector<std::string> calls();
// Calls whose text starts with `prefix`, in order.
std::vector<std::string> calls_with(const std::string& prefix);
int count_calls(const std::string& prefix);
// Fake resource managers made and not yet destroyed.
int live_res_mgrs();

// A loaded resource of the fake resource manager. Sub-resources are made
// with their own link and listed. Returns the link (owned by the world).
VELM_OXA::GeneralResourceLink* add_resource(int id, const char* type, void* inner);
VELM_OXA::GeneralResourceLink* add_sub(VELM_OXA::GeneralResourceLink* parent, const char* type,
                                       void* inner);
void clear_resources();
// A loaded network with its three required sub-resources (id, "WFST").
VELM_OXA::GeneralResourceLink* add_network(int id, bool withWordsMain = false);

}  // namespace fake

#include "res/gnrl_res_base.h"

namespace fake {

// Inner object of a grammar resource with a language type (6: dialect).
class Grammar : public gnrlResBase {
 public:
  explicit Grammar(int lang) : lang_(lang) {}
  int set_ResParam(const char*, const char*) override { return 0; }
  int get_ResParam(const char*, char*, int) override { return 0; }
  int updateRes(const void*, int) override { return 0; }
  int saveRes(char*, int, int&) override { return 0; }
  void* getInnerRes() const override { return const_cast<int*>(&lang_); }
  int getResLanguageType() override { return lang_; }

 private:
  int lang_;
};

VELM_OXA::GeneralResourceLink* add_grammar(int id, const char* type, int lang);

}  // namespace fake
