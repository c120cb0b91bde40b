// TriphoneSyms: triphone symbol table read from a text list of triphone
// names (L-C+R lines and single phones; the line position is the triphone
// id). Look-up is a three-level trie indexed by phone id: O(1) per triple.
// Phone ids must lie below 512 and one (L, C) group holds at most 255 right
// phones; a list that breaks these limits is refused.
#pragma once

#include <memory>
#include <vector>

#include "wfst/triphone_syms_base.h"

class TriphoneSyms : public TriphoneSymsBase {
 public:
  static const int kMaxPhones = 512;
  static const int kMaxGroupSize = 255;

  TriphoneSyms();
  ~TriphoneSyms() override;

  // 0; 15014 for a triphone line with an unknown phone; 15008 when a phone
  // id reaches 512, a group exceeds 255 right phones or a group's lines are
  // not consecutive.
  int load_mem_res(const char* data, uint64_t size) override;
  int get_triphoneID(int left, int centre, int right) const override;
  int get_siltriphoneID() const override { return silTriphoneId; }
  int get_blanktriphoneID() const override { return blankTriphoneId; }
  using TriphoneSymsBase::get_phone;
  int get_phone(const char* name, uint64_t length) const override;
  const char* get_phone(int id) const override;

  int32_t phoneCount;
  uint64_t lineBytes;
  int32_t silPhoneId;
  int32_t silTriphoneId;
  int32_t blankPhoneId;
  int32_t blankTriphoneId;
  int32_t triphoneCount;

 private:
  // Right phone id -> position within its (L, C) group, 255 for none.
  struct TrieNodeLayer3 {
    uint8_t position[kMaxPhones];
  };
  // Centre phone id -> layer-3 node and group base.
  struct TrieNodeLayer2 {
    TrieNodeLayer3* next[kMaxPhones];
    uint32_t groupBase[kMaxPhones];
  };
  // Left phone id -> layer-2 node.
  struct TrieNodeLayer1 {
    TrieNodeLayer2* next[kMaxPhones];
  };

  int parse(const char* data, uint64_t size);

  TriphoneSyms(const TriphoneSyms&) = delete;
  TriphoneSyms& operator=(const TriphoneSyms&) = delete;

  PhoneIndex phoneIndex_;
  std::vector<char> phoneNameBuffer_;
  std::vector<const char*> phoneNames_;
  std::vector<uint32_t> triphoneIds_;
  std::unique_ptr<TrieNodeLayer1> layer1_;
  std::vector<std::unique_ptr<TrieNodeLayer2>> layer2Nodes_;
  std::vector<std::unique_ptr<TrieNodeLayer3>> layer3Nodes_;
};
