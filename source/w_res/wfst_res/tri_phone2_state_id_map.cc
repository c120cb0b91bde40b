/*
 * Holds a flat table of little-endian 16-bit values and finds one by triphone and state.
 */
#include "wfst/tri_phone2_state_id_map.h"

void TriPhone2StateIdMap::load(const char* data, uint64_t size) {
  stateUnitCount = data != nullptr ? size / 2 : 0;
  stateUnits.resize(stateUnitCount);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
  for (uint64_t i = 0; i < stateUnitCount; ++i)
    stateUnits[i] = static_cast<int16_t>(static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8));
}

// Triphones count from 1: triphone 2, state 1 of 3 reads index 3 + 1 = 4. Anything outside the
// table gives -1.
int32_t TriPhone2StateIdMap::unit(uint32_t triphone, uint32_t state, uint32_t states) const {
  if (triphone == 0 || state >= states) return -1;
  uint64_t i = static_cast<uint64_t>(triphone - 1) * states + state;
  return i < stateUnitCount ? stateUnits[i] : -1;
}
