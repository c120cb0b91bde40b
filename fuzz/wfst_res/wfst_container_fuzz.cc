// Fuzz target: a whole network container file, every section parsed.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "wfst/wfst_container_loader.h"
#include "wfst/wfst_sub_res_parser.h"

namespace {

// Parses each section handed to it with the parser its name selects and passes that parser's code
// back. Just the exact WORDSYMS table outlives the call; other tables are dropped on return, and
// an unmatched name gives 0.
class Sink : public WfstSectionSink {
 public:
  int addSection(const WfstSectionInfo& info, const char* stored, uint64_t size,
                 const WordSymsRes** words) override {
    WfstSubResInput in;
    in.stored = stored;
    in.storedSize = size;
    in.md5 = info.md5;
    // A prefix test: a longer name starting with WORDSYMS is parsed too, but its table is not
    // kept.
    if (std::string(info.name).rfind("WORDSYMS", 0) == 0) {
      std::unique_ptr<WordSymsRes> w;
      int rc = WfstSubResParser::words(in, true, &w);
      if (rc == 0 && info.is("WORDSYMS")) {
        // The member owns the table because *words receives a bare pointer that must stay valid
        // after this call.
        word_ = std::move(w);
        *words = word_.get();
      }
      return rc;
    }
    if (info.is("TRIPHONESYMS")) {
      std::unique_ptr<TriphoneSymsBase> t;
      int rc = WfstSubResParser::triphones(in, info.dialect, &t);
      if (rc == 0) t->get_triphoneID(0, 1, 2);
      return rc;
    }
    std::unique_ptr<TriPhone2StateIdMap> m;
    if (info.is("TRIPHO2STATEID")) return WfstSubResParser::stateMap(in, &m);
    std::unique_ptr<Vowel2PinyinTable> p;
    if (info.is("VOWEL2PINYIN")) return WfstSubResParser::pinyin(in, &p);
    return 0;
  }

 private:
  std::unique_ptr<WordSymsRes> word_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/wfst_container_fuzz." + std::to_string(getpid());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  WfstLoadOptions o;
  // The last byte stays part of the file as well: 0x31 turns the check on, 0x30 or an empty input
  // leaves it off.
  o.checkMd5 = size > 0 && (data[size - 1] & 1);
  Sink sink;
  std::unique_ptr<WfstNet> net;
  char md5[33];
  if (WfstContainerLoader::load(path.c_str(), 0, o, &sink, &net, md5) == 0 && net->nodeCount > 0) {
    // Walk what the decoder reads: every node's arcs and their targets.
    for (int32_t i = 0; i < net->nodeCount; ++i) {
      const WfstNetNode& n = net->nodes[i];
      // A node's emitting and epsilon arcs share one run: firstArc 10 with counts 2 and 1 reads
      // arcs 10 to 12.
      for (int a = 0; a < n.emittingCount() + n.epsilonCount(); ++a)
        if (net->nodes[net->arcs[n.firstArc() + a].nextNode()].level() > 15) std::abort();
    }
  }
  std::remove(path.c_str());
  return 0;
}
