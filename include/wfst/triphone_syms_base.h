// TriphoneSymsBase: the triphone symbol table as the decoder, the grammar
// compiler, forced alignment and result formatting read it: triphone ids of
// (left, centre, right) phone triples, the silence and blank triphones, and
// phone names and ids. Implementations: TriphoneSyms (text list) and
// TriphsymsChineseRes (binary table). Look-ups allocate nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

class TriphoneSymsBase {
 public:
  virtual ~TriphoneSymsBase() {}
  // Builds the table from plain section data. 0 on success.
  virtual int load_mem_res(const char* data, uint64_t size) = 0;
  // Triphone id of (left, centre, right), or -1 when there is none.
  virtual int get_triphoneID(int left, int centre, int right) const = 0;
  virtual int get_siltriphoneID() const = 0;
  virtual int get_blanktriphoneID() const = 0;
  // Phone id of a name of `length` bytes, or -1.
  virtual int get_phone(const char* name, uint64_t length) const = 0;
  // Phone id of a NUL-terminated name, or -1.
  virtual int get_phone(const char* name) const { return get_phone(name, std::strlen(name)); }
  // Name of a phone id; null outside 0 to count - 1.
  virtual const char* get_phone(int id) const = 0;

 protected:
  // Phone name (pointing into the table's own storage) to phone id.
  typedef std::unordered_map<std::string_view, int> PhoneIndex;
};
