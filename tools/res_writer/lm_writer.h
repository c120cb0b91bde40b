// Writer of "LM" resource files in the layout ResLoader_Lm reads: section
// header(s), optional word map, the 216 unread bytes, parameter block,
// n-gram counts, and the model tables at the positions the loader computes:
// the tables an ARPA conversion made (lm_trie_writer.h), or zero-filled ones
// of the right size.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace res_writer {

struct LmSpec {
  uint8_t type = 1;                // header count byte: 1 plain, 2 with word map
  std::string name = "LM";         // header name field
  std::string codec = "COMMON";    // header codec field
  std::vector<uint32_t> word_map;  // type 2 only
  uint32_t map_tail = 0;           // extra map bytes beyond the 4-byte values
  uint8_t order = 3;               // parameter block byte 0
  std::vector<uint64_t> counts;    // written as given (order entries normally)
  bool tables = true;              // write tables after the counts
  std::string tables_data;         // the tables; zero-filled ones when empty
};

inline void put_u16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
inline void put_u64(std::string& s, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void append_u32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void append_u64(std::string& s, uint64_t v) {
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A 128-byte section header with the fields every writer of the system
// fills: format 1, header length 128, name, 1000, 3, maker magic, count,
// stored size, codec, 128 at 112, restored size.
inline std::string section_header(const std::string& name, uint16_t count, uint64_t stored,
                                  const std::string& codec, uint64_t restored) {
  std::string h(128, '\0');
  put_u16(h, 0, 1);
  put_u16(h, 2, 128);
  std::memcpy(&h[4], name.data(), name.size() < 32 ? name.size() : 32);
  put_u16(h, 36, 1000);
  put_u16(h, 38, 3);
  std::memcpy(&h[44], "velmora", 8);
  put_u16(h, 60, count);
  put_u64(h, 96, stored);
  std::memcpy(&h[104], codec.data(), codec.size() < 8 ? codec.size() : 8);
  put_u64(h, 112, 128);
  put_u64(h, 120, restored);
  return h;
}

inline int lm_significant_bits(uint64_t x) {
  int n = 0;
  for (; x != 0; x >>= 1) ++n;
  return n;
}

// Bytes of the tables from P0: vocabulary, quantisation tables, unigram
// records, the middle arrays (entries of bits(count1) + 32 + bits(next
// order's count) bits) and the highest-order array (bits(count1) + 16).
inline uint64_t lm_tables_size(uint8_t order, const std::vector<uint64_t>& counts) {
  if (order < 2 || counts.size() < order) return 0;
  const uint64_t c1 = counts[0];
  uint64_t n = (c1 + 1) * 8 + 8 + (order - 2) * 524288ull + 262144 + (c1 + 2) * 16;
  const int c1_bits = lm_significant_bits(static_cast<uint32_t>(c1));
  for (int k = 2; k <= order; ++k) {
    const uint64_t e = counts[k - 1] + 1;
    const uint64_t next = k < order ? lm_significant_bits(counts[k]) : 0;
    const uint64_t b = static_cast<uint8_t>(c1_bits + (k < order ? 32 : 16) + next);
    n += (b * e + 7) / 8 + 8;
  }
  return n;
}

// The resource bytes, starting at the resource's start R.
inline std::string lm_bytes(const LmSpec& spec) {
  std::string out = section_header(spec.name, spec.type, 0, spec.codec, 0);
  if (spec.type == 2) {
    const uint64_t map_bytes = spec.word_map.size() * 4ull + spec.map_tail;
    out += section_header("WORDMAP", 1, map_bytes, "NULL", map_bytes);
    for (uint32_t v : spec.word_map) append_u32(out, v);
    out.append(spec.map_tail, '\x5a');
  }
  out.append(216, '\0');
  std::string block(76, '\0');
  block[0] = static_cast<char>(spec.order);
  out += block;
  for (uint64_t c : spec.counts) append_u64(out, c);
  if (spec.tables && !spec.tables_data.empty())
    out += spec.tables_data;
  else if (spec.tables)
    out.append(lm_tables_size(spec.order, spec.counts), '\0');
  return out;
}

// Writes `lead` filler bytes and then the resource; returns false on error.
inline bool write_lm_file(const std::string& path, const LmSpec& spec, uint64_t lead = 0) {
  std::ofstream f(path, std::ios::binary);
  std::string bytes(lead, '\x11');
  bytes += lm_bytes(spec);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace res_writer
