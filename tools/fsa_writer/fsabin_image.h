// Reading and editing saved grammar images ("FSABIN") for tests and the fuzz
// harness: where each section header and payload lies, little-endian field
// writes, and resealing (the file header's stored size and digest, and
// optionally the dependency digest, recomputed for the bytes as they stand),
// so a deliberately damaged image gets past the digest checks to the parser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "res/res_header_v2.h"

namespace fsa_image {

struct Section {
  uint64_t at = 0;       // offset of the section header
  uint64_t payload = 0;  // offset of its payload
  Res_Header_V2 header;
};

// The sections of an image, followed by their stored sizes from offset 128.
class View {
 public:
  explicit View(const std::string& image);
  // All twelve sections lie inside the image.
  bool ok() const { return ok_; }

  static void set_u32(std::string* image, uint64_t at, uint32_t value);
  static void set_u64(std::string* image, uint64_t at, uint64_t value);

  std::vector<Section> sections;

 private:
  bool ok_ = false;
};

// Writes the maker magic, the stored size (image size - 128) and the digest
// of bytes 128 onwards into the file header; with `dependency` also copies
// its 32 characters into the first section's digest field. Images shorter
// than a header are left alone.
void reseal(std::string* image, const char* dependency = nullptr);

}  // namespace fsa_image
