// Reading, checking and writing of the 128-byte resource section header.
#include "res/res_header_v2.h"

#include <cstring>

#include "util/md5.h"

namespace {
const char kMagic[8] = {'v', 'e', 'l', 'm', 'o', 'r', 'a', '\0'};

// Matches a fixed-width field that is padded with zero bytes: "abc" in a field of 8 needs five
// zeros after it. A text as long as the field matches without a terminator, and a longer one is
// refused before any comparison.
bool field_is(const char* field, size_t width, const char* text) {
  size_t n = strlen(text);
  if (n > width) return false;
  if (memcmp(field, text, n) != 0) return false;
  for (size_t i = n; i < width; ++i) {
    if (field[i] != '\0') return false;
  }
  return true;
}
}  // namespace

// Copies the bytes as they are, so the member layout is the stored format. The contents are not
// judged here; that is the job of check().
int Res_Header_V2::read(const void* data, uint64_t size, Res_Header_V2* out) {
  if (data == nullptr || out == nullptr || size < kSize) return res_err::kBadRes;
  memcpy(out, data, kSize);
  return 0;
}

int Res_Header_V2::check(uint64_t available) const {
  if (!has_magic()) return res_err::kBadRes;
  if (header_len < kSize || header_len > available) return res_err::kBadRes;
  // The line above has made sure that header_len is at most available, so the subtraction cannot
  // wrap. With 1000 bytes available and a 128-byte header, payload_size may be up to 872.
  if (payload_size > available - header_len) return res_err::kBadRes;
  return 0;
}

bool Res_Header_V2::has_magic() const { return memcmp(magic, kMagic, sizeof kMagic) == 0; }

bool Res_Header_V2::name_is(const char* text) const { return field_is(name, sizeof name, text); }

bool Res_Header_V2::codec_is(const char* text) const { return field_is(codec, sizeof codec, text); }

// Compares digests as hexadecimal text, so the stored letter case has to be the one hexdigest
// writes.
bool Res_Header_V2::md5_matches(const void* data, uint64_t size) const {
  STDMD5::MD5 digest(static_cast<const char*>(data), size);
  char text[32];
  digest.hexdigest(text);
  return memcmp(text, md5, sizeof md5) == 0;
}

void Res_Header_V2::init(const char* section_name) {
  // Clearing first supplies the zero padding that name_is and codec_is expect after the shorter
  // texts copied below. The sizes and the digest stay zero until set_payload.
  memset(this, 0, sizeof *this);
  format = 1;
  header_len = kSize;
  if (section_name != nullptr) strncpy(name, section_name, sizeof name - 1);
  version_major = 1000;
  version_minor = 3;
  memcpy(magic, kMagic, sizeof kMagic);
  count = 1;
  memcpy(codec, "NULL", 4);
  header_size = kSize;
}

// The digest covers final_data over final_size bytes, which is passed separately from the stored
// and restored sizes.
void Res_Header_V2::set_payload(uint64_t stored_size, uint64_t restored, const void* final_data,
                                uint64_t final_size) {
  payload_size = stored_size;
  restored_size = restored;
  STDMD5::MD5 digest(static_cast<const char*>(final_data), final_size);
  digest.hexdigest(md5);
  md5_end = 0;
}

void Res_Header_V2::write(void* out) const { memcpy(out, this, kSize); }
