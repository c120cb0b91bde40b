// WfstContainerLoader: reads a whole network container: the network section
// becomes a WfstNet, every other known section is handed, in file order, to
// a sink that makes it a sub-resource (the WFST loader adds it to the
// resource manager; tests parse it directly). At most 16 sections are
// handed over; a container needing more is refused.
#pragma once

#include <cstdint>
#include <memory>

#include "wfst/wfst_container_reader.h"
#include "wfst/wfst_net.h"

class WordSymsRes;

struct WfstLoadOptions {
  bool addNetwork = true;  // wres_param_need_add_wfstnet
  bool addG2p = true;      // wres_param_need_add_g2p
  bool addFsa = true;      // wres_param_need_add_fsa (triphone section)
  bool checkMd5 = false;   // wres_param_is_calc_md5 (engine-wide)
};

class WfstSectionSink {
 public:
  virtual ~WfstSectionSink() {}
  // Makes a sub-resource of the section from its stored bytes (valid only
  // during the call). For the plain "WORDSYMS" section it also sets
  // `*words` to the new word table. Returns 0 or the code to fail with.
  virtual int addSection(const WfstSectionInfo& info, const char* stored, uint64_t storedSize,
                         const WordSymsRes** words) = 0;
};

class WfstContainerLoader {
 public:
  static const int kMaxSubResources = 16;

  // Loads the container at `pos` of the file. On 0, `*net` is the network
  // (all zero when the container has no network section or it was not
  // wanted). Codes: 15009 no file, 15014 bad position, 15006 wrong
  // container name, 15008 bad header or section, -1 G2P digest mismatch,
  // or the sink's code. On failure `*net` is left empty; sub-resources
  // the sink already made are the sink's to remove.
  static int load(const char* path, uint64_t pos, const WfstLoadOptions& options,
                  WfstSectionSink* sink, std::unique_ptr<WfstNet>* net, char* md5Out);
};
