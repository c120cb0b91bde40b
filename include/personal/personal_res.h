// PersonalRes: a personal (hot) word list read from GBK text, one word per
// line, as sequences of word ids of a network's word table, with a sort
// index that orders the items by their id sequences for the decoder's
// hot-word tree. Built once when the list is added; read-only afterwards.
// Time: O(lines x line length) to read, O(items log items) to sort.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class WordSymsRes;

// One path of the hot-word tree: ids[firstId .. firstId + idCount - 1].
struct OneHotWordItem {
  float weight;
  int32_t firstId;
  int32_t idCount;
};

class PersonalRes {
 public:
  static const int kMaxCharacterLengthHotword = 64;  // bytes per line
  static const int kMaxLengthHotword = 32;           // characters per line
  static const int kMaxHotwordNum = 2000;            // valid lines per list
  static const int kMaxItemErrorThreshold = 200;     // bad lines per list

  explicit PersonalRes(const WordSymsRes* words) : lineCount(0), wordSyms(words) {}

  // Reads every line into ids and items. 0, or 15008 after more than 200
  // bad lines.
  int loadPersonalWord(const char* data, uint64_t size);
  // Adds the word-level item of a line (from its two-byte characters split
  // into words of the table) when it differs from the character count.
  void get_splitword_id(std::string_view line);
  // Sorts index[left .. right] in the order of the items' id sequences.
  void quickSort(uint16_t* index, int left, int right) const;
  // Fills sortIndex with every item in order.
  void buildSortIndex();
  // True when item a's id sequence comes before item b's.
  bool itemBefore(uint16_t a, uint16_t b) const;

  int32_t lineCount;
  std::vector<uint32_t> ids;
  std::vector<OneHotWordItem> items;
  std::vector<uint16_t> sortIndex;
  const WordSymsRes* wordSyms;  // borrowed from the WFST resource
};
