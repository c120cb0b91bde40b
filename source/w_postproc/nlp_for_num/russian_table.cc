/*
 * Turns a Russian word list held as text into lookup tables: class names to ids, ids to decimal
 * strings, ids to word sets, and a wide-character index that tells whether a text contains a
 * listed word. Loading fills the name table first, because the list parser resolves class names
 * through it, and then rebuilds the index from the complete word map. The tables are globals with
 * no lock here, so loading and deleting must not overlap with readers.
 */
#include "postproc/russian_table.h"

#include <string>
#include <utility>
#include <vector>

#include "log/logging.h"
#include "util/string_util.h"
#include "util/text_encoding.h"

namespace VELM_OXA {

std::map<std::string, int> Rus_Info;
std::map<int, std::string> Rus_Num;
std::map<int, std::set<std::string>> Rus_Map;
// Derived from Rus_Map by Build, so a change to Rus_Map reaches FoundIn only after another Build.
RusWideWords Rus_Wide;

namespace {

// Class names by id: cardinals 0-36, scales 37-40, ordinals 41-88, then the
// classes without a value that mark words with a role in a handler.
const char* const kRussianClasses[] = {
    "number_0",
    "number_1",
    "number_2",
    "number_3",
    "number_4",
    "number_5",
    "number_6",
    "number_7",
    "number_8",
    "number_9",
    "number_10",
    "number_11",
    "number_12",
    "number_13",
    "number_14",
    "number_15",
    "number_16",
    "number_17",
    "number_18",
    "number_19",
    "number_20",
    "number_30",
    "number_40",
    "number_50",
    "number_60",
    "number_70",
    "number_80",
    "number_90",
    "number_100",
    "number_200",
    "number_300",
    "number_400",
    "number_500",
    "number_600",
    "number_700",
    "number_800",
    "number_900",
    "number_1000",
    "number_baiwan",
    "number_shiyi",
    "number_wanyi",
    "number_ord_1",
    "number_ord_2",
    "number_ord_3",
    "number_ord_4",
    "number_ord_5",
    "number_ord_6",
    "number_ord_7",
    "number_ord_8",
    "number_ord_9",
    "number_ord_10",
    "number_ord_11",
    "number_ord_12",
    "number_ord_13",
    "number_ord_14",
    "number_ord_15",
    "number_ord_16",
    "number_ord_17",
    "number_ord_18",
    "number_ord_19",
    "number_ord_20",
    "number_ord_30",
    "number_ord_40",
    "number_ord_50",
    "number_ord_60",
    "number_ord_70",
    "number_ord_80",
    "number_ord_90",
    "number_ord_100",
    "number_ord_200",
    "number_ord_300",
    "number_ord_400",
    "number_ord_500",
    "number_ord_600",
    "number_ord_700",
    "number_ord_800",
    "number_ord_900",
    "number_ord_1000",
    "number_ord_2000",
    "number_ord_3000",
    "number_ord_4000",
    "number_ord_5000",
    "number_ord_6000",
    "number_ord_7000",
    "number_ord_8000",
    "number_ord_9000",
    "number_ord_baiwan",
    "number_ord_shiyi",
    "number_ord_wanyi",
    "four_behind_point",
    "point_flag",
    "point_link",
    "one_half",
    "one_third",
    "one_fourth",
    "mixed_fraction",
    "fraction_suffix",
    "fraction_link",
    "percent_flag",
    "temp_flag",
    "hour",
    "minute",
    "quater",
    "half",
    "time_owe",
    "calcu_type",
    "add_",
    "sub_",
    "mul_",
    "div_",
    "div_symbol",
    "temp_symbol",
    "ordnum_suffix_1",
    "ordnum_suffix_2",
    "prefix_phone",
};
// A class's id is its position in the array, and RussianValues relies on the same order. The
// assertion below catches a changed count but not two swapped names.
const int kRussianClassCount = sizeof(kRussianClasses) / sizeof(kRussianClasses[0]);
static_assert(kRussianClassCount == 115, "class table");

// The values of the classes 0 to 88, by id. The cardinals (0 to 40) are 0
// and the counted run, the ordinals (41 to 88) the counted run and the
// thousands 2000 to 9000; each then ends with the three scales. The counted
// run is 1 to 20, the tens, the hundreds and 1000.

std::vector<std::string> RussianValues() {
  // The position in this vector is the class id, so the order of the pushes matters. Ids 1 to 20
  // hold 1 to 20, ids 21 to 27 the tens, 28 to 37 the hundreds and 1000, 38 to 40 the scales. The
  // ordinal round repeats this from 41, with 2000 to 9000 at 78 to 85 and its scales at 86 to 88.
  std::vector<std::string> values{"0"};
  for (bool ordinal : {false, true}) {
    for (int n = 1; n <= 20; ++n) values.push_back(std::to_string(n));
    for (int n = 30; n <= 90; n += 10) values.push_back(std::to_string(n));
    for (int n = 100; n <= 1000; n += 100) values.push_back(std::to_string(n));
    if (ordinal)
      for (int n = 2000; n <= 9000; n += 1000) values.push_back(std::to_string(n));
    for (const char* scale : {"1000000", "1000000000", "1000000000000"}) values.push_back(scale);
  }
  return values;
}

// Every split of the word list: trimmed, empty pieces dropped, quotes kept
// together and removed, no double-byte pairs.
std::vector<std::string> Split(const std::string& text, const char* seps) {
  std::vector<std::string> pieces;
  sp::split_str(text.c_str(), pieces, seps, true, true, true, true, false);
  return pieces;
}

}  // namespace

void BuildInfoMap(std::map<std::string, int>& info) {
  for (int id = 0; id < kRussianClassCount; ++id) info[kRussianClasses[id]] = id;
}

void BuildNumMap(std::map<int, std::string>& num) {
  const std::vector<std::string> values = RussianValues();
  for (size_t id = 0; id < values.size(); ++id) num[static_cast<int>(id)] = values[id];
}

// Reads lines of the form class=word|word and returns how many were applied; "number_2=a|b" stores
// {a, b} under id 2. Lines of another shape are skipped silently, and a skipped line does not stop
// the rest.
int ReadRusWordList(const std::string& text, const std::map<std::string, int>& info,
                    std::map<int, std::set<std::string>>& words) {
  int applied = 0;
  static const char kBom[] = "\xEF\xBB\xBF";
  const bool bom = text.compare(0, 3, kBom) == 0;
  const std::vector<std::string> lines = Split(bom ? text.substr(3) : text, "\n");
  for (const std::string& line : lines) {
    // Split drops empty pieces, so a line has a first character to test.
    if (line[0] == '#') continue;
    if (Split(line, "\t").size() != 1) continue;
    const std::vector<std::string> parts = Split(line, "=");
    if (parts.size() != 2) continue;
    const std::vector<std::string> list = Split(parts[1], "|");
    if (list.empty()) continue;
    auto it = info.find(parts[0]);
    if (it == info.end()) {
      LOG(WARNING) << "Russian word list: unknown class " << parts[0] << ", line skipped: \""
                   << line << "\"";
      continue;
    }
    // Assignment replaces the set: the last line for a class wins, also over words from an earlier
    // call, while classes the text does not name keep theirs.
    words[it->second] = std::set<std::string>(list.begin(), list.end());
    ++applied;
  }
  return applied;
}

void RusWideWords::Clear() {
  empty_word_ = false;
  count_ = 0;
  single_.clear();
  by_pair_.clear();
}

// Files each word by its first two characters, so that FoundIn compares only words that can start
// at a position. A word listed under two classes is counted and stored twice.
void RusWideWords::Build(const std::map<int, std::set<std::string>>& words) {
  Clear();
  for (const auto& cls : words) {
    for (const std::string& word : cls.second) {
      std::wstring wide = Utf82Wcs(word);
      ++count_;
      if (wide.empty()) {
        empty_word_ = true;
      } else if (wide.size() == 1) {
        single_.insert(wide[0]);
      } else {
        // The key is built from the word before push_back moves its contents away.
        by_pair_[Key(wide[0], wide[1])].push_back(std::move(wide));
      }
    }
  }
}

// Looks for a listed word at any position, inside longer words too. The pair lookup only narrows
// the choice; the full comparison decides, and it fails for a word that would run past the end of
// the text.
bool RusWideWords::FoundIn(const std::wstring& text) const {
  if (empty_word_) return true;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!single_.empty() && single_.count(text[i]) != 0) return true;
    if (i + 1 >= text.size() || by_pair_.empty()) continue;
    auto it = by_pair_.find(Key(text[i], text[i + 1]));
    if (it == by_pair_.end()) continue;
    for (const std::wstring& w : it->second) {
      if (text.compare(i, w.size(), w) == 0) return true;
    }
  }
  return false;
}

int AddRusWordList(const std::string& text) {
  BuildInfoMap(Rus_Info);
  BuildNumMap(Rus_Num);
  const int applied = ReadRusWordList(text, Rus_Info, Rus_Map);
  Rus_Wide.Build(Rus_Map);
  return applied;
}

void DelRusWordList() {
  Rus_Map.clear();
  Rus_Info.clear();
  Rus_Num.clear();
  Rus_Wide.Clear();
}

}  // namespace VELM_OXA
