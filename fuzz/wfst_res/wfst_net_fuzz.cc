// Fuzz target: the plain network section as WfstNet::attach reads it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "wfst/wfst_net.h"

// Attaches a heap copy of the input and, if accepted, aborts when a final node's level is negative
// or an arc's target lies above maxLevel.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* buf = new char[size + 1];
  if (size > 0) std::memcpy(buf, data, size);
  WfstNet net;
  if (net.attach(buf, size) == 0) {
    for (int32_t f = 0; f < net.finalNodeCount; ++f)
      if (net.nodes[net.finalNodes[f]].level() < 0) std::abort();
    for (int32_t i = 0; i < net.nodeCount; ++i) {
      const WfstNetNode& n = net.nodes[i];
      for (int a = 0; a < n.emittingCount() + n.epsilonCount(); ++a) {
        const WfstNetArc& arc = net.arcs[n.firstArc() + a];
        // A negative maxLevel turns the limit off, though the target is still read; with maxLevel
        // 3, a level 4 target aborts.
        if (net.nodes[arc.nextNode()].level() > net.maxLevel && net.maxLevel >= 0) std::abort();
      }
    }
  }
  return 0;
}
