// The 128-byte section header of resource files, `Res_Header_V2`: name, maker
// magic, MD5 text of the payload, payload sizes and codec. Read by the resource
// loaders and the voice activity loader, written when a compiled grammar
// network is saved. All integers are little-endian (the layout of this struct
// on the supported targets); a header is copied in and out with read()/write(),
// never read in place from an unaligned buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "res/res_errors.h"

struct Res_Header_V2 {
  uint16_t format;         // 0: 1 when written; ignored by readers
  uint16_t header_len;     // 2: 128 when written; the payload starts here
  char name[32];           // 4: NUL-padded section or file name
  uint16_t version_major;  // 36: 1000 when written; ignored
  uint16_t version_minor;  // 38: 3 when written; ignored
  uint32_t language;       // 40: language code of the section, else 0
  char magic[8];           // 44: "velmora" and a NUL
  uint32_t reserved0;      // 52: 0
  uint32_t reserved1;      // 56: 0
  uint16_t count;          // 60: sections that follow a file header; 1 in a section
  char md5[32];            // 62: MD5 text of the payload in its final form
  uint16_t md5_end;        // 94: 0
  uint64_t payload_size;   // 96: stored payload bytes
  char codec[8];           // 104: "COMMON" (compressed, scrambled) or "NULL"
  uint64_t header_size;    // 112: 128 when written; ignored
  uint64_t restored_size;  // 120: payload size once restored

  static constexpr size_t kSize = 128;

  // Copies the first 128 bytes of `data`; res_err::kBadRes when fewer are given.
  static int read(const void* data, uint64_t size, Res_Header_V2* out);
  // Maker magic, header size and payload bounds: res_err::kBadRes unless the magic
  // is "velmora" with its NUL, header_len is at least 128 and the payload of
  // payload_size bytes at header_len lies within the `available` bytes counted
  // from the header's start.
  int check(uint64_t available) const;

  bool has_magic() const;
  bool name_is(const char* text) const;   // the whole NUL-padded field
  bool codec_is(const char* text) const;  // "COMMON" or "NULL"
  bool is_common() const { return codec_is("COMMON"); }
  // Compares the MD5 text of `data` (the payload in its final form) with md5.
  bool md5_matches(const void* data, uint64_t size) const;

  // Writing: every field reset, then format 1, header length 128, the name
  // (at most 31 characters), 1000, 3, the magic, count 1, codec "NULL", 128.
  void init(const char* section_name);
  // Sizes and the MD5 text of the payload's final form.
  void set_payload(uint64_t stored_size, uint64_t restored, const void* final_data,
                   uint64_t final_size);
  void write(void* out) const;  // 128 bytes
};

static_assert(sizeof(Res_Header_V2) == 128, "Res_Header_V2 is 128 bytes");
static_assert(offsetof(Res_Header_V2, language) == 40, "layout");
static_assert(offsetof(Res_Header_V2, magic) == 44, "layout");
static_assert(offsetof(Res_Header_V2, count) == 60, "layout");
static_assert(offsetof(Res_Header_V2, md5) == 62, "layout");
static_assert(offsetof(Res_Header_V2, payload_size) == 96, "layout");
static_assert(offsetof(Res_Header_V2, codec) == 104, "layout");
static_assert(offsetof(Res_Header_V2, restored_size) == 120, "layout");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "stored headers are little-endian");
