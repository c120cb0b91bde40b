// Writer of number grammar resources from a description text.
#include "num_grammar_writer/num_grammar_writer.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <set>
#include <sstream>

#include "nlp_grammar_format.h"
#include "nlp_hashmap.h"
#include "num_grammar_writer/num_grammar_model.h"
#include "util/text_encoding.h"

namespace num_grammar {

namespace {

// The upper bits of an arc's input id tell its kind. Label ids count up from their base, an except
// id carries the excluded unit in its low 16 bits, and any is one fixed value. Dump tells the arcs
// apart by the same bits.
const uint32_t kLabelIdBase = 0x01010000;
const uint32_t kAnyId = 0xFF000000;
const uint32_t kExceptIdBase = 0xFE000000;

std::string LineError(int line, const std::string& why) {
  return "line " + std::to_string(line) + ": " + why;
}

// --- Parsing -------------------------------------------------------------------

std::vector<std::string> Tokens(const std::string& line) {
  // Runs of blanks count as one separator, and a blank line gives an empty list, which Run skips.
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Fills a Grammar line by line. Arcs and the final item keep their state names as text until
// Finish looks them up, so a state may be used before it is declared. The grammar passed in should
// be fresh, since lines are added to what it holds.
class Parser {
 public:
  explicit Parser(Grammar* g) : g_(g) {}

  bool Run(const std::string& text, std::string* error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      // getline leaves the carriage return of a file with CRLF line ends, and it would become part
      // of the last token.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::vector<std::string> t = Tokens(line);
      if (t.empty() || t[0][0] == '#') continue;
      std::string why;
      if (!Line(t, number, &why)) {
        *error = LineError(number, why);
        return false;
      }
    }
    // State names can be resolved only now that the whole text has been read.
    return Finish(error);
  }

 private:
  // A token as 16-bit units; false on a bad escape or a zero unit.
  static bool Units(const std::string& token, std::u16string* out, std::string* why) {
    out->clear();
    for (size_t i = 0; i < token.size();) {
      if (token[i] == '\\') {
        if (i + 1 < token.size() && token[i + 1] == '\\') {
          out->push_back(u'\\');
          i += 2;
          continue;
        }
        if (i + 5 < token.size() && token[i + 1] == 'u') {
          int v = 0;
          for (int k = 2; k < 6; ++k) {
            const int d = HexDigit(token[i + k]);
            if (d < 0) {
              *why = "bad escape in \"" + token + "\"";
              return false;
            }
            v = v * 16 + d;
          }
          out->push_back(static_cast<char16_t>(v));
          i += 6;
          continue;
        }
        *why = "bad escape in \"" + token + "\" (use \\uXXXX or \\\\)";
        return false;
      }
      uint16_t u = 0;
      // The return value is taken as the number of bytes used up, so it moves i to the next
      // character.
      i += static_cast<size_t>(utf8ucs2(token.c_str() + i, &u));
      out->push_back(static_cast<char16_t>(u));
    }
    // Names are stored with a zero unit as their end, so a zero inside one would cut it short when
    // it is read back.
    for (char16_t u : *out)
      if (u == 0) {
        *why = "zero unit in \"" + token + "\"";
        return false;
      }
    return true;
  }

  bool Name(const std::string& token, std::u16string* out, std::string* why) {
    return Units(token, out, why);
  }

  // Picks the item by its first token, and whatever isn't a keyword is taken as a dictionary word.
  // Items other than dict close the open dictionary, so its words must follow it directly; blank
  // lines and comments in between do no harm.
  bool Line(const std::vector<std::string>& t, int line, std::string* why) {
    const std::string& k = t[0];
    if (k == "dict") return DictLine(t, why);
    if (k == "state") {
      if (t.size() != 2) return Bad(why, "state takes one name");
      std::u16string name;
      if (!Name(t[1], &name, why)) return false;
      if (state_index_.count(name) != 0) return Bad(why, "state " + t[1] + " declared twice");
      // The index is the order of declaration. Build uses it as the state id and as the order of
      // the records.
      state_index_[name] = static_cast<int>(g_->states.size());
      g_->states.push_back(name);
      dict_open_ = false;
      return true;
    }
    if (k == "final") {
      if (t.size() != 2) return Bad(why, "final takes one state name");
      if (!final_name_.empty()) return Bad(why, "final given twice");
      if (!Name(t[1], &final_name_, why)) return false;
      // Kept so that Finish can name this line if the state turns out not to exist.
      final_line_ = line;
      dict_open_ = false;
      return true;
    }
    if (k == "arc") return ArcLine(t, line, why);
    if (k == "names4") {
      if (g_->has_names4) return Bad(why, "names4 given twice");
      g_->has_names4 = true;
      // No names at all is allowed and gives an empty chunk 4, which differs from having no chunk
      // 4.
      for (size_t i = 1; i < t.size(); ++i) {
        std::u16string n;
        if (!Name(t[i], &n, why)) return false;
        g_->names4.push_back(n);
      }
      dict_open_ = false;
      return true;
    }
    if (k == "raw6") {
      if (g_->has_raw6) return Bad(why, "raw6 given twice");
      if (t.size() > 2) return Bad(why, "raw6 takes one hex string");
      g_->has_raw6 = true;
      // Without a string the chunk is written empty. "00ff10" gives the three bytes 0x00, 0xFF and
      // 0x10.
      const std::string hex = t.size() == 2 ? t[1] : "";
      if (hex.size() % 2 != 0) return Bad(why, "raw6 needs an even number of hex digits");
      for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]);
        const int lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return Bad(why, "raw6 takes hex digits");
        g_->raw6.push_back(static_cast<uint8_t>(hi * 16 + lo));
      }
      dict_open_ = false;
      return true;
    }
    if (k == "option") {
      if (t.size() != 2 || t[1] != "chunk2-twice") return Bad(why, "unknown option");
      g_->chunk2_twice = true;
      dict_open_ = false;
      return true;
    }
    return WordLine(t, why);
  }

  static bool Bad(std::string* why, const std::string& text) {
    *why = text;
    return false;
  }

  bool DictLine(const std::vector<std::string>& t, std::string* why) {
    if (t.size() < 3) return Bad(why, "dict takes a name and mode=0|1|2");
    Dict d;
    // The name serves for this check and for messages; it doesn't go into the resource.
    d.name = t[1];
    for (const Dict& o : g_->dicts)
      if (o.name == d.name) return Bad(why, "dictionary " + d.name + " declared twice");
    bool mode = false;
    for (size_t i = 2; i < t.size(); ++i) {
      if (t[i] == "mode=0" || t[i] == "mode=1" || t[i] == "mode=2") {
        if (mode) return Bad(why, "mode given twice");
        mode = true;
        // Index 5 is the digit after "mode=", so "mode=2" gives 2.
        d.mode = t[i][5] - '0';
      } else if (t[i] == "hash=unsigned") {
        d.unsigned_hash = true;
      } else if (t[i] == "extra") {
        d.extra = true;
      } else {
        return Bad(why, "unknown dict option " + t[i]);
      }
    }
    if (!mode) return Bad(why, "dict needs mode=0|1|2");
    // Order matters here: Build puts the last dictionary into the network and the others into the
    // container.
    g_->dicts.push_back(d);
    dict_open_ = true;
    return true;
  }

  bool WordLine(const std::vector<std::string>& t, std::string* why) {
    // A misspelt keyword ends up here when no dictionary is open. While one is open, the same line
    // is taken as a word with labels.
    if (!dict_open_) return Bad(why, "unknown item " + t[0]);
    if (t.size() < 2) return Bad(why, "a word needs at least one label");
    std::u16string word;
    if (!Units(t[0], &word, why)) return false;
    for (char16_t u : word)
      if (u == 0xFFFF) return Bad(why, "word with the unit FFFF");
    // A word given on a second line adds to the first: "ab X" followed by "ab Y" gives the labels
    // X and Y in that order. Repeated labels are kept.
    std::vector<std::u16string>& labels = g_->dicts.back().words[word];
    for (size_t i = 1; i < t.size(); ++i) {
      std::u16string label;
      if (!Name(t[i], &label, why)) return false;
      labels.push_back(label);
    }
    return true;
  }

  bool ArcLine(const std::vector<std::string>& t, int line, std::string* why) {
    // Done before the checks, so that word lines can't follow an arc.
    dict_open_ = false;
    if (t.size() < 4) return Bad(why, "arc takes FROM TO and a kind");
    Arc a;
    a.line = line;
    if (!Name(t[1], &a.from_name, why) || !Name(t[2], &a.to_name, why)) return false;
    size_t i = 3;
    const std::string& kind = t[i++];
    auto one_unit = [&](uint16_t* c) {
      if (i >= t.size()) return Bad(why, kind + " takes one character");
      std::u16string u;
      if (!Units(t[i++], &u, why)) return false;
      if (u.size() != 1) return Bad(why, kind + " takes exactly one character");
      *c = u[0];
      return true;
    };
    if (kind == "any") {
      a.kind = Arc::kAny;
    } else if (kind == "eps") {
      a.kind = Arc::kEps;
    } else if (kind == "except") {
      a.kind = Arc::kExcept;
      if (!one_unit(&a.ch)) return false;
    } else if (kind == "char") {
      a.kind = Arc::kChar;
      if (!one_unit(&a.ch)) return false;
    } else if (kind == "label") {
      a.kind = Arc::kLabel;
      if (i >= t.size()) return Bad(why, "label takes a name");
      if (!Name(t[i++], &a.label, why)) return false;
    } else {
      return Bad(why, "unknown arc kind " + kind);
    }
    bool weight = false;
    // The options may come in either order, each at most once.
    while (i < t.size()) {
      const std::string& o = t[i++];
      if (o.compare(0, 2, "w=") == 0) {
        if (weight) return Bad(why, "weight given twice");
        weight = true;
        char* end = nullptr;
        const long v = std::strtol(o.c_str() + 2, &end, 10);
        // The size test refuses a bare "w=", which strtol would read as 0. A number too large for
        // long comes back as its limit and fails the range test.
        if (o.size() == 2 || *end != '\0' || v < -32767 || v > 32767)
          return Bad(why, "weight outside -32767 to 32767");
        a.weight = static_cast<int32_t>(v);
      } else if (o == "open" || o == "close") {
        if (a.out != 0) return Bad(why, "open or close given twice");
        // These are the values stored as the arc's output type.
        a.out = o == "open" ? 1 : 7;
        // The next token is the output name unless it looks like an option, so "open w=2" has no
        // name. A name that reads "open", "close" or starts with "w=" must therefore be escaped,
        // as Escape does when dumping.
        if (i < t.size() && t[i].compare(0, 2, "w=") != 0 && t[i] != "open" && t[i] != "close")
          if (!Name(t[i++], &a.out_name, why)) return false;
      } else {
        return Bad(why, "unknown arc option " + o);
      }
    }
    g_->arcs.push_back(a);
    return true;
  }

  // Needs at least one state and a final state, then replaces the names on the arcs by state
  // indexes. The checks and Build rely on those indexes being valid.
  bool Finish(std::string* error) {
    if (g_->states.empty()) {
      *error = "description: no state";
      return false;
    }
    if (final_name_.empty()) {
      *error = "description: no final state";
      return false;
    }
    auto it = state_index_.find(final_name_);
    if (it == state_index_.end()) {
      *error = LineError(final_line_, "unknown state");
      return false;
    }
    g_->final_state = it->second;
    for (Arc& a : g_->arcs) {
      auto f = state_index_.find(a.from_name);
      auto to = state_index_.find(a.to_name);
      if (f == state_index_.end() || to == state_index_.end()) {
        *error = LineError(a.line, "unknown state");
        return false;
      }
      a.from = f->second;
      a.to = to->second;
    }
    return true;
  }

  Grammar* g_;
  // Maps a state name to its position in g_->states.
  std::map<std::u16string, int> state_index_;
  std::u16string final_name_;
  int final_line_ = 0;
  // True while word lines belong to the last dictionary in g_->dicts.
  bool dict_open_ = false;
};

// --- Checks ----------------------------------------------------------------------

// The line of an epsilon arc on a cycle of epsilon arcs, or 0.
int EpsilonCycleLine(const Grammar& g) {
  // Depth-first search over the epsilon arcs alone, with a stack on the heap so that long chains
  // don't deepen the call stack. Lines are counted from 1, which leaves 0 free to mean that there
  // is no cycle.
  const size_t n = g.states.size();
  std::vector<std::vector<const Arc*>> eps(n);
  for (const Arc& a : g.arcs)
    if (a.kind == Arc::kEps) eps[a.from].push_back(&a);
  // 0 is not visited, 1 is on the current path and 2 is finished, with no cycle behind it.
  std::vector<uint8_t> colour(n, 0);
  // A state on the path and the index of its next arc to follow.
  std::vector<std::pair<size_t, size_t>> stack;
  for (size_t root = 0; root < n; ++root) {
    if (colour[root] != 0) continue;
    colour[root] = 1;
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
      const size_t s = stack.back().first;
      if (stack.back().second == eps[s].size()) {
        colour[s] = 2;
        stack.pop_back();
        continue;
      }
      // The index moves on before a new state is pushed, so the search goes on with the next arc
      // when it comes back here.
      const Arc* a = eps[s][stack.back().second++];
      const size_t t = static_cast<size_t>(a->to);
      // The arc leads back into the current path. With arcs a to b and b to a, the search marks a
      // and b, then finds a marked and returns the line of the second arc. An arc from a state to
      // itself is found as well.
      if (colour[t] == 1) return a->line;
      if (colour[t] == 0) {
        colour[t] = 1;
        stack.emplace_back(t, 0);
      }
    }
  }
  return 0;
}

// --- Bytes -----------------------------------------------------------------------

void Put16(std::vector<uint8_t>* b, size_t off, uint16_t v) {
  (*b)[off] = static_cast<uint8_t>(v);
  (*b)[off + 1] = static_cast<uint8_t>(v >> 8);
}
// Stores the low byte first, so 0x01010000 becomes 00 00 01 01. Like the other Put functions it
// overwrites, so the bytes must already be there.
void Put32(std::vector<uint8_t>* b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(std::vector<uint8_t>* b, size_t off, uint64_t v) {
  for (int i = 0; i < 8; ++i) (*b)[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Append16(std::vector<uint8_t>* b, uint16_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
void Append32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// "ab" becomes 61 00 62 00 00 00: two bytes per unit and a zero unit at the end.
void AppendString(std::vector<uint8_t>* b, const std::u16string& s) {
  for (char16_t u : s) Append16(b, static_cast<uint16_t>(u));
  Append16(b, 0);
}
void Align8(std::vector<uint8_t>* b) {
  while (b->size() % 8 != 0) b->push_back(0);
}

// Must agree with the check in DumpDict, which feeds the bytes in the same order to recognise the
// hash.
uint16_t Hash(uint16_t c, uint32_t buckets, bool unsigned_bytes) {
  if (unsigned_bytes) return UnsignedHash(c, buckets);
  const uint8_t key[2] = {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8)};
  return hashmap_hash(key, 2, buckets);
}

// Dictionary data: head, trie nodes (breadth-first, children in unit order),
// child maps, value blocks, label names.
std::vector<uint8_t> DictData(const Dict& d) {
  // Node and map offsets count from the tree, value and name offsets from the start of out. The
  // node records get their room first and are filled in last, when the places of the maps and
  // value blocks are known.
  std::vector<uint8_t> out(nlp_fmt::kDictHeadSize, 0);
  if (d.words.empty()) return out;  // tree offset 0: an empty dictionary
  struct Node {
    // Children are indexes into trie, because the nodes move when that vector grows.
    std::map<uint16_t, int> kids;
    const std::vector<std::u16string>* labels = nullptr;
  };
  std::vector<Node> trie(1);
  for (const auto& w : d.words) {
    int n = 0;
    for (char16_t u : w.first) {
      auto it = trie[n].kids.find(static_cast<uint16_t>(u));
      if (it == trie[n].kids.end()) {
        trie.emplace_back();
        // Growing trie has made the old iterator useless, so a new one is taken through trie[n].
        it =
            trie[n].kids.emplace(static_cast<uint16_t>(u), static_cast<int>(trie.size() - 1)).first;
      }
      n = it->second;
    }
    // Points into d.words, which outlives the trie and isn't changed here.
    trie[n].labels = &w.second;
  }
  std::vector<int> order(1, 0);  // breadth-first
  // The list grows while it is walked. For the words "ab" and "b" the nodes are made as root, a,
  // ab, b, and the order becomes root, a, b, ab.
  for (size_t i = 0; i < order.size(); ++i)
    for (const auto& k : trie[order[i]].kids) order.push_back(k.second);
  // The root gets offset 0 and the others a larger one, so 0 is free to mean "no child" in the
  // maps.
  std::vector<uint32_t> at(trie.size());  // tree offset of each node
  for (size_t i = 0; i < order.size(); ++i)
    at[order[i]] = static_cast<uint32_t>(nlp_fmt::kNodeSize * i);

  const uint32_t tree = static_cast<uint32_t>(nlp_fmt::kDictHeadSize);
  Put32(&out, nlp_fmt::kDictTreeOffset, tree);
  out.resize(tree + nlp_fmt::kNodeSize * order.size(), 0);
  std::vector<uint32_t> map_at(trie.size(), 0);
  for (int n : order) {
    const Node& node = trie[n];
    if (node.kids.empty()) continue;
    map_at[n] = static_cast<uint32_t>(out.size() - tree);
    const size_t m = out.size();
    if (d.mode == 0) {
      // Slots without a child keep the zero from this resize.
      out.resize(m + nlp_fmt::kMapDirectEntries + 4 * nlp_fmt::kMapDirectCount, 0);
      for (const auto& k : node.kids)
        Put32(&out, m + nlp_fmt::kMapDirectEntries + 4 * static_cast<size_t>(k.first),
              at[k.second]);
    } else if (d.mode == 2) {
      out.resize(m + nlp_fmt::kMapEntries, 0);
      Put16(&out, m + nlp_fmt::kMapMode, 2);
      Put32(&out, m + nlp_fmt::kMapListCount, static_cast<uint32_t>(node.kids.size()));
      for (const auto& k : node.kids) {
        Append16(&out, k.first);
        Append16(&out, 0);
        Append32(&out, at[k.second]);
      }
    } else {
      // The count is stored in 16 bits, and 32768 is the largest power of two that fits.
      const uint32_t buckets =
          std::min<uint32_t>(hashmap_getMod(static_cast<uint32_t>(node.kids.size())), 32768);
      std::vector<std::vector<std::pair<uint16_t, uint32_t>>> bucket(buckets);
      for (const auto& k : node.kids)
        bucket[Hash(k.first, buckets, d.unsigned_hash)].emplace_back(k.first, at[k.second]);
      // Starts with one entry per bucket, in which a zero offset means an empty bucket. Overflow
      // lists are added behind them.
      std::vector<std::pair<uint16_t, uint32_t>> entries(buckets, std::make_pair(0, 0));
      for (uint32_t b = 0; b < buckets; ++b) {
        if (bucket[b].size() == 1) {
          entries[b] = bucket[b][0];
        } else if (bucket[b].size() > 1) {
          // The bucket's entry gives the index at which its list starts. With 4 buckets and two
          // children in bucket 1, entry 1 points to index 4, entry 4 holds the count 2, and
          // entries 5 and 6 are the children.
          entries[b] =
              std::make_pair(nlp_fmt::kMapOverflowKey, static_cast<uint32_t>(entries.size()));
          entries.emplace_back(0, static_cast<uint32_t>(bucket[b].size()));
          entries.insert(entries.end(), bucket[b].begin(), bucket[b].end());
        }
      }
      out.resize(m + nlp_fmt::kMapEntries, 0);
      Put16(&out, m + nlp_fmt::kMapBuckets, static_cast<uint16_t>(buckets));
      Put16(&out, m + nlp_fmt::kMapMode, 1);
      // An entry takes 8 bytes: the key, two bytes of padding and the 32-bit value.
      for (const auto& e : entries) {
        Append16(&out, e.first);
        Append16(&out, 0);
        Append32(&out, e.second);
      }
    }
  }
  // Value blocks, then the names they point at (each distinct name once).
  std::set<std::u16string> names;
  for (const auto& w : d.words) names.insert(w.second.begin(), w.second.end());
  std::vector<uint32_t> values_at(trie.size(), 0);
  std::vector<std::pair<size_t, const std::u16string*>> refs;  // entry offset field, name
  for (int n : order) {
    if (trie[n].labels == nullptr) continue;
    const std::vector<std::u16string>& labels = *trie[n].labels;
    values_at[n] = static_cast<uint32_t>(out.size());
    Append32(&out, static_cast<uint32_t>(labels.size()));
    for (const std::u16string& l : labels) {
      Append32(&out, static_cast<uint32_t>(2 * l.size()));
      // Notes where the offset field will stand before its zero is written, so the loop over refs
      // can put the real offset there.
      refs.emplace_back(out.size(), &l);
      Append32(&out, 0);
    }
    if (d.extra)
      for (size_t i = 0; i < labels.size(); ++i) Append32(&out, 0x000000FF);  // "no records", end
  }
  std::map<std::u16string, uint32_t> name_at;
  for (const std::u16string& n : names) {
    // Labels shared by several words thus point to one copy of the name.
    name_at[n] = static_cast<uint32_t>(out.size());
    AppendString(&out, n);
  }
  for (const auto& r : refs) Put32(&out, r.first, name_at[*r.second]);
  for (int n : order) {
    const size_t node = tree + at[n];
    out[node + nlp_fmt::kNodeExtraFlag] = d.extra ? 1 : 0;
    Put32(&out, node + nlp_fmt::kNodeChildMap, map_at[n]);
    Put32(&out, node + nlp_fmt::kNodeValues, values_at[n]);
  }
  return out;
}

void AppendChunk(std::vector<uint8_t>* net, int type, const std::vector<uint8_t>& data,
                 size_t* head_at) {
  *head_at = net->size();
  // Offsets rather than pointers are used because the buffer may move as it grows. The stored size
  // covers the data alone, so a reader has to add the head and tail to reach the next chunk, as
  // Dump does.
  net->resize(net->size() + nlp_fmt::kChunkHead, 0);
  Put32(net, *head_at + nlp_fmt::kChunkSize, static_cast<uint32_t>(data.size()));
  Put32(net, *head_at + nlp_fmt::kChunkType, static_cast<uint32_t>(type));
  net->insert(net->end(), data.begin(), data.end());
  net->resize(net->size() + nlp_fmt::kChunkTail, 0);
}

// Works from the inside out: label ids and output names, the label dictionary, the state records,
// the dictionaries, then the network with its chunks and last the container around them. Later
// parts need offsets from earlier ones. The limits are checked before image is touched, so a false
// return leaves it as it was passed in.
bool Build(const Grammar& g, Image* image, std::string* error) {
  // Labels and their ids, output names and their chunk-2 offsets.
  std::set<std::u16string> labels;
  for (const Dict& d : g.dicts)
    for (const auto& w : d.words) labels.insert(w.second.begin(), w.second.end());
  std::set<std::u16string> outs;
  for (const Arc& a : g.arcs) {
    // A label used by an arc gets an id even if no dictionary word carries it.
    if (a.kind == Arc::kLabel) labels.insert(a.label);
    if (!a.out_name.empty()) outs.insert(a.out_name);
  }
  std::map<std::u16string, uint32_t> label_id;
  // Ids go up in the sorted order of the set, so the order of the lines in the description doesn't
  // affect them.
  for (const std::u16string& l : labels)
    label_id[l] = kLabelIdBase + static_cast<uint32_t>(label_id.size());

  std::vector<uint8_t> out_labels;
  AppendString(&out_labels, u"");  // offset 0 stands for "no label"
  std::map<std::u16string, uint32_t> out_at;
  for (const std::u16string& o : outs) {
    // A byte offset: with the names In and Out, In lies at 2 behind the empty string and Out at 2
    // + 6 = 8.
    out_at[o] = static_cast<uint32_t>(out_labels.size());
    AppendString(&out_labels, o);
  }

  std::vector<uint8_t> label_dict(nlp_fmt::kLabelHead, 0);
  Put32(&label_dict, nlp_fmt::kLabelCount, static_cast<uint32_t>(labels.size()));
  Put32(&label_dict, nlp_fmt::kLabelTableSize,
        static_cast<uint32_t>(nlp_fmt::kLabelCellSize * labels.size()));
  Put32(&label_dict, nlp_fmt::kLabelMagicOffset, nlp_fmt::kLabelMagic);
  std::vector<uint8_t> strings;
  for (const std::u16string& l : labels) {
    // This offset counts from the start of the strings, which follow the cells, and not from the
    // start of the chunk.
    Append32(&label_dict, static_cast<uint32_t>(strings.size()));
    Append32(&label_dict, label_id[l]);
    AppendString(&strings, l);
  }
  label_dict.insert(label_dict.end(), strings.begin(), strings.end());

  // Net core: records in state order, arcs grouped and label arcs by id.
  const size_t n = g.states.size();
  // The arcs in a record carry no kind of their own; a reader tells them apart by the three counts
  // and the order of the groups. Char and label arcs share the third group.
  std::vector<std::vector<const Arc*>> fillers(n), eps(n), label_arcs(n);
  for (const Arc& a : g.arcs) {
    if (a.kind == Arc::kAny || a.kind == Arc::kExcept)
      fillers[a.from].push_back(&a);
    else if (a.kind == Arc::kEps)
      eps[a.from].push_back(&a);
    else
      label_arcs[a.from].push_back(&a);
  }
  auto input_id = [&](const Arc& a) -> uint32_t {
    switch (a.kind) {
      case Arc::kAny:
        return kAnyId;
      case Arc::kExcept:
        // For "except -" this is 0xFE000000 | 0x2D = 0xFE00002D.
        return kExceptIdBase | a.ch;
      case Arc::kChar:
        return nlp_fmt::CharId(a.ch);
      case Arc::kLabel:
        return label_id[a.label];
      // Epsilon arcs have the input id 0.
      default:
        return 0;
    }
  };
  std::vector<uint64_t> record_at(n);
  uint64_t body_size = 0;
  for (size_t s = 0; s < n; ++s) {
    // The record stores this count in 16 bits, while the other two counts have 32.
    if (fillers[s].size() > 0xFFFF) {
      *error = LineError(fillers[s].back()->line, "more than 65535 filler arcs on one state");
      return false;
    }
    // A stable sort keeps arcs with the same id in the order of the description, so a dumped
    // description gives the same bytes again.
    std::stable_sort(label_arcs[s].begin(), label_arcs[s].end(),
                     [&](const Arc* x, const Arc* y) { return input_id(*x) < input_id(*y); });
    // The places of the records are worked out before any is written, because an arc may lead to a
    // state further on.
    record_at[s] = body_size;
    body_size += nlp_fmt::kStateHead +
                 nlp_fmt::kArcSize * (fillers[s].size() + eps[s].size() + label_arcs[s].size());
  }
  // Keeps the chunk size within a signed 32-bit number, the type Dump reads it as, with some room
  // to spare.
  if (body_size > 0x7FFFFFFFu - nlp_fmt::kCoreHeadSize - 64) {
    *error = "description: grammar network too large";
    return false;
  }
  std::vector<uint8_t> core(nlp_fmt::kCoreHeadSize, 0);
  Put32(&core, nlp_fmt::kCoreStateCount, static_cast<uint32_t>(n));
  // States are referred to by the byte offset of their record in the body; this holds for the
  // final state here and for the arc targets below.
  Put32(&core, nlp_fmt::kCoreFinalOffset, static_cast<uint32_t>(record_at[g.final_state]));
  Put32(&core, nlp_fmt::kCoreBodySize, static_cast<uint32_t>(body_size));
  for (size_t s = 0; s < n; ++s) {
    const size_t r = core.size();
    core.resize(r + nlp_fmt::kStateHead, 0);
    Put16(&core, r + nlp_fmt::kStateFillers, static_cast<uint16_t>(fillers[s].size()));
    Put32(&core, r + nlp_fmt::kStateEpsilons, static_cast<uint32_t>(eps[s].size()));
    Put32(&core, r + nlp_fmt::kStateLabels, static_cast<uint32_t>(label_arcs[s].size()));
    Put32(&core, r + nlp_fmt::kStateId, static_cast<uint32_t>(s));
    // The order of the groups has to match the counts above: fillers, epsilons, then labels.
    for (const auto* group : {&fillers[s], &eps[s], &label_arcs[s]}) {
      for (const Arc* a : *group) {
        const size_t at = core.size();
        core.resize(at + nlp_fmt::kArcSize, 0);
        Put32(&core, at + nlp_fmt::kArcInput, input_id(*a));
        Put32(&core, at + nlp_fmt::kArcOutType, static_cast<uint32_t>(a->out));
        // The cast keeps the bits of a negative weight, so -3 is stored as 0xFFFFFFFD.
        Put32(&core, at + nlp_fmt::kArcWeight, static_cast<uint32_t>(a->weight));
        Put32(&core, at + nlp_fmt::kArcOutLabel, a->out_name.empty() ? 0 : out_at[a->out_name]);
        Put32(&core, at + nlp_fmt::kArcTarget, static_cast<uint32_t>(record_at[a->to]));
      }
    }
  }

  // Dictionaries: all but the last in the container, the last in chunk 5.
  std::vector<std::vector<uint8_t>> dicts;
  for (const Dict& d : g.dicts) {
    // A direct map takes 256 KB per node with children: refuse what cannot fit.
    std::set<std::u16string> inner;
    // Gathers the prefixes that have a continuation, which are the nodes that need a child map.
    // "ab" and "ac" give two, the empty prefix and "a". Counting them first refuses a huge
    // dictionary before DictData tries to allocate it.
    for (const auto& w : d.words)
      for (size_t k = 0; k < w.first.size(); ++k) inner.insert(w.first.substr(0, k));
    if (d.mode == 0 && inner.size() > 0x7FFFFFF0u / (4 * nlp_fmt::kMapDirectCount + 8)) {
      *error = "description: dictionary " + d.name + " too large for mode=0";
      return false;
    }
    dicts.push_back(DictData(d));
  }
  // Chunk 5 is written in every case, so a grammar without dictionaries gets an empty one.
  if (dicts.empty()) dicts.push_back(DictData(Dict()));
  for (const std::vector<uint8_t>& d : dicts)
    if (d.size() > 0x7FFFFFF0u) {
      *error = "description: dictionary too large";
      return false;
    }
  // The last dictionary leaves the list here, so the count and tables of the container don't
  // include it.
  const std::vector<uint8_t> own = dicts.back();
  dicts.pop_back();

  // The grammar network.
  Layout& lay = image->layout;
  std::vector<uint8_t> net(nlp_fmt::kNetHeadSize, 0);
  size_t head = 0;
  // Indexed by chunk type. The network head comes first, so no chunk starts at 0, and 0 can mean
  // that the chunk is absent.
  size_t chunk_at[7] = {};
  std::vector<size_t> chunk_data;  // data offsets in `net` of the chunks 1 and 5
  AppendChunk(&net, nlp_fmt::kChunkNetCore, core, &chunk_at[1]);
  if (g.chunk2_twice) {
    // The decoy has the same length and the same terminators as the real chunk, but its names are
    // all x: "In" becomes "xx". A reader that takes the first chunk 2 thus finds wrong names at
    // valid offsets. Its position goes into head, while chunk_at[2] gets that of the real one.
    std::vector<uint8_t> decoy = out_labels;
    for (size_t i = 0; i + 1 < decoy.size(); i += 2)
      if (decoy[i] != 0 || decoy[i + 1] != 0) {
        decoy[i] = 'x';
        decoy[i + 1] = 0;
      }
    AppendChunk(&net, nlp_fmt::kChunkOutLabels, decoy, &head);
  }
  AppendChunk(&net, nlp_fmt::kChunkOutLabels, out_labels, &chunk_at[2]);
  AppendChunk(&net, nlp_fmt::kChunkLabelDict, label_dict, &chunk_at[3]);
  if (g.has_names4) {
    std::vector<uint8_t> names;
    for (const std::u16string& s : g.names4) AppendString(&names, s);
    AppendChunk(&net, nlp_fmt::kChunkNames, names, &chunk_at[4]);
  }
  AppendChunk(&net, nlp_fmt::kChunkDict, own, &chunk_at[5]);
  // The order in which the chunks are appended is the one Dump insists on.
  if (g.has_raw6) AppendChunk(&net, nlp_fmt::kChunkOther, g.raw6, &chunk_at[6]);
  if (net.size() > 0xFFFFFFF0u) {
    *error = "description: grammar network too large";
    return false;
  }
  // The length includes the network head, so it can be set only after the last chunk.
  Put32(&net, nlp_fmt::kNetLength, static_cast<uint32_t>(net.size()));

  // The container.
  std::vector<uint8_t>& b = image->bytes;
  b.assign(nlp_fmt::kContainerHeadSize, 0);
  for (size_t i = 0; nlp_fmt::kTypeName[i] != 0; ++i)
    b[nlp_fmt::kTypeNameOffset + i] = nlp_fmt::kTypeName[i];
  Put64(&b, nlp_fmt::kDictCountOffset, dicts.size());
  lay.dict_blocks.clear();
  lay.dict_data.clear();
  for (size_t i = 0; i < dicts.size(); ++i) {
    // Padding goes in before the block starts, so the size stored below covers the block's head
    // and data but no padding.
    Align8(&b);
    const size_t block = b.size();
    b.resize(block + nlp_fmt::kBlockHeadSize, 0);
    // The data offset counts from the start of the block, whereas the table in the container head
    // holds the block's own offset in the file.
    Put64(&b, block + nlp_fmt::kBlockDataOffset, nlp_fmt::kBlockHeadSize);
    Put64(&b, block + nlp_fmt::kBlockDataSize, dicts[i].size());
    b.insert(b.end(), dicts[i].begin(), dicts[i].end());
    Put64(&b, nlp_fmt::kDictOffsetTable + 8 * i, block);
    Put64(&b, nlp_fmt::kDictSizeTable + 8 * i, b.size() - block);
    lay.dict_blocks.push_back(block);
    lay.dict_data.push_back(block + nlp_fmt::kBlockHeadSize);
  }
  Align8(&b);
  // From here the offsets within the network can be turned into file offsets by adding this one.
  lay.network = b.size();
  b.insert(b.end(), net.begin(), net.end());
  Put64(&b, nlp_fmt::kNetCountOffset, 1);
  Put64(&b, nlp_fmt::kNetOffsetTable, lay.network);
  Put64(&b, nlp_fmt::kNetSizeTable, net.size());

  // Chunks that weren't written keep 0 instead of a file offset.
  for (int t = 1; t <= nlp_fmt::kChunkTypes; ++t)
    lay.chunk[t] = chunk_at[t] == 0 ? 0 : lay.network + chunk_at[t];
  lay.body = lay.chunk[1] + nlp_fmt::kChunkHead + nlp_fmt::kCoreHeadSize;
  lay.records.clear();
  for (size_t s = 0; s < n; ++s) lay.records.push_back(lay.body + record_at[s]);
  // Added last, so dict_data follows the order of the description. It has one entry more than
  // dict_blocks, as this dictionary has no block of its own.
  lay.dict_data.push_back(lay.chunk[5] + nlp_fmt::kChunkHead);
  return true;
}

}  // namespace

// Parses, checks and then builds. The result is cleared at the start, and again if memory runs out
// halfway, so a failed call leaves an empty image.
bool Write(const std::string& text, Image* out, std::string* error) {
  *out = Image();
  Grammar g;
  if (!Parser(&g).Run(text, error)) return false;
  // Has to come after Run, which fills in the state indexes that the search follows.
  if (const int line = EpsilonCycleLine(g)) {
    *error = LineError(line, "epsilon arcs form a cycle");
    return false;
  }
  // One more than the container's limit, because the last dictionary goes into the network.
  if (g.dicts.size() > static_cast<size_t>(nlp_fmt::kMaxDicts) + 1) {
    *error = "description: more than 256 dictionaries";
    return false;
  }
  // A few nodes with direct maps are enough to ask for a lot of memory, so running out is reported
  // like other errors.
  try {
    return Build(g, out, error);
  } catch (const std::bad_alloc&) {
    *out = Image();
    *error = "description: out of memory";
    return false;
  }
}

// at throws std::out_of_range for an offset past the end.
void SetU8(Image* image, size_t offset, uint8_t value) { image->bytes.at(offset) = value; }
void SetU16(Image* image, size_t offset, uint16_t value) {
  // Checks the last byte to be written, because Put16 doesn't check. A bad offset thus throws
  // before anything has changed; the two setters below do the same for their widths.
  image->bytes.at(offset + 1);
  Put16(&image->bytes, offset, value);
}
void SetU32(Image* image, size_t offset, uint32_t value) {
  image->bytes.at(offset + 3);
  Put32(&image->bytes, offset, value);
}
void SetU64(Image* image, size_t offset, uint64_t value) {
  image->bytes.at(offset + 7);
  Put64(&image->bytes, offset, value);
}

// Takes both bytes as unsigned, low byte first. The unit 0x4E2D gives 0x2D, then 0x2D0 + 0x4E =
// 0x31E, and with 8 buckets the result is 6.
uint16_t UnsignedHash(uint16_t c, uint32_t buckets) {
  uint32_t h = 0;
  const uint32_t bytes[2] = {static_cast<uint32_t>(c & 0xFF), static_cast<uint32_t>(c >> 8)};
  for (uint32_t b : bytes) {
    h = ((h & 0x0FFFu) * 16u) + b;
    const uint32_t g = h & 0xF000u;
    // Bits that reach the top four of 16 are folded back lower down and cleared. For 0xFFFF,
    // 0x10EF becomes 0x10FF and then 0x00FF.
    if (g != 0) {
      h ^= g >> 8;
      h &= ~g;
    }
  }
  // The mask works as a remainder only if buckets is a power of two.
  return static_cast<uint16_t>(h & (buckets - 1));
}

bool ReadFile(const std::string& path, std::string* out) {
  // Binary mode keeps the bytes as they are, which resources need. An empty file gives an empty
  // string and true.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace num_grammar
