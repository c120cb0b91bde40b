/*
 * Converts a stored section to plain data and checks digests. unzip reads the announced length,
 * bounds it, decompresses into a new buffer and then unscrambles that buffer in place, so
 * scrambling is the inner layer and compression the outer one. md5Matches works on whatever bytes
 * it is given.
 */
#include "wfst/wfst_section_codec.h"

#include <cstring>
#include <new>

#include "log/logging.h"
#include "res/en_decrpter.h"
#include "res/res_errors.h"
#include "util/md5.h"
#include "wfst/my_snappy_oxa.h"

// No snappy element yields more than 64 bytes from fewer than 3 bytes, so
// plain data is never longer than this bound of its compressed size.
uint64_t WfstSectionCodec::maxPlainSize(uint64_t storedSize) {
  // The 64 * 2 covers the bytes lost in the division: 10 stored bytes give 3 * 64 + 128 = 320.
  return storedSize / 3 * 64 + 64 * 2;
}

// A negative `expectedSize` skips the exact comparison, but the upper bound still applies. The
// outputs are written only on success.
int WfstSectionCodec::unzip(const char* stored, uint64_t storedSize, int64_t expectedSize,
                            std::unique_ptr<char[]>* plain, uint64_t* plainSize) {
  int64_t u = MySnappyOxa::PlainLength(stored, storedSize);
  if (u < 0) return res_err::kBadRes;
  // Tested before the allocation, so a damaged length field cannot ask for a huge buffer.
  if ((expectedSize >= 0 && u != expectedSize) ||
      static_cast<uint64_t>(u) > maxPlainSize(storedSize)) {
    LOG(ERROR) << "WfstSectionCodec::unzip | plain size " << u << " does not match the section"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  std::unique_ptr<char[]> buf(new (std::nothrow) char[u > 0 ? u : 1]);
  if (buf == nullptr) {
    LOG(ERROR) << "WfstSectionCodec::unzip | no memory for " << u << " bytes"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  // The decompressor must deliver exactly the announced length; a shorter result would leave
  // uninitialized bytes in the buffer.
  if (MySnappyOxa::UnzipWfst(stored, storedSize, buf.get(), static_cast<uint64_t>(u)) != u)
    return res_err::kBadRes;
  unscramble(buf.get(), static_cast<uint64_t>(u));
  *plain = std::move(buf);
  *plainSize = static_cast<uint64_t>(u);
  return 0;
}

// `md5` needs 32 readable characters and no NUL. The comparison is case-sensitive, and a null
// digest counts as a mismatch.
bool WfstSectionCodec::md5Matches(const char* data, uint64_t size, const char* md5) {
  if (md5 == nullptr) return false;
  STDMD5::MD5 digest(data, size);
  char hex[32];
  digest.hexdigest(hex);
  return std::memcmp(hex, md5, 32) == 0;
}

void WfstSectionCodec::unscramble(char* data, uint64_t size) {
  if (size > 0) En_decrpter::decrypt_data(reinterpret_cast<unsigned char*>(data), size);
}

void WfstSectionCodec::scramble(char* data, uint64_t size) {
  if (size > 0) En_decrpter::encrypt_data(reinterpret_cast<unsigned char*>(data), size);
}
