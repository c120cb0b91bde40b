// WfstContainerReader: walks a network container file ("WfstRes" header and
// its sections) header by header. Every size and position read from the
// file is checked against the file's length before it is used. The WFST
// loader drives it; tests and fuzz targets use it alone.
#pragma once

#include <cstdint>
#include <cstdio>

// The fields of one 128-byte section header that the container uses.
struct WfstSectionInfo {
  char name[33];        // the 32-byte name field, always NUL-terminated here
  bool nameTerminated;  // the field itself holds a NUL
  uint32_t dialect;     // offset 40
  char md5[33];         // offset 62, 32 characters
  uint64_t storedSize;  // S, offset 96
  uint64_t plainSize;   // U, low 32 bits of offset 120
  bool compressed;      // codec "COMMON"

  // True when the name field is exactly `kind` followed by its NUL.
  bool is(const char* kind) const;
};

class WfstContainerReader {
 public:
  WfstContainerReader();
  ~WfstContainerReader();

  // Opens the file and reads the container header at `pos`. Returns 0;
  // 15009 when the file does not open; 15014 when `pos` is not inside the
  // file; 15008 when the header is cut short; 15006 when its name is not
  // "WfstRes".
  int open(const char* path, uint64_t pos);
  int sectionCount() const { return sectionCount_; }
  // MD5 field of the container header: 32 characters and a NUL.
  const char* md5() const { return md5_; }

  // Reads the next section header. Returns 0, or 15008 when there is no
  // further section, the header is cut short, its maker field is not
  // "velmora", or its stored bytes pass the end of the file.
  int nextSection(WfstSectionInfo* info);
  // Reads the stored bytes of the section just read into `dst` (room for
  // storedSize bytes) and moves to the next header. 0 or 15008.
  int readStored(char* dst);
  // Moves past the stored bytes of the section just read. 0 or 15008.
  int skipStored();
  // For a compressed section just read: its plain length from the snappy
  // stream's own header (the stored bytes stay unread), or -1.
  int64_t compressedPlainLength();
  // Decompresses the compressed section just read straight from the file
  // into `dst` of exactly `plainSize` bytes, reading the stored bytes in
  // small pieces (no copy of the whole stored section is held), and moves
  // to the next header. 0, or 15008 when the data does not decompress to
  // exactly `plainSize` bytes.
  int unzipStored(char* dst, uint64_t plainSize);
  // Once every section was read: compares the MD5 of the bytes after the
  // container header up to here (all section headers, stored bytes and
  // padding) with the container header's MD5 field. 0, or 15008 when they
  // differ or the bytes cannot be read again. One more pass over the file.
  int checkDigest();

 private:
  WfstContainerReader(const WfstContainerReader&) = delete;
  WfstContainerReader& operator=(const WfstContainerReader&) = delete;

  int skipPadding();

  FILE* file_;
  uint64_t fileSize_;
  uint64_t start_;        // file position of the container header
  uint64_t pos_;          // file position of the next unread byte
  uint64_t pendingSize_;  // stored size of the section just read
  bool pending_;          // a header was read and its stored bytes not yet
  int sectionCount_;
  int sectionsRead_;
  char md5_[33];
};
