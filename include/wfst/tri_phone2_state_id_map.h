// TriPhone2StateIdMap: the triphone-to-state map of a network: entry
// (t - 1) * S + s is the acoustic output unit of HMM state s of triphone id
// t, S being the decoder's states per triphone. A flat int32 array, widened
// once from the stored int16 values; read in place by the decoder and forced
// alignment. Time: O(n) to load, O(1) per look-up.
#pragma once

#include <cstdint>
#include <vector>

class TriPhone2StateIdMap {
 public:
  // Widens every little-endian int16 of the plain data; a trailing odd byte
  // is ignored. Always succeeds.
  void load(const char* data, uint64_t size);
  // Unit of `state` of `triphone` (from 1) with `states` per triphone, or
  // -1 when the entry lies outside the map.
  int32_t unit(uint32_t triphone, uint32_t state, uint32_t states) const;

  std::vector<int32_t> stateUnits;
  uint64_t stateUnitCount = 0;
};
