// Placeholder of the result assembler (not built yet): it holds the result
// buffers the session reads, but cannot decode: its start, feed and flush
// answer 10006.
#include "log/logging.h"
#include "oxa_flush_imp.h"

namespace VELM_OXA {

namespace {
const int kFlushNotSupported = 10006;
int not_built(const char* fn) {
  LOG(ERROR) << fn
             << " | the result assembler is not built yet Error: ret = " << kFlushNotSupported;
  return kFlushNotSupported;
}
}  // namespace

// Keeps the pointers as given and frees none of them, so the objects behind them must outlive this
// one.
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

// Shared by the constructor and stop. It takes no lock itself. The frame fields restart at -1,
// since 0 could be a real frame.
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

// The configuration and language are stored before the error is returned, so they are replaced
// even though start fails.
int OxaFlushImp::start(CFG_OXA* config, OXA_LANGUAGE_TYPE language) {
  cfg_ = config;
  language_ = language;
  return not_built("OxaFlushImp::start");
}

void OxaFlushImp::stop() {
  // Held over the buffers and the counters, so a reader that takes rsltMutex never sees them half
  // cleared.
  fast_mutex_autolock hold(&rsltMutex);
  for (OxaResultBuffer& b : buffers_) {
    b.free_texts();
    b.seq = -1;
    b.handed_out = false;
  }
  reset_utterance();
}

int OxaFlushImp::wOxaWriteNoVad(const char*, int) { return not_built("wOxaWriteNoVad"); }

int OxaFlushImp::flush(bool) { return not_built("OxaFlushImp::flush"); }

// Answers with empty text and, unlike flush, logs no error.
std::string OxaFlushImp::getPuncJsonStr(int) { return std::string(); }

}  // namespace VELM_OXA
