// What a number grammar description holds, as the writer builds it and the
// dumper recovers it (num_grammar_writer.h). Internal to the writer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace num_grammar {

// Words that start an item line; a dictionary word equal to one is escaped.
inline bool IsKeyword(const std::string& t) {
  static const char* const kWords[] = {"dict", "state", "final", "arc", "names4", "raw6", "option"};
  for (const char* w : kWords)
    if (t == w) return true;
  return false;
}

struct Dict {
  std::string name;
  int mode = 1;  // child maps: 0 direct, 1 hashed, 2 list
  bool unsigned_hash = false;
  bool extra = false;
  std::map<std::u16string, std::vector<std::u16string>> words;  // word -> labels, in unit order
};

struct Arc {
  enum Kind { kAny, kExcept, kEps, kChar, kLabel };
  int line = 0;
  std::u16string from_name, to_name;
  int from = 0, to = 0;
  Kind kind = kAny;
  uint16_t ch = 0;       // except, char
  std::u16string label;  // label
  int32_t weight = 0;
  uint32_t out = 0;         // 0 none, 1 open, 7 close
  std::u16string out_name;  // empty: no output label
};

struct Grammar {
  std::vector<Dict> dicts;  // the last one is the grammar network's own
  std::vector<std::u16string> states;
  int final_state = 0;
  std::vector<Arc> arcs;
  bool chunk2_twice = false;
  bool has_names4 = false;
  std::vector<std::u16string> names4;
  bool has_raw6 = false;
  std::vector<uint8_t> raw6;
};

}  // namespace num_grammar
