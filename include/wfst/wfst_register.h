// VELM_OXA::WfstRegister: binds the network container's types ("WFST", the
// word, triphone, state-map and pinyin sections) and "PERSONAL" to their
// loaders in the loader factory. Run by every manager's constructor after
// Register::init; a number that already has a creator keeps it.
#pragma once

namespace VELM_OXA {

class WfstRegister {
 public:
  static void init();
};

}  // namespace VELM_OXA
