/*
 * Turns text descriptions of a decoding network, word lists, triphones and small tables into the
 * bytes of a sectioned resource file. The readers parse text into structs, the encoders ending in
 * Plain or Binary pack those into little-endian tables, and Container wraps each table in a
 * header, optionally scrambled and compressed. Ids are positions in lists, so the steps depend on
 * each other: the triphone list yields the phone ids that words use, and triphone and word order
 * give the network its labels. Parsers and encoders that can fail return false with a message
 * through err.
 */
#include "wfst_writer/wfst_writer.h"

#include <snappy.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include "util/md5.h"
#include "wfst/wfst_net.h"
#include "wfst/wfst_section_codec.h"
#include "wfst/word_syms_res.h"

namespace wfst_writer {

namespace {

// The put functions overwrite bytes in place, low byte first, so the string must already reach
// past the field; the append functions grow the string instead.
void put16(std::string* s, size_t at, uint16_t v) {
  (*s)[at] = static_cast<char>(v & 0xFF);
  (*s)[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}
void put64(std::string* s, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) (*s)[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}
void append16(std::string* s, uint16_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>(v >> 8));
}
void append32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}
void append64(std::string* s, uint64_t v) {
  for (int i = 0; i < 8; ++i) s->push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

std::vector<std::string> split_ws(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string t;
  while (in >> t) out.push_back(t);
  return out;
}

// Drops a trailing carriage return so that files with either line ending parse alike. Blank lines
// are kept, which lets callers count lines.
std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// Lets a caller set the message and return false in one statement; err may be null.
bool fail(std::string* err, const std::string& what) {
  if (err != nullptr) *err = what;
  return false;
}

// A label as a number, or the index of its name in `names`.
bool label_of(const std::string& tok, const std::unordered_map<std::string, uint32_t>& names,
              uint32_t* out) {
  // Epsilon is 0 whatever the name list says, since 0 is the label that marks an epsilon arc.
  if (tok == "<eps>") {
    *out = 0;
    return true;
  }
  // Names are tried before numbers, so a word spelled "12" gives its own index and not label 12.
  auto it = names.find(tok);
  if (it != names.end()) {
    *out = it->second;
    return true;
  }
  char* end = nullptr;
  unsigned long v = std::strtoul(tok.c_str(), &end, 10);
  // The whole token must be a decimal number that fits 32 bits; "12x" is refused because parsing
  // stops before its end.
  if (tok.empty() || *end != 0 || v > 0xFFFFFFFFul) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

// Lays out a fixed header, then 8 bytes per node, 4 per final state and 10 per arc. The counts in
// the header are what locate the later blocks, as no offsets are stored.
std::string WfstWriter::NetworkPlain(const Network& net) {
  std::string s(kWfstNetHeaderSize, '\0');
  put16(&s, 0, static_cast<uint16_t>(net.version));
  put32(&s, 16, static_cast<uint32_t>(net.nodes.size()));
  put32(&s, 20, static_cast<uint32_t>(net.finals.size()));
  put32(&s, 24, static_cast<uint32_t>(net.arcs.size()));
  put16(&s, 28, static_cast<uint16_t>(net.maxLevel));
  s.reserve(s.size() + 8 * net.nodes.size() + 4 * net.finals.size() + 10 * net.arcs.size());
  for (const NetNode& n : net.nodes) {
    // The level takes the low byte and the arc index the 24 bits above it: level 2 with first arc
    // 5 gives 0x502.
    append32(&s, static_cast<uint8_t>(n.level) | n.firstArc << 8);
    append16(&s, n.emitting);
    append16(&s, n.epsilon);
  }
  for (int32_t f : net.finals) append32(&s, static_cast<uint32_t>(f));
  for (const NetArc& a : net.arcs) {
    uint8_t b[10];
    // An arc is 80 bits: weight in bits 0-15, next node in 16-37, input label in 38-60 and output
    // label in 61-79. The output label straddles the 64-bit word, so its low 3 bits go here and
    // the other 16 into the last two bytes. Output 13 (binary 1101) puts 5 here and 1 in hi. The
    // masks drop excess bits silently; NetworkFromAtt checks the ranges beforehand.
    uint64_t lo = static_cast<uint64_t>(a.weight) | static_cast<uint64_t>(a.next & 0x3FFFFF) << 16 |
                  static_cast<uint64_t>(a.input & 0x7FFFFF) << 38 |
                  static_cast<uint64_t>(a.output & 0x7) << 61;
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(lo >> (8 * i));
    uint32_t hi = (a.output & 0x7FFFF) >> 3;
    b[8] = static_cast<uint8_t>(hi & 0xFF);
    b[9] = static_cast<uint8_t>(hi >> 8);
    s.append(reinterpret_cast<const char*>(b), 10);
  }
  return s;
}

// Builds each column of the table as its own string in word order, then joins them behind a
// 64-byte header that records where each one starts. The sorted index is the one column not in
// word order. On failure out is left untouched.
bool WfstWriter::WordsPlain(const std::vector<Word>& words, bool withUnits,
                            const std::vector<std::string>& unitStrings, std::string* out,
                            std::string* err) {
  std::string text, lengths, index, phones, counts, advances, unitData, unitCounts, strings;
  std::vector<uint64_t> entries;
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    // The length is stored in a single byte, and up to 127 it reads the same whether that byte is
    // signed or not.
    if (w.text.size() > 127) return fail(err, "word longer than 127 bytes: " + w.text);
    if (w.pronunciations.size() > 127) return fail(err, "more than 127 pronunciations: " + w.text);
    text += w.text;
    text.push_back('\0');
    lengths.push_back(static_cast<char>(w.text.size()));
    // Packs the text key into the low 40 bits and the word id into the 24 bits above, so that one
    // 64-bit entry links a key to its word.
    entries.push_back(WordSymsRes::textKey(w.text.data(), w.text.size()) | static_cast<uint64_t>(i)
                                                                               << 40);
    // Counts 16-bit entries, not bytes, and includes the end marker of each pronunciation: "a b |
    // c" gives 3 + 2 = 5. Adding up the advances of earlier words gives the start of a word's
    // phones.
    size_t advance = 0;
    for (const auto& p : w.pronunciations) {
      for (int16_t ph : p) append16(&phones, static_cast<uint16_t>(ph));
      append16(&phones, static_cast<uint16_t>(kPronunciationEnd));
      advance += p.size() + 1;
    }
    if (advance > 255) return fail(err, "more than 255 phone entries: " + w.text);
    counts.push_back(static_cast<char>(w.pronunciations.size()));
    advances.push_back(static_cast<char>(advance));
    if (withUnits) {
      if (w.units.size() > 127) return fail(err, "more than 127 units: " + w.text);
      unitCounts.push_back(static_cast<char>(w.units.size()));
      // Each word's record opens with a zero byte, then one size byte per unit, then all ids as
      // 32-bit values. Units {7, 8} and {9} give 0, 2, 1 and 12 bytes of ids. A word without units
      // still has the zero byte.
      unitData.push_back('\0');
      for (const auto& u : w.units) {
        if (u.size() > 255) return fail(err, "unit with more than 255 ids: " + w.text);
        unitData.push_back(static_cast<char>(u.size()));
      }
      for (const auto& u : w.units)
        for (uint32_t id : u) append32(&unitData, id);
    }
  }
  // The word id has only the top 24 bits of an index entry; a larger one would be shifted out of
  // it.
  if (words.size() >= (1u << 24)) return fail(err, "more words than 24-bit ids hold");
  // Compares the key bits first, because the id sits in the high bits and a plain numeric sort
  // would order by word id. Words with equal keys end up next to each other, lowest id first.
  std::sort(entries.begin(), entries.end(), [](uint64_t a, uint64_t b) {
    uint64_t ka = a & ((1ull << 40) - 1), kb = b & ((1ull << 40) - 1);
    return ka != kb ? ka < kb : a < b;
  });
  for (uint64_t e : entries) append64(&index, e);
  for (const std::string& u : unitStrings) {
    strings += u;
    strings.push_back('\0');
  }

  std::string s(64, '\0');
  put16(&s, 4, withUnits ? 3 : 2);
  // Notes the current size as the block's offset before appending, so offsets count from the start
  // of the header and the first block is at 64. The blocks are not padded: 27 bytes of text put
  // the lengths at 91.
  auto place = [&s](size_t field, const std::string& block) {
    put32(&s, field, static_cast<uint32_t>(s.size()));
    s += block;
  };
  place(8, text);
  place(12, lengths);
  place(16, index);
  place(20, phones);
  place(24, counts);
  place(28, advances);
  // For kind 2 these three offset fields stay zero.
  if (withUnits) {
    place(32, unitData);
    place(36, unitCounts);
    place(40, strings);
  }
  // Words and index entries are given as counts, while the text, phone and string sizes are in
  // bytes; the text size includes the terminating zeros.
  put32(&s, 44, static_cast<uint32_t>(words.size()));
  put32(&s, 48, static_cast<uint32_t>(entries.size()));
  put32(&s, 52, static_cast<uint32_t>(text.size()));
  put32(&s, 56, static_cast<uint32_t>(phones.size()));
  put32(&s, 60, static_cast<uint32_t>(withUnits ? strings.size() : 0));
  *out = s;
  return true;
}

// Works in two passes, as phone ids are known only once all names have been collected and sorted.
// The index of a kept line is its triphone id, so skipping or keeping a line changes the ids of
// all that follow.
void WfstWriter::ReadTriphoneList(const std::string& list, std::vector<std::string>* phones,
                                  std::vector<TriphoneLine>* lines) {
  std::vector<TriphoneLine> kept;
  std::set<std::string> names;
  size_t start = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    // Either character ends a line, so "\r\n" yields an extra empty line that is skipped below.
    // Text after the last line end is not taken.
    if (list[i] != '\n' && list[i] != '\r') continue;
    std::string line = list.substr(start, i - start);
    start = i + 1;
    // A longer line starting with '#' or '=' ends the list; it is not skipped as a comment.
    if (line.size() > 1 && (line[0] == '#' || line[0] == '=')) break;
    // One-character lines are dropped, except "-", which keeps its place and so its id but adds no
    // phone.
    if (line.empty() || (line.size() == 1 && line != "-")) continue;
    TriphoneLine tl;
    tl.text = line;
    size_t dash = line.find('-');
    if (line.size() > 1 && dash != std::string::npos) {
      size_t plus = line.find('+', dash + 1);
      // A line with a dash must have the form left-centre+right with a nonempty left part; others
      // are dropped and use up no id.
      if (dash == 0 || plus == std::string::npos) continue;
      names.insert(line.substr(0, dash));
      names.insert(line.substr(dash + 1, plus - dash - 1));
      names.insert(line.substr(plus + 1));
    } else if (line != "-") {
      names.insert(line);
    }
    kept.push_back(tl);
  }
  // The set sorts names and removes duplicates, so phone ids follow byte order and not the order
  // in the list. Adding a phone can therefore renumber others, and word tables must be built from
  // the same list.
  phones->assign(names.begin(), names.end());
  std::map<std::string, int> id;
  for (size_t i = 0; i < phones->size(); ++i) id[(*phones)[i]] = static_cast<int>(i);
  for (TriphoneLine& tl : kept) {
    size_t dash = tl.text.find('-');
    // Single phones and "-" keep the default left, centre and right of TriphoneLine.
    if (tl.text.size() < 2 || dash == std::string::npos) continue;
    size_t plus = tl.text.find('+', dash + 1);
    tl.left = id[tl.text.substr(0, dash)];
    tl.centre = id[tl.text.substr(dash + 1, plus - dash - 1)];
    tl.right = id[tl.text.substr(plus + 1)];
  }
  lines->swap(kept);
}

// Writes an array of 32-bit words: first an n by n directory indexed by left and centre phone,
// then the records of each group of right phones. The result holds this table and the phone names
// as two uncompressed sections with their own headers.
bool WfstWriter::TriphonesBinary(const std::string& list, std::string* out, std::string* err) {
  std::vector<std::string> phones;
  std::vector<TriphoneLine> lines;
  ReadTriphoneList(list, &phones, &lines);
  uint64_t n = phones.size();
  std::map<std::pair<int, int>, std::map<int, int>> groups;
  int sil = -1, blank = -1;
  for (size_t i = 0; i < n; ++i) {
    if (phones[i] == "sil") sil = static_cast<int>(i);
    if (phones[i] == "blank") blank = static_cast<int>(i);
  }
  // The silence and blank triphones are found as (sil, sil, sil) and
  // (blank, blank, blank): their single-phone lines enter the table there
  // unless the list names such a triphone itself.
  std::map<int, int> single;
  // Starts at 1, so the first line never enters the table. emplace keeps the first id when a
  // triphone is listed twice.
  for (size_t id = 1; id < lines.size(); ++id) {
    const TriphoneLine& tl = lines[id];
    if (tl.left >= 0)
      groups[{tl.left, tl.centre}].emplace(tl.right, static_cast<int>(id));
    else if (tl.text == "sil" && sil >= 0)
      single.emplace(sil, static_cast<int>(id));
    else if (tl.text == "blank" && blank >= 0)
      single.emplace(blank, static_cast<int>(id));
  }
  // Added after the listed triphones, because emplace does not replace an entry that is already
  // there.
  for (const auto& s : single) groups[{s.first, s.first}].emplace(s.first, s.second);
  if (n >= 512) return fail(err, "binary triphone tables hold at most 511 phones");
  // A zero directory entry means that no triphone has this left and centre phone. Real entries
  // cannot be zero, since groups start behind the directory and are never empty.
  std::vector<uint32_t> table(n * n, 0);
  for (const auto& g : groups) {
    // A directory entry has 9 bits for the group size above 23 bits for the index of its first
    // record. With 6 phones the directory takes 36 words, so a first group of two records is
    // stored as 36 | 2 << 23.
    if (g.second.size() > 511) return fail(err, "group with more than 511 right phones");
    uint64_t first = table.size();
    if (first + g.second.size() > (1u << 23)) return fail(err, "table too large");
    table[g.first.first * n + g.first.second] =
        static_cast<uint32_t>(first) | static_cast<uint32_t>(g.second.size()) << 23;
    // The map yields right phones in ascending order, so each group is sorted by phone id. A
    // record holds the phone in its low 10 bits and the triphone id above: phone 3 with triphone 2
    // is 3 + 2048 = 2051.
    for (const auto& e : g.second) {
      if (e.second >= (1 << 21)) return fail(err, "triphone id above 22 bits");
      table.push_back(static_cast<uint32_t>(e.first & 0x3FF) | static_cast<uint32_t>(e.second)
                                                                   << 10);
    }
  }
  std::string names;
  for (const std::string& p : phones) {
    names += p;
    names.push_back('\0');
  }
  std::string t(reinterpret_cast<const char*>(table.data()), table.size() * 4);
  *out = SectionHeader("TriphoneTable", 0, Md5Hex(t), t.size(), t.size(), false, 1) + t +
         SectionHeader("PhoneNames", 0, Md5Hex(names), names.size(), names.size(), false, 1) +
         names;
  return true;
}

// Entry i sits at byte 2 * i with no count stored, so the data size gives the number of entries;
// -1 is stored as FF FF.
std::string WfstWriter::StateMapPlain(const std::vector<int16_t>& units) {
  std::string s;
  for (int16_t u : units) append16(&s, static_cast<uint16_t>(u));
  return s;
}

// Each row is the key, a zero, the value, a zero and a newline: "a" with "a1" takes 6 bytes.
std::string WfstWriter::PinyinPlain(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string s;
  for (const auto& r : rows) {
    s += r.first;
    s.push_back('\0');
    s += r.second;
    s.push_back('\0');
    s.push_back('\n');
  }
  return s;
}

// Parses all lines first, as the start state and the number of states must be known before arcs
// are grouped by source node. It then computes epsilon levels and writes the arcs out node by
// node. net is set only on success; text without any line gives an empty network.
bool WfstWriter::NetworkFromAtt(const std::string& text,
                                const std::vector<std::string>& triphoneNames,
                                const std::vector<std::string>& wordTexts, Network* net,
                                std::string* err) {
  std::unordered_map<std::string, uint32_t> inNames, outNames;
  // When a name occurs twice, emplace keeps the lower index.
  for (size_t i = 0; i < triphoneNames.size(); ++i) inNames.emplace(triphoneNames[i], i);
  for (size_t i = 0; i < wordTexts.size(); ++i) outNames.emplace(wordTexts[i], i);
  struct Raw {
    uint32_t src;
    NetArc arc;
  };
  std::vector<Raw> raw;
  std::vector<uint32_t> finals;
  bool haveStart = false;
  uint32_t start = 0, maxState = 0;
  int lineNo = 0;
  for (const std::string& line : text_lines(text)) {
    ++lineNo;
    std::vector<std::string> t = split_ws(line);
    if (t.empty()) continue;
    std::string where = "line " + std::to_string(lineNo) + ": ";
    uint32_t src;
    if (!label_of(t[0], {}, &src)) return fail(err, where + "bad state");
    // The source state of the first nonblank line is the start state, whatever its number.
    if (!haveStart) start = src, haveStart = true;
    maxState = std::max(maxState, src);
    // One or two fields mark a final state; a final weight in the second field is not used.
    if (t.size() <= 2) {
      finals.push_back(src);
      continue;
    }
    Raw r;
    r.src = src;
    // With three fields the one label serves both sides, but it is looked up in each name list
    // separately, so a name may give different numbers.
    std::string outTok = t.size() >= 4 ? t[3] : t[2];
    if (!label_of(t[1], {}, &r.arc.next) || !label_of(t[2], inNames, &r.arc.input) ||
        !label_of(outTok, outNames, &r.arc.output))
      return fail(err, where + "bad state or label");
    double w = t.size() >= 5 ? std::strtod(t[4].c_str(), nullptr) : 0.0;
    // Written as !(w >= 0.0) so that NaN is refused along with negative values. Weights are stored
    // in steps of 1/256, so 0.5 becomes 128 and the largest allowed is 65535 / 256, just under
    // 256.
    if (t.size() > 5 || !(w >= 0.0) || w * 256.0 > 65535.0) return fail(err, where + "bad weight");
    r.arc.weight = static_cast<uint16_t>(std::lround(w * 256.0));
    // Keeps labels within the bit fields of an arc, as NetworkPlain would otherwise mask off their
    // high bits.
    if (r.arc.input > kWfstMaxInputLabel || r.arc.output > kWfstMaxOutputLabel)
      return fail(err, where + "label too large for its field");
    maxState = std::max(maxState, r.arc.next);
    raw.push_back(r);
  }
  // Numbers that no line uses still get a node, with no arcs, so that state numbers can index the
  // vectors directly.
  uint64_t n = haveStart ? static_cast<uint64_t>(maxState) + 1 : 0;
  if (n > static_cast<uint64_t>(kWfstMaxNextNode) + 1) return fail(err, "too many states");
  // Swaps the start state with state 0, so the start is always node 0. With start 3, 3 becomes 0
  // and 0 becomes 3. Sources, targets and finals must all go through it.
  auto renumber = [start](uint32_t s) { return s == start ? 0 : s == 0 ? start : s; };
  std::vector<std::vector<NetArc>> emitting(n), epsilon(n);
  for (Raw& r : raw) {
    r.arc.next = renumber(r.arc.next);
    (r.arc.input == 0 ? epsilon : emitting)[renumber(r.src)].push_back(r.arc);
  }
  auto byWeight = [](const NetArc& a, const NetArc& b) { return a.weight < b.weight; };
  // Levels: 0 without epsilon arcs, else one above the highest epsilon target.
  std::vector<int> level(n, -1), state(n, 0);
  // Depth-first walk over the epsilon arcs with its own stack, so long chains do not use up the
  // call stack. A state is 0 when unseen, 1 while on the stack and 2 once its level is set.
  for (uint64_t root = 0; root < n; ++root) {
    if (state[root] != 0) continue;
    std::vector<std::pair<uint32_t, size_t>> stack{{static_cast<uint32_t>(root), 0}};
    state[root] = 1;
    while (!stack.empty()) {
      auto& top = stack.back();
      uint32_t u = top.first;
      if (top.second < epsilon[u].size()) {
        // Moves to the next arc before the push below, which may reallocate the stack and leave
        // top dangling; top is not used after it.
        uint32_t v = epsilon[u][top.second++].next;
        // A target still on the stack closes a cycle, a self-loop included, and no level could
        // then lie above all its targets.
        if (state[v] == 1) return fail(err, "epsilon cycle through state " + std::to_string(v));
        if (state[v] == 0) {
          state[v] = 1;
          stack.push_back({v, 0});
        }
        continue;
      }
      // Reached only when all epsilon targets are finished, so their levels are final. For epsilon
      // arcs 1 to 3 and 3 to 4, state 4 gets 0, state 3 gets 1 and state 1 gets 2.
      int lv = 0;
      for (const NetArc& a : epsilon[u]) lv = std::max(lv, level[a.next] + 1);
      if (lv > kWfstMaxLevel) return fail(err, "epsilon chains deeper than 15 levels");
      level[u] = lv;
      state[u] = 2;
      stack.pop_back();
    }
  }
  Network out;
  out.nodes.resize(n);
  for (uint64_t u = 0; u < n; ++u) {
    // Puts the cheapest arcs first; the stable sort keeps arcs of equal weight in text order, so
    // output does not vary between runs.
    std::stable_sort(emitting[u].begin(), emitting[u].end(), byWeight);
    std::stable_sort(epsilon[u].begin(), epsilon[u].end(), byWeight);
    if (emitting[u].size() > 0xFFFF || epsilon[u].size() > 0xFFFF)
      return fail(err, "more than 65535 arcs in a group");
    NetNode& node = out.nodes[u];
    node.level = static_cast<int8_t>(level[u]);
    // The arcs of a node are contiguous, emitting ones first, so the first index and the two
    // counts are enough to find both groups.
    node.firstArc = static_cast<uint32_t>(out.arcs.size());
    if (node.firstArc > kWfstMaxFirstArc) return fail(err, "too many arcs");
    node.emitting = static_cast<uint16_t>(emitting[u].size());
    node.epsilon = static_cast<uint16_t>(epsilon[u].size());
    out.arcs.insert(out.arcs.end(), emitting[u].begin(), emitting[u].end());
    out.arcs.insert(out.arcs.end(), epsilon[u].begin(), epsilon[u].end());
    out.maxLevel = static_cast<int16_t>(std::max<int>(out.maxLevel, level[u]));
  }
  // Final states keep their order from the text, and a state listed twice appears twice.
  for (uint32_t f : finals) out.finals.push_back(static_cast<int32_t>(renumber(f)));
  *net = out;
  return true;
}

// Word ids are positions in the result, so a blank line, which is skipped, takes no id. Replaces
// the contents of words.
bool WfstWriter::WordsFromText(const std::string& text, const std::vector<std::string>& phones,
                               std::vector<Word>* words, std::string* err) {
  std::unordered_map<std::string, int16_t> id;
  for (size_t i = 0; i < phones.size(); ++i) id.emplace(phones[i], static_cast<int16_t>(i));
  std::vector<Word> out;
  for (const std::string& line : text_lines(text)) {
    std::vector<std::string> t = split_ws(line);
    if (t.empty()) continue;
    Word w;
    w.text = t[0];
    // A word alone on its line gets no pronunciation at all, while each "|" opens a new one, even
    // if no phone follows.
    if (t.size() > 1) w.pronunciations.emplace_back();
    for (size_t i = 1; i < t.size(); ++i) {
      if (t[i] == "|") {
        w.pronunciations.emplace_back();
        continue;
      }
      auto it = id.find(t[i]);
      // An unknown phone is stored as -1 and does not stop the parse.
      w.pronunciations.back().push_back(it == id.end() ? -1 : it->second);
    }
    out.push_back(w);
  }
  words->swap(out);
  return true;
}

// Maps syllables that differ only in tone or in a few similar sounds to one string: zh, ch and sh
// become z, c and s, a leading n becomes l, and final eng and ing lose their g. So "sheng1" gives
// "sen" and "ning2" gives "lin".
std::string WfstWriter::SyllableClass(const std::string& syllable) {
  std::string s = syllable;
  while (!s.empty() && s.back() >= '0' && s.back() <= '9') s.pop_back();
  if (s.size() >= 2 && s[1] == 'h' && (s[0] == 'z' || s[0] == 'c' || s[0] == 's')) {
    s.erase(1, 1);
  } else if (!s.empty() && s[0] == 'n') {
    s[0] = 'l';
  }
  const size_t n = s.size();
  // Only e or i before "ng" counts, so "zhang1" ends up as "zang" with its g kept.
  if (n >= 3 && s[n - 1] == 'g' && s[n - 2] == 'n' && (s[n - 3] == 'e' || s[n - 3] == 'i'))
    s.pop_back();
  return s;
}

// Line i belongs to word i, so here blank lines count and leave that word without units. There may
// be fewer lines than words; the words past the last line are not changed.
bool WfstWriter::SyllablesFromText(const std::string& text, std::vector<Word>* words,
                                   std::vector<std::string>* unitStrings, std::string* err) {
  const std::vector<std::string> lines = text_lines(text);
  if (lines.size() > words->size()) return fail(err, "more syllable lines than words");
  std::unordered_map<std::string, uint32_t> ids, classes;
  std::vector<std::string> strings;
  std::vector<std::vector<std::vector<uint32_t>>> units(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string where = "line " + std::to_string(i + 1) + ": ";
    const std::vector<std::string> t = split_ws(lines[i]);
    if (t.empty()) continue;
    units[i].emplace_back();
    for (const std::string& x : t) {
      if (x == "|") {
        units[i].emplace_back();
        continue;
      }
      size_t letters = 0;
      while (letters < x.size() && x[letters] >= 'a' && x[letters] <= 'z') ++letters;
      // Accepts lower-case letters followed by exactly one digit from 0 to 7, which is what the
      // 3-bit field below can hold.
      if (letters == 0 || letters + 1 != x.size() || x.back() < '0' || x.back() > '7')
        return fail(err, where + "bad syllable " + x);
      // A new syllable gets the next free number and a known one keeps its own. The digit is part
      // of the key, so "zhang1" and "zhang3" have different ids but share a class.
      const uint32_t id = ids.emplace(x, static_cast<uint32_t>(ids.size())).first->second;
      // The id equals the list size only when the syllable is new, which keeps strings[id] equal
      // to its text.
      if (id == strings.size()) strings.push_back(x);
      const uint32_t cls =
          classes.emplace(SyllableClass(x), static_cast<uint32_t>(classes.size())).first->second;
      // The class has 15 bits, the id 14 and the digit 3, together 32. In "zhang1 san1 | zhang3
      // san1" the values are 1, 131081, 19 and 131081.
      if (id >= (1u << 14) || cls >= (1u << 15)) return fail(err, "too many syllables");
      units[i].back().push_back((cls << 17) | (id << 3) | static_cast<uint32_t>(x.back() - '0'));
    }
    for (const auto& p : units[i])
      if (p.empty()) return fail(err, where + "empty pronunciation");
  }
  // Done only after every line has passed, so a failure leaves words and unitStrings as they were.
  for (size_t i = 0; i < lines.size(); ++i) (*words)[i].units = units[i];
  unitStrings->swap(strings);
  return true;
}

// Fills a 128-byte header; unset bytes stay zero. The same layout serves the container, its
// sections and the parts inside a binary triphone table.
std::string WfstWriter::SectionHeader(const std::string& name, uint32_t dialect,
                                      const std::string& md5, uint64_t storedSize,
                                      uint64_t plainSize, bool compressed, uint16_t count) {
  std::string h(128, '\0');
  put16(&h, 0, 1);
  put16(&h, 2, 128);
  // Copies at most 31 bytes, so the 32-byte field always ends in a zero.
  std::memcpy(&h[4], name.data(), std::min<size_t>(name.size(), 31));
  put16(&h, 36, 1000);
  put16(&h, 38, 3);
  put32(&h, 40, dialect);
  std::memcpy(&h[44], "velmora", 8);
  put16(&h, 60, count);
  std::memcpy(&h[62], md5.data(), std::min<size_t>(md5.size(), 32));
  put64(&h, 96, storedSize);
  // Names how the data is stored: "COMMON" for data that StoredBytes scrambled and packed, "NULL"
  // for data as it is.
  std::memcpy(&h[104], compressed ? "COMMON" : "NULL", compressed ? 6 : 4);
  put64(&h, 112, 128);
  put64(&h, 120, plainSize);
  return h;
}

// Scrambles a copy and then compresses it, so reading must decompress first and unscramble after.
// s.data is untouched, and Container still takes its MD5 and plain size from it.
std::string WfstWriter::StoredBytes(const Section& s) {
  if (!s.compressed) return s.data;
  std::string scrambled = s.data;
  WfstSectionCodec::scramble(&scrambled[0], scrambled.size());
  std::string packed;
  snappy::Compress(scrambled.data(), scrambled.size(), &packed);
  std::string out;
  // The size prefix counts its own 4 bytes: 100 packed bytes are stored with the value 104.
  append32(&out, static_cast<uint32_t>(packed.size() + 4));
  return out + packed;
}

std::string WfstWriter::Container(const std::vector<Section>& sections) {
  std::string body;
  for (const Section& s : sections) {
    std::string stored = StoredBytes(s);
    // The MD5 covers the plain data, so it can be checked only after decoding; the stored size
    // leaves out the padding added below.
    body += SectionHeader(s.name, s.dialect, Md5Hex(s.data), stored.size(), s.data.size(),
                          s.compressed, 1);
    body += stored;
    // Pads to a multiple of 4 so the next header starts aligned: 10 stored bytes get 2 zeros, 8
    // get none. A reader must round the stored size up to find the next section.
    body.append((4 - stored.size() % 4) % 4, '\0');
  }
  // Built last because its MD5 covers the whole body, section headers and padding included. Its
  // count is the number of sections, and both sizes are left at zero.
  return SectionHeader("WfstRes", 0, Md5Hex(body), 0, 0, false,
                       static_cast<uint16_t>(sections.size())) +
         body;
}

std::string WfstWriter::Md5Hex(const std::string& data) {
  STDMD5::MD5 digest(data.data(), data.size());
  char hex[32];
  digest.hexdigest(hex);
  // The length is given explicitly, so the buffer needs no terminating zero.
  return std::string(hex, 32);
}

// Replaces an existing file. If the file cannot be opened, the stream is already in a failed
// state, the write does nothing and the result is false.
bool WfstWriter::WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace wfst_writer
