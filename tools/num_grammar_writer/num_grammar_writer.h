// Writer and dumper of number grammar resources ("PPROC_NUMBER" files) from
// and to a description text, one item per line ('#' starts a comment line):
//
//   dict NAME mode=0|1|2 [hash=unsigned] [extra]   a dictionary; its words follow
//   WORD LABEL...                                  a word and the labels it carries
//   state NAME                                     a grammar state (the first is the start)
//   final NAME                                     the final state (once)
//   arc FROM TO any|except C|eps|char C|label NAME [w=N] [open [OUT]|close [OUT]]
//   names4 [NAME...]                               chunk 4 with these names
//   raw6 [HEX]                                     chunk 6 with these bytes
//   option chunk2-twice                            a decoy chunk 2 before the real one
//
// Tokens are UTF-8; "\uXXXX" writes any 16-bit unit and "\\" a backslash (a
// token starting with a backslash is never a keyword). The last dictionary is
// the grammar network's own (chunk 5); the others are the container's, so one
// dictionary gives D = 0. Label ids are 0x01010000 + i in name order; output
// labels sit in chunk 2 after a dummy at offset 0; arcs are stored fillers
// first, then epsilons, then label arcs by ascending id. Mode 0 maps take
// 256 KB per node with children: keep such dictionaries tiny.
//
// Used by the tests, benchmarks and fuzz seeds of the number grammar matcher
// and by the num_grammar_write / num_grammar_dump commands. Write -> Dump ->
// Write gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace num_grammar {

// Where Write put the parts of an image: byte offsets from its start.
struct Layout {
  size_t network = 0;               // the grammar network's 92-byte head
  size_t chunk[7] = {};             // head of the last chunk of each type; 0 = none
  size_t body = 0;                  // net core body
  std::vector<size_t> records;      // state records, in state order
  std::vector<size_t> dict_blocks;  // the container's dictionary blocks
  std::vector<size_t> dict_data;    // data of every pool dictionary, chunk 5's last
};

struct Image {
  std::vector<uint8_t> bytes;
  Layout layout;
};

// Writes the resource that `text` describes. On a bad description: false and
// "line N: why" (or "description: why") in *error.
bool Write(const std::string& text, Image* out, std::string* error);

// The description that Write turns into `bytes` again. False when the bytes
// do not load or were not written by Write.
bool Dump(const uint8_t* bytes, size_t size, std::string* text, std::string* error);

// Field setters for tests that damage an image (little-endian).
void SetU8(Image* image, size_t offset, uint8_t value);
void SetU16(Image* image, size_t offset, uint16_t value);
void SetU32(Image* image, size_t offset, uint32_t value);
void SetU64(Image* image, size_t offset, uint64_t value);

// The writer's ELF hash over unsigned bytes (what "hash=unsigned" uses); the
// loader's hashmap_hash takes the bytes as signed.
uint16_t UnsignedHash(uint16_t c, uint32_t buckets);

// Reads a whole file into *out.
bool ReadFile(const std::string& path, std::string* out);

}  // namespace num_grammar
