// The Russian number word classes: the built-in class table (class name to
// id, 115 rows) and value table (id to digit string, 89 rows), and the three
// process-wide maps that post-processing's resource step fills from them and
// from the Russian word list ("PPROC_RUSLIST"), read by the Russian number
// parser. The maps have no lock of their own: they are written only while the
// word list is added or deleted, under post-processing's exclusive lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace VELM_OXA {

// Class name to class id; "number_0" has id 0.
extern std::map<std::string, int> Rus_Info;
// Class id to its value as decimal digits (ids 0 to 88).
extern std::map<int, std::string> Rus_Num;
// Class id to the words of that class, as the word list gives them (UTF-8).
extern std::map<int, std::set<std::string>> Rus_Map;

// Enters every row of the class table into `info`, replacing values already
// there; nothing is removed.
void BuildInfoMap(std::map<std::string, int>& info);
// Enters every row of the value table into `num`, replacing values already there.
void BuildNumMap(std::map<int, std::string>& num);

// Reads a Russian word list (the whole file as one text) into `words`, with
// class names looked up in `info`. Lines are cut at line feeds and trimmed;
// empty lines and lines beginning with "#" are skipped, and so is a line that
// holds a tab between two parts, that does not split at "=" into a class name
// and a word list, or whose word list (split at "|", words trimmed, empty
// ones dropped) is empty. Quoted parts are not split and lose their quotes.
// A UTF-8 byte-order mark at the start is skipped. Each line replaces the
// word set of its class. A line whose class name is not in `info` is skipped
// with a warning that quotes it. Returns the number of lines applied.
int ReadRusWordList(const std::string& text, const std::map<std::string, int>& info,
                    std::map<int, std::set<std::string>>& words);

// The words of Rus_Map as wide text (Utf82Wcs), grouped for a substring
// search: the Russian number filter asks whether a text holds any of them.
class RusWideWords {
 public:
  // Converts every word of `words` once.
  void Build(const std::map<int, std::set<std::string>>& words);
  void Clear();
  // True when `text` holds one of the words (an empty one is in every text).
  bool FoundIn(const std::wstring& text) const;
  size_t size() const { return count_; }

 private:
  static uint64_t Key(wchar_t a, wchar_t b) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
  }
  bool empty_word_ = false;
  size_t count_ = 0;
  std::set<wchar_t> single_;  // one-character words
  // Longer words by their first two characters.
  std::unordered_map<uint64_t, std::vector<std::wstring>> by_pair_;
};

// The wide words of Rus_Map, kept in step with it by the two calls below.
extern RusWideWords Rus_Wide;

// Adding the word list: BuildInfoMap, BuildNumMap, ReadRusWordList of `text`
// into Rus_Map, then Rus_Wide rebuilt. Returns the number of lines applied.
int AddRusWordList(const std::string& text);
// Deleting it: the three maps and Rus_Wide emptied.
void DelRusWordList();

}  // namespace VELM_OXA
