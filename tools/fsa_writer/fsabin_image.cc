// Section walk, field writes and resealing of saved grammar images.
#include "fsa_writer/fsabin_image.h"

#include <cstring>

#include "util/md5.h"

namespace fsa_image {

// Walks the twelve sections behind the file header, each a header and then its payload, and
// patches bytes in place. Sizes are compared with the bytes remaining, so a huge stored size
// cannot wrap the offset. A walk that stops early leaves ok_ false and keeps the sections found so
// far. Edits belong before reseal, or the stored digest no longer matches.
View::View(const std::string& image) {
  const uint64_t size = image.size();
  uint64_t at = Res_Header_V2::kSize;
  for (int i = 0; i < 12; ++i) {
    if (size < at || size - at < Res_Header_V2::kSize) return;
    Section s;
    s.at = at;
    s.payload = at + Res_Header_V2::kSize;
    Res_Header_V2::read(image.data() + at, size - at, &s.header);
    if (s.header.payload_size > size - s.payload) return;
    at = s.payload + s.header.payload_size;
    sections.push_back(s);
  }
  ok_ = true;
}

void View::set_u32(std::string* image, uint64_t at, uint32_t value) {
  if (at + 4 <= image->size()) std::memcpy(&(*image)[at], &value, 4);
}

void View::set_u64(std::string* image, uint64_t at, uint64_t value) {
  if (at + 8 <= image->size()) std::memcpy(&(*image)[at], &value, 8);
}

void reseal(std::string* image, const char* dependency) {
  const uint64_t h = Res_Header_V2::kSize;
  if (image->size() < h) return;
  std::memcpy(&(*image)[44], "velmora", 8);
  // Must precede the digest, since this field lies inside the digested bytes.
  if (dependency != nullptr && image->size() >= 2 * h)
    std::memcpy(&(*image)[h + 62], dependency, 32);
  View::set_u64(image, 96, image->size() - h);
  STDMD5::MD5 digest(image->data() + h, image->size() - h);
  digest.hexdigest(&(*image)[62]);
}

}  // namespace fsa_image
