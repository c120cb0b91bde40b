// Byte layout of the number grammar resource: the container, dictionary
// blocks, dictionary data (a character trie), the grammar network with its
// chunks, the net core and the label dictionary. Shared by the loader
// (nlp_res), the matcher and the writer and dumper under
// tools/num_grammar_writer, so both sides read one set of offsets.
//
// All fields are little-endian; the readers below assemble them byte by byte
// (no pointer casts), so no alignment or host byte order is assumed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nlp_fmt {

// --- Little-endian readers over bytes already checked to lie in a buffer ---
inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t I32(const uint8_t* p) {
  const uint32_t u = U32(p);
  return u < 0x80000000u ? static_cast<int32_t>(u)
                         : static_cast<int32_t>(static_cast<int64_t>(u) - 0x100000000LL);
}
inline uint64_t U64(const uint8_t* p) {
  return static_cast<uint64_t>(U32(p)) | (static_cast<uint64_t>(U32(p + 4)) << 32);
}
// `len` bytes at `off` lie inside `size` bytes (no overflow for any input).
inline bool Inside(uint64_t size, uint64_t off, uint64_t len) {
  return off <= size && len <= size - off;
}

// --- Container (from the first byte of the loaded buffer) ---
const size_t kTypeNameOffset = 168;
const char kTypeName[] = "nlp_grammar";
const size_t kDictCountOffset = 5680;
const size_t kDictOffsetTable = 5688;
const size_t kDictSizeTable = 7736;
const size_t kNetCountOffset = 9784;
const size_t kNetOffsetTable = 9792;
const size_t kNetSizeTable = 11840;
const size_t kTailValueOffset = 13888;
const size_t kContainerHeadSize = 13896;
const int kTableEntries = 256;
const int kMaxDicts = 255;  // the pool holds 256 with the grammar's own

// --- Dictionary block (at its container offset) ---
const size_t kBlockDataOffset = 1448;  // 64-bit offset of the data from the block
const size_t kBlockDataSize = 1456;    // 64-bit size; its low 32 bits are used
const size_t kBlockHeadSize = 1464;

// --- Dictionary data: head, trie nodes, child maps, value blocks ---
const size_t kDictTreeOffset = 4;  // tree offset T from the data start; 0 = empty
const size_t kDictHeadSize = 8;
const size_t kNodeSize = 12;
const size_t kNodeExtraFlag = 3;
const size_t kNodeChildMap = 4;  // from the tree base; 0 = no children
const size_t kNodeValues = 8;    // from the data start; 0 = no word ends here
const size_t kMapBuckets = 0;    // M, 16 bits
const size_t kMapMode = 2;       // 16 bits: 0 direct, 1 hashed, 2 list
const size_t kMapDirectEntries = 4;
const uint32_t kMapDirectCount = 65536;
const size_t kMapListCount = 4;
const size_t kMapEntries = 8;
const size_t kMapEntrySize = 8;  // 16-bit key, 16 bits unused, 32-bit value
const uint16_t kMapOverflowKey = 0xFFFF;
const size_t kValueEntries = 4;    // after the 32-bit count
const size_t kValueEntrySize = 8;  // 32-bit byte length, 32-bit offset
const size_t kMaxLabelNameBytes = 127;

// --- Grammar network ---
const size_t kNetHeadSize = 92;
const size_t kNetLength = 88;  // total length L, head included
const size_t kChunkSize = 8;   // signed data size S
const size_t kChunkType = 12;
const size_t kChunkHead = 16;
const size_t kChunkTail = 8;
const int kChunkTypes = 6;
enum ChunkType {
  kChunkNetCore = 1,
  kChunkOutLabels = 2,
  kChunkLabelDict = 3,
  kChunkNames = 4,
  kChunkDict = 5,
  kChunkOther = 6
};

// Net core head (chunk 1), followed by the body of state records.
const size_t kCoreHeadSize = 152;
const size_t kCoreStateCount = 0;
const size_t kCoreAnyOffset = 12;
const size_t kCoreFinalOffset = 16;
const size_t kCoreBodySize = 20;

// State record and grammar arc.
const size_t kStateFillers = 0;  // 16 bits, unsigned
const size_t kStateEpsilons = 4;
const size_t kStateLabels = 8;
const size_t kStateId = 12;
const size_t kStateHead = 16;
const size_t kArcSize = 36;
const size_t kArcInput = 0;
const size_t kArcOutType = 4;
const size_t kArcWeight = 8;
const size_t kArcOutLabel = 24;
const size_t kArcTarget = 28;

// Label dictionary (chunk 3).
const size_t kLabelCount = 0;
const size_t kLabelTableSize = 4;
const size_t kLabelMagicOffset = 12;
const uint32_t kLabelMagic = 0x12345678;
const size_t kLabelHead = 16;
const size_t kLabelCellSize = 8;  // 32-bit name offset in the string area, 32-bit id

// Input ids.
const uint32_t kCharIdBase = 0x01000000;
inline uint32_t CharId(uint16_t c) { return kCharIdBase | c; }
inline bool IsFillerId(uint32_t id) { return (id >> 24) >= 254; }
inline bool IsExcludeFillerId(uint32_t id) { return (id >> 24) == 254; }

// Output types of a grammar arc: 0 none, 1 to 6 open a span, 7 and above close.
inline bool OpensSpan(uint32_t type) { return type >= 1 && type <= 6; }
inline bool ClosesSpan(uint32_t type) { return type >= 7; }

}  // namespace nlp_fmt
