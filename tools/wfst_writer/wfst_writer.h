// WfstWriter: builds "WFST" network container files from plain inputs: the
// network as AT&T text (as fstprint writes it), a word list with
// pronunciations, a triphone list, a triphone-to-state map, and optional
// vowel-to-pinyin and letter-to-phone sections. Sections are written
// compressed ("COMMON": snappy over the scrambled bytes) or plain, with
// their headers and MD5 texts. Used by tests and the wfst_writer command;
// the low-level builders also make deliberately broken sections for tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wfst_writer {

struct NetArc {
  uint32_t next = 0;
  uint32_t input = 0;   // triphone id, 0 for epsilon
  uint32_t output = 0;  // word id, 0 for none
  uint16_t weight = 0;  // cost in 1/256 units
};

struct NetNode {
  int8_t level = 0;
  uint32_t firstArc = 0;
  uint16_t emitting = 0;
  uint16_t epsilon = 0;
};

struct Network {
  std::vector<NetNode> nodes;
  std::vector<int32_t> finals;
  std::vector<NetArc> arcs;
  int16_t maxLevel = 0;
  int16_t version = 1000;
};

struct Word {
  std::string text;
  std::vector<std::vector<int16_t>> pronunciations;  // phone ids, without end marks
  std::vector<std::vector<uint32_t>> units;          // kind-3 tables only
};

struct Section {
  std::string name;
  std::string data;        // plain data
  bool compressed = true;  // "COMMON", else "NULL"
  uint32_t dialect = 0;
};

// One line of a triphone list after the list's reading rules.
struct TriphoneLine {
  std::string text;
  int left = -1, centre = -1, right = -1;  // phone ids; all -1 for a single phone
};

class WfstWriter {
 public:
  // --- Section payloads (plain data) ---
  // 544-byte header and the packed tables, exactly as given.
  static std::string NetworkPlain(const Network& net);
  // Word table; kind 3 (with units and unit strings) when `withUnits`.
  static bool WordsPlain(const std::vector<Word>& words, bool withUnits,
                         const std::vector<std::string>& unitStrings, std::string* out,
                         std::string* err);
  // Binary triphone table of a text list (the same ids as the text form).
  static bool TriphonesBinary(const std::string& list, std::string* out, std::string* err);
  static std::string StateMapPlain(const std::vector<int16_t>& units);
  static std::string PinyinPlain(const std::vector<std::pair<std::string, std::string>>& rows);

  // --- Text inputs ---
  // Reads a triphone list as the text form does: the sorted phone names and
  // the kept lines with their phone ids (the line index is the triphone id).
  static void ReadTriphoneList(const std::string& list, std::vector<std::string>* phones,
                               std::vector<TriphoneLine>* lines);
  // AT&T text: "src dst in out [weight]" arcs and "state [weight]" finals.
  // Labels are numbers or names (input: triphone list lines, output: word
  // texts, "<eps>" is 0). The first state listed becomes node 0; arcs are
  // ordered emitting first, each group by weight; levels follow the
  // epsilon arcs (every epsilon arc leads to a lower level).
  static bool NetworkFromAtt(const std::string& text, const std::vector<std::string>& triphoneNames,
                             const std::vector<std::string>& wordTexts, Network* net,
                             std::string* err);
  // Word list: a word per line, then its phones; "|" separates
  // pronunciations. Phone names are looked up in `phones` (-1 if absent).
  static bool WordsFromText(const std::string& text, const std::vector<std::string>& phones,
                            std::vector<Word>* words, std::string* err);
  // Syllables of the words (kind-3 units): line i holds word i's
  // pronunciations as pinyin syllables with tone digits, "|" between them
  // ("zhang1 san1 | zhang3 san1"); an empty line, or a word past the last
  // line, has none. Each syllable becomes one entry (tone bits 0-2, id bits
  // 3-16, class bits 17-31); ids index `unitStrings` (the syllable texts)
  // and, like the classes, are numbered as first seen. Fails on a syllable
  // that is not lower-case letters and one digit 0-7, on more lines than
  // words, and on more ids or classes than the entry holds.
  static bool SyllablesFromText(const std::string& text, std::vector<Word>* words,
                                std::vector<std::string>* unitStrings, std::string* err);
  // The class of a syllable: without its tone, initials zh, ch, sh read as
  // z, c, s and n as l, finals eng and ing as en and in ("zheng4" -> "zen").
  static std::string SyllableClass(const std::string& syllable);

  // --- Files ---
  // 128-byte section header for plain data and stored bytes.
  static std::string SectionHeader(const std::string& name, uint32_t dialect,
                                   const std::string& md5, uint64_t storedSize, uint64_t plainSize,
                                   bool compressed, uint16_t count);
  // The stored bytes of a section (compressed or as they are).
  static std::string StoredBytes(const Section& s);
  // Whole container: "WfstRes" header, then each section's header and
  // stored bytes padded to 4 bytes.
  static std::string Container(const std::vector<Section>& sections);
  static std::string Md5Hex(const std::string& data);
  static bool WriteFile(const std::string& path, const std::string& bytes);
};

}  // namespace wfst_writer
