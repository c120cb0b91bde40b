/*
 * Reads a container file front to back: a 128-byte header, then sections that each have a 128-byte
 * header, their stored bytes and padding to 4 bytes. After open, each nextSection must be followed
 * by one call that consumes the section: readStored, skipStored or unzipStored. pending_ enforces
 * this order, and pos_ holds the offset the reader counts on whatever the FILE position is.
 * checkDigest comes last and reads all sections again.
 */
#include "wfst/wfst_container_reader.h"

#include <snappy-sinksource.h>
#include <snappy.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include <cstring>
#include <vector>

#include "log/logging.h"
#include "res/res_errors.h"
#include "util/md5.h"
#include "util/regular_file.h"

namespace {

const size_t kHeaderSize = 128;

uint64_t read_u64(const uint8_t* p) {
  uint64_t v = 0;
  // Starts from the highest byte, so the stored order is little-endian on any machine.
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

uint32_t read_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The snappy data of a stored section, read from the file in pieces.
class FileSource : public snappy::Source {
 public:
  FileSource(FILE* file, uint64_t size)
      : file_(file), left_(size), buf_(64 * 1024), pos_(0), end_(0) {}
  size_t Available() const override { return left_; }
  const char* Peek(size_t* len) override {
    // Refills only when the whole buffer has been skipped; at that point left_ is exactly what is
    // still unread. Capping the read at left_ keeps it out of the next section. After a short read
    // at the end of the file the length becomes 0, which tells snappy that the input has ended.
    if (pos_ == end_ && left_ > 0) {
      size_t want = left_ < buf_.size() ? left_ : buf_.size();
      end_ = std::fread(buf_.data(), 1, want, file_);
      pos_ = 0;
    }
    *len = end_ - pos_;
    return buf_.data() + pos_;
  }
  void Skip(size_t n) override {
    pos_ += n;
    left_ -= n;
  }

 private:
  FILE* file_;
  uint64_t left_;
  std::vector<char> buf_;
  size_t pos_, end_;
};

}  // namespace

bool WfstSectionInfo::is(const char* kind) const {
  // A name that fills all 32 bytes without a NUL matches no kind.
  return nameTerminated && std::strcmp(name, kind) == 0;
}

WfstContainerReader::WfstContainerReader()
    : file_(nullptr),
      fileSize_(0),
      start_(0),
      pos_(0),
      pendingSize_(0),
      pending_(false),
      sectionCount_(0),
      sectionsRead_(0) {
  std::memset(md5_, 0, sizeof md5_);
}

WfstContainerReader::~WfstContainerReader() {
  if (file_ != nullptr) std::fclose(file_);
}

int WfstContainerReader::open(const char* path, uint64_t pos) {
  if (file_ != nullptr) std::fclose(file_);
  file_ = path != nullptr ? sp::fopen_regular(path) : nullptr;
  if (file_ == nullptr) {
    LOG(ERROR) << "open file failed, file_url = " << (path != nullptr ? path : "")
               << error_ret(res_err::kNotExist);
    return res_err::kNotExist;
  }
  struct stat st;
  // Once pos is known to lie within the file, the later subtractions fileSize_ - pos_ cannot go
  // below zero.
  if (fstat(fileno(file_), &st) != 0 || pos > static_cast<uint64_t>(st.st_size) ||
      fseeko(file_, static_cast<off_t>(pos), SEEK_SET) != 0) {
    LOG(ERROR) << "fseek failed, offset = " << pos << error_ret(res_err::kInvParaVal);
    return res_err::kInvParaVal;
  }
  fileSize_ = static_cast<uint64_t>(st.st_size);
  start_ = pos;
  pos_ = pos;
  uint8_t h[kHeaderSize];
  if (fileSize_ - pos_ < kHeaderSize || std::fread(h, 1, kHeaderSize, file_) != kHeaderSize) {
    LOG(ERROR) << "WfstContainerReader::open | container header cut short"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  pos_ += kHeaderSize;
  if (std::memcmp(h + 4, "WfstRes\0", 8) != 0) {
    LOG(ERROR) << "Res_type err";
    return res_err::kNotSupported;
  }
  // The section count is a little-endian 16-bit value: bytes 5 and 1 mean 5 + 256 = 261.
  sectionCount_ = static_cast<int>(h[60] | h[61] << 8);
  std::memcpy(md5_, h + 62, 32);
  md5_[32] = 0;
  sectionsRead_ = 0;
  pendingSize_ = 0;
  pending_ = false;
  return 0;
}

int WfstContainerReader::nextSection(WfstSectionInfo* info) {
  uint8_t h[kHeaderSize];
  // A section that has not been consumed makes this fail, because the file would still stand in
  // its data and not at a header.
  if (file_ == nullptr || sectionsRead_ >= sectionCount_ || pending_ ||
      fileSize_ - pos_ < kHeaderSize || std::fread(h, 1, kHeaderSize, file_) != kHeaderSize) {
    LOG(ERROR) << "WfstContainerReader::nextSection | section header cut short"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  pos_ += kHeaderSize;
  ++sectionsRead_;
  if (std::memcmp(h + 44, "velmora\0", 8) != 0) {
    LOG(ERROR) << "wLoadWfstRes error, res format error";
    return res_err::kBadRes;
  }
  std::memcpy(info->name, h + 4, 32);
  info->name[32] = 0;
  info->nameTerminated = std::memchr(h + 4, 0, 32) != nullptr;
  info->dialect = read_u32(h + 40);
  std::memcpy(info->md5, h + 62, 32);
  info->md5[32] = 0;
  info->storedSize = read_u64(h + 96);
  info->plainSize = read_u32(h + 120);
  info->compressed = std::memcmp(h + 104, "COMMON\0", 7) == 0;
  // From here on the stored size is known to fit in the file, so the methods that consume the
  // section can add it to pos_ without passing the end.
  if (info->storedSize > fileSize_ - pos_) {
    LOG(ERROR) << "WfstContainerReader::nextSection | section " << info->name
               << " passes the end of the file" << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  pendingSize_ = info->storedSize;
  pending_ = true;
  return 0;
}

// dst must hold the section's stored size. A failed read leaves the section pending, so
// nextSection then refuses to go on.
int WfstContainerReader::readStored(char* dst) {
  if (!pending_) return res_err::kBadRes;
  uint64_t s = pendingSize_;
  if (s > 0 && std::fread(dst, 1, s, file_) != s) {
    LOG(ERROR) << "WfstContainerReader::readStored | read failed" << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  pos_ += s;
  return skipPadding();
}

int WfstContainerReader::skipStored() {
  if (!pending_) return res_err::kBadRes;
  // Only the count moves here; the seek in skipPadding takes the file there.
  pos_ += pendingSize_;
  return skipPadding();
}

// Peeks at the plain length and seeks back, so unzipStored can still start at the length word.
// Call it before the section is consumed; the section stays pending.
int64_t WfstContainerReader::compressedPlainLength() {
  if (!pending_) return -1;
  char head[16];
  size_t n = pendingSize_ < sizeof head ? static_cast<size_t>(pendingSize_) : sizeof head;
  if (std::fread(head, 1, n, file_) != n || fseeko(file_, static_cast<off_t>(pos_), SEEK_SET) != 0)
    return -1;
  uint32_t l;
  if (n < 4 || (std::memcpy(&l, head, 4), l < 4 || l > pendingSize_)) return -1;
  // The snappy stream begins with its plain length as a varint.
  size_t plain = 0;
  // Only bytes that belong to the stream and were read are offered: a length word of 10 leaves 6,
  // and a large section leaves 16 - 4 = 12. That is enough, as the varint of a 32-bit length takes
  // at most 5.
  size_t avail = (l < n ? l : n) - 4;
  if (!snappy::GetUncompressedLength(head + 4, avail, &plain)) return -1;
  return static_cast<int64_t>(plain);
}

int WfstContainerReader::unzipStored(char* dst, uint64_t plainSize) {
  if (!pending_) return res_err::kBadRes;
  uint32_t l = 0;
  bool ok = pendingSize_ >= 4 && std::fread(&l, 1, 4, file_) == 4 && l >= 4 && l <= pendingSize_;
  if (ok) {
    FileSource source(file_, l - 4);
    struct iovec out = {dst, static_cast<size_t>(plainSize)};
    ok = snappy::RawUncompressToIOVec(&source, &out, 1);
  }
  // The section counts as consumed even when unpacking fails. The offset comes from the stored
  // size because snappy may stop anywhere and FileSource reads ahead in blocks.
  pos_ += pendingSize_;
  int rc = skipPadding();
  if (!ok) {
    LOG(ERROR) << "MyVELM_OXA::snappy::Unzip function | VELM_OXA::snappy::RawUncompress err"
               << error_ret(-1);
    return res_err::kBadRes;
  }
  return rc;
}

int WfstContainerReader::checkDigest() {
  if (file_ == nullptr || pending_ || sectionsRead_ != sectionCount_) return res_err::kBadRes;
  // The digest covers everything after the container header up to pos_: section headers, stored
  // bytes and padding. The header is left out because it holds the digest itself.
  const uint64_t begin = start_ + kHeaderSize;
  bool ok = fseeko(file_, static_cast<off_t>(begin), SEEK_SET) == 0;
  STDMD5::MD5 digest;
  std::vector<char> buf(64 * 1024);
  for (uint64_t left = pos_ - begin; ok && left > 0;) {
    size_t want = left < buf.size() ? static_cast<size_t>(left) : buf.size();
    ok = std::fread(buf.data(), 1, want, file_) == want;
    digest.update(buf.data(), want);
    left -= want;
  }
  // Returns to the place where reading stopped, even after a failed read.
  ok = fseeko(file_, static_cast<off_t>(pos_), SEEK_SET) == 0 && ok;
  digest.finalize();
  char text[32];
  digest.hexdigest(text);
  // Both sides are 32 characters of text without a NUL, so the comparison goes by length and is
  // sensitive to case.
  if (!ok || std::memcmp(text, md5_, sizeof text) != 0) {
    LOG(ERROR) << "WfstContainerReader::checkDigest | the container's MD5 differs from that of "
                  "its sections: the file is damaged"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  return 0;
}

// The next header starts at the stored size rounded up to 4 bytes; the
// padding of the last section may be missing at the end of the file.
int WfstContainerReader::skipPadding() {
  // A stored size of 10 gives a pad of 2, and 12 gives 0. This must be worked out before
  // pendingSize_ is cleared below.
  uint64_t pad = (4 - pendingSize_ % 4) % 4;
  pos_ += pad < fileSize_ - pos_ ? pad : fileSize_ - pos_;
  pending_ = false;
  pendingSize_ = 0;
  if (fseeko(file_, static_cast<off_t>(pos_), SEEK_SET) != 0) {
    LOG(ERROR) << "fseek failed, offset = " << pos_ << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  return 0;
}
