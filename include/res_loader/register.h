// VELM_OXA::Register: binds the type numbers of res_info_table to their
// loader classes in the factory. Run by every manager's constructor; a
// number that already has a creator keeps it.
#pragma once

namespace VELM_OXA {

class Register {
 public:
  static void init();
};

}  // namespace VELM_OXA
