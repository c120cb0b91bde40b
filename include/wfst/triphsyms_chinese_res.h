// TriphsymsChineseRes: triphone symbol table in binary form: a sorted
// look-up table of N x N group heads and their entries, and a phone-name
// block. A triple is found by one head and a binary search in its group:
// O(log group size). Every head is checked against the table when loaded.
#pragma once

#include <string>
#include <vector>

#include "wfst/triphone_syms_base.h"

class TriphsymsChineseRes : public TriphoneSymsBase {
 public:
  TriphsymsChineseRes();
  ~TriphsymsChineseRes() override;

  // 0, or 15008 when a size, a head or the phone count does not fit.
  int load_mem_res(const char* data, uint64_t size) override;
  int get_triphoneID(int left, int centre, int right) const override;
  int get_siltriphoneID() const override { return silTriphoneId; }
  int get_blanktriphoneID() const override { return blankTriphoneId; }
  using TriphoneSymsBase::get_phone;
  int get_phone(const char* name, uint64_t length) const override;
  const char* get_phone(int id) const override;

  uint32_t phoneCount;
  int32_t silTriphoneId;
  int32_t silPhoneId;
  int32_t blankTriphoneId;

 private:
  int parse(const char* data, uint64_t size);
  void clear();

  TriphsymsChineseRes(const TriphsymsChineseRes&) = delete;
  TriphsymsChineseRes& operator=(const TriphsymsChineseRes&) = delete;

  std::vector<uint32_t> triphoneTable_;
  std::vector<char> phoneNameBlock_;
  PhoneIndex phoneIndex_;
  std::vector<std::string> phoneNames_;
};
