/*
 * Unpacks a stored snappy section made of a 4-byte length word followed by the compressed data.
 * Both public methods take the bounds from snappy_span first; callers use PlainLength to size a
 * buffer and UnzipWfst to fill it, and each gives -1 on failure.
 */
#include "wfst/my_snappy_oxa.h"

#include <snappy.h>

#include <cstring>

#include "log/logging.h"

namespace {

// The snappy data after the length word, or false when L is out of range.
bool snappy_span(const void* src, uint64_t storedSize, const char** data, size_t* len) {
  if (src == nullptr || storedSize < 4) return false;
  uint32_t l;
  std::memcpy(&l, src, 4);
  // The length word counts its own 4 bytes: 12 in a 20-byte section means 8 bytes of snappy data,
  // and the 8 bytes behind them are ignored.
  if (l < 4 || l > storedSize) return false;
  *data = static_cast<const char*>(src) + 4;
  *len = l - 4;
  return true;
}

int64_t length_error() {
  LOG(ERROR) << "MyVELM_OXA::snappy::Unzip function | VELM_OXA::snappy::GetUncompressedLength err"
             << error_ret(-1);
  return -1;
}

}  // namespace

int64_t MySnappyOxa::PlainLength(const void* src, uint64_t storedSize) {
  const char* data;
  size_t len;
  size_t plain = 0;
  if (!snappy_span(src, storedSize, &data, &len) ||
      !snappy::GetUncompressedLength(data, len, &plain))
    return length_error();
  return static_cast<int64_t>(plain);
}

int64_t MySnappyOxa::UnzipWfst(const void* src, uint64_t storedSize, char* dst,
                               uint64_t dstCapacity) {
  const char* data;
  size_t len;
  size_t plain = 0;
  if (!snappy_span(src, storedSize, &data, &len) ||
      !snappy::GetUncompressedLength(data, len, &plain))
    return length_error();
  // Gives RawUncompress a valid address when the plain length is 0 and dst is null.
  char none = 0;
  if (plain > dstCapacity || (plain > 0 && dst == nullptr) ||
      !snappy::RawUncompress(data, len, dst != nullptr ? dst : &none)) {
    LOG(ERROR) << "MyVELM_OXA::snappy::Unzip function | VELM_OXA::snappy::RawUncompress err"
               << error_ret(-1);
    return -1;
  }
  return static_cast<int64_t>(plain);
}
