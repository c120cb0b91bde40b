// Fuzz target: the network decoder's search over any network the network
// loader accepts. The input is a plain network section (the seeds of
// wfst_net_fuzz serve as they are); the bytes after its tables, or a
// generator seeded from the input when there are none, choose the states
// per arc, the score width, the state map (now and then with a value out of
// range), a blank triphone, beam and histogram, a hot word, and 20 frames of
// peaked scores. The decoder starts (or refuses with a code), decodes the
// frames and the final pass, resets, decodes again and stops; the final
// path is walked to its start.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dec/w_dec_api.h"
#include "log/log_destination.h"
#include "personal/personal_res.h"
#include "w_dec_decoder.h"
#include "wfst/tri_phone2_state_id_map.h"
#include "wfst/triphone_syms.h"
#include "wfst/wfst_net.h"
#include "wfst/word_syms_res.h"

namespace {

using VELM_OXA::tagPath;
using VELM_OXA::wDecDecoder;

const int kMaxTriphones = 4096;

// Control values: the trailing bytes first, then the generator.
class Control {
 public:
  Control(const uint8_t* data, size_t size, uint64_t seed) : data_(data), size_(size), rng_(seed) {}
  uint32_t next(uint32_t bound) {
    uint32_t v;
    if (pos_ + 2 <= size_) {
      v = static_cast<uint32_t>(data_[pos_]) | static_cast<uint32_t>(data_[pos_ + 1]) << 8;
      pos_ += 2;
    } else {
      v = static_cast<uint32_t>(rng_());
    }
    return bound == 0 ? 0 : v % bound;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  std::mt19937_64 rng_;
};

void add(std::vector<tagDecResSet>& list, void* res, const char* type) {
  tagDecResSet e;
  std::memset(&e, 0, sizeof e);
  e.pRes = res;
  std::strncpy(e.szResType, type, sizeof e.szResType - 1);
  list.push_back(e);
}

void walk(const tagPath* p) {
  volatile int32_t sink = 0;
  for (; p != nullptr; p = p->pPrev) {
    sink = sink + p->nScore + p->nFrame;
    for (int k = 0; k < p->nAltCount; ++k) sink = sink + p->pAltScores[k].nScore;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (LogDestination::SetLogDestination(-1, nullptr), true);
  (void)quiet;
  char* buf = new char[size + 1];
  if (size > 0) std::memcpy(buf, data, size);
  std::unique_ptr<WfstNet> net(new WfstNet);
  if (net->attach(buf, size) != 0) return 0;
  const uint64_t used = kWfstNetHeaderSize + 8ull * static_cast<uint64_t>(net->nodeCount) +
                        4ull * static_cast<uint64_t>(net->finalNodeCount) + 10ull * net->arcCount;
  uint64_t seed = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 1099511628211ull;
  Control ctl(data + used, size - used, seed);

  const int states = 1 + static_cast<int>(ctl.next(4));  // 4 is refused per frame
  const int dim = 8 + static_cast<int>(ctl.next(56));
  uint32_t maxLabel = 1;
  for (uint32_t a = 0; a < net->arcCount; ++a)
    if (net->arcs[a].inputLabel() > maxLabel) maxLabel = net->arcs[a].inputLabel();
  const int triphones = static_cast<int>(maxLabel < kMaxTriphones ? maxLabel : kMaxTriphones) + 1;
  TriPhone2StateIdMap map;
  map.stateUnits.resize(static_cast<size_t>(triphones) * (states > 3 ? 3 : states));
  for (int32_t& u : map.stateUnits) u = static_cast<int32_t>(ctl.next(static_cast<uint32_t>(dim)));
  if (ctl.next(16) == 0)
    map.stateUnits[ctl.next(static_cast<uint32_t>(map.stateUnits.size()))] = dim;
  map.stateUnitCount = map.stateUnits.size();

  // A triphone table whose blank triphone (when there is one) is some id.
  const uint32_t blank = ctl.next(4) == 0 ? 1 + ctl.next(static_cast<uint32_t>(triphones)) : 0;
  std::string list = "-\n";
  for (uint32_t i = 1; i < blank; ++i) list += "x\n";
  if (blank > 0) list += "blank\n";
  TriphoneSyms tri;
  tri.load_mem_res(list.data(), list.size());
  WordSymsRes words;

  // One hot word of two or three words from the network's labels.
  PersonalRes hot(nullptr);
  const int hotWords = 2 + static_cast<int>(ctl.next(2));
  for (int k = 0; k < hotWords; ++k) {
    const uint32_t a = net->arcCount > 0 ? ctl.next(net->arcCount) : 0;
    hot.ids.push_back(net->arcCount > 0 ? net->arcs[a].outputLabel() : 3);
  }
  hot.items.push_back({1.0f, 0, hotWords});
  hot.lineCount = 1;
  hot.buildSortIndex();

  std::vector<tagDecResSet> entries;
  add(entries, net.get(), "WFST_NET");
  add(entries, &map, "RES_MAP");
  add(entries, &words, "WORDSYMS");
  add(entries, &tri, "TRIPHONESYMS");
  if (ctl.next(2) == 0) add(entries, &hot, "RES_HOTWORD");

  CFG_OXA_DEC cfg;
  cfg.state_count = states;
  cfg.nDimSplitStep = dim;
  cfg.BeamThreshold = 1 + static_cast<int32_t>(ctl.next(30));
  cfg.HistogramThreshold = 1 + static_cast<int32_t>(ctl.next(5000));
  cfg.nPredictScoreDelta = static_cast<int32_t>(ctl.next(10));
  cfg.bUseSilDecode = ctl.next(2) == 0;

  wDecDecoder<WfstNet> dec;
  const int rc = dec.wDecStart(entries.data(), static_cast<int>(entries.size()), 0, &cfg);
  if (rc != 0) {
    if (rc != 12014) std::abort();  // only the bounds checks may refuse these inputs
    return 0;
  }
  std::vector<int16_t> frame(static_cast<size_t>(dim));
  for (int round = 0; round < 2; ++round) {
    for (int t = 0; t < 20; ++t) {
      const uint32_t peak = ctl.next(static_cast<uint32_t>(dim));
      for (int u = 0; u < dim; ++u)
        frame[static_cast<size_t>(u)] = static_cast<int16_t>(
            static_cast<int>(ctl.next(4000)) - (u == static_cast<int>(peak) ? 0 : 3000));
      const int r = dec.wDecProcessFrame(frame.data(), false);
      if (r != 0 && r != 12014) std::abort();
    }
    dec.wDecProcessFrame(nullptr, true);
    walk(dec.pMaxPath);
    if (round == 0 && dec.wDecReset() != 0) std::abort();
  }
  if (dec.wDecStop() != 0) std::abort();
  return 0;
}
