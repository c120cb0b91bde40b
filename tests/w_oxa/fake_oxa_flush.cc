// The session tests' stand-in for the result assembler (OxaFlushImp): it
// records what it is fed and flushed, stores scripted partial texts per feed
// and one final text per format at each full flush, and answers the codes
// scripted in fake::world().
#include <unistd.h>

#include <cstring>

#include "fake_modules.h"
#include "oxa_flush_imp.h"
#include "oxa_module_api.h"

namespace VELM_OXA {

// Keeps the module handles it is given and starts with clean utterance counters. Fed audio is
// logged and counted in wOxaWriteNoVad, which can leave a partial text in buffer 2, while a full
// flush leaves one final text in each of buffers 0, 1, 3 and 4. Those buffers are written under
// rsltMutex; the shared log of bytes and flushes has the fake world's own lock.
OxaFlushImp::OxaFlushImp(void* vad, void* fea, DecInst* dec, void* rescore, void* fa, void* pp,
                         CFG_OXA* config, OxaResParser* resolver)
    : szOutputKey(),
      feaInst(fea),
      vadInst_(vad),
      decInst_(dec),
      rescoreInst_(rescore),
      faInst_(fa),
      ppInst_(pp),
      cfg_(config),
      resolver_(resolver),
      language_(0) {
  reset_utterance();
}

OxaFlushImp::~OxaFlushImp() {}

void OxaFlushImp::reset_utterance() {
  nLastPgsLen = 0;
  nBytes = 0;
  bLastBlock = false;
  bStopping = false;
  nBeginFrame = -1;
  nStartFrame = -1;
  nEndFrame = -1;
  bEndSeen = false;
}

// Swaps in the configuration and language only; the utterance counters keep their values until
// reset_utterance runs.
int OxaFlushImp::start(CFG_OXA* config, OXA_LANGUAGE_TYPE language) {
  cfg_ = config;
  language_ = language;
  fake::record("OxaFlushImp::start");
  return fake::code("OxaFlushImp::start");
}

int OxaFlushImp::stop() {
  fake::record("OxaFlushImp::stop");
  fast_mutex_autolock hold(&rsltMutex);
  // With seq back at -1, the next successful full flush numbers its texts from 0, giving "R0" in
  // buffer 1.
  for (OxaResultBuffer& b : buffers_) {
    b.free_texts();
    b.seq = -1;
    b.handed_out = false;
  }
  return 0;
}

int OxaFlushImp::encrypt(const char* data, int length, char** out, int* outLength) const {
  return aesEndec.aes_encode(szOutputKey, data, length, out, outLength);
}

static char* dup_text(const std::string& s) {
  char* t = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(t, s.c_str(), s.size() + 1);
  return t;
}

int OxaFlushImp::wOxaWriteNoVad(const char* pcm, int bytes) {
  // The feature module refuses a NULL block whatever its length.
  if (pcm == nullptr) return 11014;
  fake::World& w = fake::world();
  if (w.feedDelayUs > 0) usleep(static_cast<useconds_t>(w.feedDelayUs));
  if (w.recordFeed) {
    std::lock_guard<std::mutex> hold(w.mu);
    if (bytes > 0) w.fed.append(pcm, static_cast<size_t>(bytes));
  }
  // Counted even when recording is off, since partial texts are named by the running total: two
  // 640-byte feeds give "pgs640", then "pgs1280".
  nBytes += bytes;
  if (w.pgsPerFeed) {
    fast_mutex_autolock hold(&rsltMutex);
    buffers_[2].store(dup_text("pgs" + std::to_string(nBytes)), 0);
  }
  // Asked last, so a scripted failure still leaves the bytes counted and the partial text stored.
  return fake::code("wOxaWriteNoVad");
}

void OxaFlushImp::reset_features() {
  if (wOxaFeaReset_ == nullptr) return;
  wOxaFeaReset_(feaInst);
  if (lanes_ != nullptr) lanes_->reset_features(cfg_);
}

int OxaFlushImp::flush(bool noFinal) {
  fake::record(noFinal ? "flush(1)" : "flush(0)");
  {
    std::lock_guard<std::mutex> hold(fake::world().mu);
    fake::world().flushes.push_back(noFinal ? "flush(1)" : "flush(0)");
  }
  int r = fake::code("flush");
  // A scripted failure or a flush without final results leaves buffers and sequence numbers
  // untouched.
  if (r != 0 || noFinal) return r;
  fast_mutex_autolock hold(&rsltMutex);
  for (int f : {0, 1, 3, 4}) {
    OxaResultBuffer& b = buffers_[f];
    b.seq += 1;
    b.store(dup_text(std::string(f == 1   ? "R"
                                 : f == 3 ? "P"
                                 : f == 0 ? "H"
                                          : "V") +
                     std::to_string(b.seq)),
            b.seq);
  }
  return 0;
}

std::string OxaFlushImp::getPuncJsonStr(int) const { return fake::world().puncJson; }

}  // namespace VELM_OXA
