// Dumper of number grammar resources: the description that writes the same
// bytes again (checked by writing it).
#include <algorithm>
#include <cstdio>

#include "nlp_grammar_format.h"
#include "nlp_hashmap.h"
#include "num_grammar_writer/num_grammar_model.h"
#include "num_grammar_writer/num_grammar_writer.h"
#include "postproc/nlp_res_imp.h"
#include "util/text_encoding.h"

namespace num_grammar {

namespace {

using nlp_fmt::I32;
using nlp_fmt::Inside;
using nlp_fmt::U16;
using nlp_fmt::U32;
using nlp_fmt::U64;

// Backslash, u and four digits make six characters, seven with the terminator.
std::string HexUnit(uint16_t u) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04X", u);
  return buf;
}

// A token that the parser reads back as `s` wherever it stands.
std::string Escape(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const uint16_t u = s[i];
    if (u == '\\') {
      out += "\\\\";
    } else if (u <= 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || (u >= 0xD800 && u <= 0xDFFF) ||
               u >= 0xFFFE || (i == 0 && u == '#')) {
      // Blanks would split the token, and a leading # would turn a line into a comment. Inside a
      // token # has no such effect, so it is escaped at index 0 only.
      out += HexUnit(u);
    } else {
      // A 16-bit unit takes at most three UTF-8 bytes, which leaves one for the terminator.
      char buf[4];
      ucs2utf8(u, buf);
      out += buf;
    }
  }
  if (IsKeyword(out) || out == "open" || out == "close" || out.compare(0, 2, "w=") == 0)
    out = HexUnit(s[0]) + out.substr(1);
  return out;
}

// The zero-terminated name at `off` of a region, or false.
bool NameAt(const uint8_t* base, uint64_t size, uint64_t off, std::u16string* out) {
  // Returns true with an empty name if the first unit is zero, and false if the region ends before
  // a terminator is found.
  out->clear();
  for (uint64_t p = off; Inside(size, p, 2); p += 2) {
    const uint16_t u = U16(base + p);
    if (u == 0) return true;
    out->push_back(static_cast<char16_t>(u));
  }
  return false;
}

bool Fail(std::string* error, const std::string& why) {
  *error = why;
  return false;
}

// Walks the trie depth first with its own stack and gathers words and labels in out. The order of
// the walk doesn't matter, as the word map sorts itself. Properties that a description gives once
// per dictionary (map mode, hash, extra flag) must agree over the whole trie, or the dump fails.
bool DumpDict(const NlpDictView& d, Dict* out, std::string* error) {
  out->mode = -1;
  const uint32_t tree = U32(d.data + nlp_fmt::kDictTreeOffset);
  // DictData writes just the head for a dictionary without words, whatever its mode was, so the
  // mode can't be recovered and 1 is as good as another.
  if (tree == 0) {
    out->mode = 1;
    return true;
  }
  // Both hashes start as possible, and each key in a hashed map rules out those that would put it
  // in another bucket. If both survive, the signed one is chosen.
  bool signed_ok = true;
  bool unsigned_ok = true;
  bool extra = false;
  uint64_t visited = 0;
  std::vector<std::pair<uint32_t, std::u16string>> stack(1, std::make_pair(0u, std::u16string()));
  while (!stack.empty()) {
    const uint32_t node = stack.back().first;
    const std::u16string word = stack.back().second;
    stack.pop_back();
    // The data has room for this many separate nodes, so a higher count means that nodes are being
    // reached again. This ends a walk that would otherwise go round for good.
    if (++visited > d.size / nlp_fmt::kNodeSize) return Fail(error, "dictionary trie has a cycle");
    // Added in 64 bits, so a large node offset can't wrap round and pass the range check.
    const uint64_t at = static_cast<uint64_t>(tree) + node;
    if (!Inside(d.size, at, nlp_fmt::kNodeSize)) return Fail(error, "trie node outside");
    const bool flag = d.data[at + nlp_fmt::kNodeExtraFlag] != 0;
    // The root is the first node taken from the stack, so its flag sets the standard for the rest.
    if (node == 0) extra = flag;
    if (flag != extra) return Fail(error, "mixed extra flags");
    const uint32_t values = U32(d.data + at + nlp_fmt::kNodeValues);
    if (values != 0) {
      // Labels on the root would belong to the empty word, which a description line can't express.
      if (node == 0 || !Inside(d.size, values, 4)) return Fail(error, "bad value block");
      const uint32_t count = U32(d.data + values);
      if (count == 0 || !Inside(d.size, values + 4ull, 8ull * count))
        return Fail(error, "bad value block");
      std::vector<std::u16string>& labels = out->words[word];
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = d.data + values + nlp_fmt::kValueEntries + nlp_fmt::kValueEntrySize * i;
        const uint32_t bytes = U32(e);
        const uint32_t off = U32(e + 4);
        // The length counts bytes, not units: a label of three units has 6 here, and an odd number
        // can't be right.
        if (bytes % 2 != 0 || !Inside(d.size, off, bytes)) return Fail(error, "bad label name");
        std::u16string label;
        for (uint32_t b = 0; b < bytes; b += 2)
          label.push_back(static_cast<char16_t>(U16(d.data + off + b)));
        labels.push_back(label);
      }
    }
    const uint32_t map = U32(d.data + at + nlp_fmt::kNodeChildMap);
    if (map == 0) continue;
    // Child maps and nodes are addressed from the start of the tree, while value blocks and label
    // names are addressed from the start of the dictionary data.
    const uint64_t m = static_cast<uint64_t>(tree) + map;
    if (!Inside(d.size, m, nlp_fmt::kMapEntries)) return Fail(error, "child map outside");
    const int mode = U16(d.data + m + nlp_fmt::kMapMode);
    if (out->mode >= 0 && mode != out->mode) return Fail(error, "mixed map modes");
    out->mode = mode;
    std::vector<std::pair<uint16_t, uint32_t>> kids;
    if (mode == 0) {
      if (!Inside(d.size, m + nlp_fmt::kMapDirectEntries, 4ull * nlp_fmt::kMapDirectCount))
        return Fail(error, "direct map outside");
      for (uint32_t c = 0; c < nlp_fmt::kMapDirectCount; ++c) {
        // The unit itself is the index. Offset 0 is the root, which is no child, so 0 can mark an
        // empty slot.
        const uint32_t v = U32(d.data + m + nlp_fmt::kMapDirectEntries + 4 * c);
        if (v != 0) kids.emplace_back(static_cast<uint16_t>(c), v);
      }
    } else if (mode == 1) {
      const uint32_t buckets = U16(d.data + m + nlp_fmt::kMapBuckets);
      const uint64_t e = m + nlp_fmt::kMapEntries;
      if (!Inside(d.size, e, 8ull * buckets)) return Fail(error, "hashed map outside");
      // The key goes into the hash low byte first, the same order that Hash uses when writing.
      auto check = [&](uint16_t key, uint32_t b) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(key & 0xFF), static_cast<uint8_t>(key >> 8)};
        signed_ok = signed_ok && hashmap_hash(bytes, 2, buckets) == b;
        unsigned_ok = unsigned_ok && UnsignedHash(key, buckets) == b;
      };
      for (uint32_t b = 0; b < buckets; ++b) {
        const uint16_t key = U16(d.data + e + 8 * b);
        const uint32_t v = U32(d.data + e + 8 * b + 4);
        if (key == nlp_fmt::kMapOverflowKey) {
          // For an overflowing bucket, v is an entry index rather than a node offset. With v = 9
          // the list head lies 72 bytes after e, its count at 76 and the first child at 80.
          const uint64_t head = e + 8ull * v;
          if (!Inside(d.size, head, 8)) return Fail(error, "overflow list outside");
          const uint32_t count = U32(d.data + head + 4) & 0xFFFF;
          if (!Inside(d.size, head + 8, 8ull * count)) return Fail(error, "overflow list outside");
          for (uint32_t i = 0; i < count; ++i) {
            const uint16_t k = U16(d.data + head + 8 + 8 * i);
            check(k, b);
            kids.emplace_back(k, U32(d.data + head + 8 + 8 * i + 4));
          }
        } else if (v != 0) {
          check(key, b);
          kids.emplace_back(key, v);
        }
      }
    } else if (mode == 2) {
      const uint32_t count = U32(d.data + m + nlp_fmt::kMapListCount);
      if (!Inside(d.size, m + nlp_fmt::kMapEntries, 8ull * count))
        return Fail(error, "list outside");
      for (uint32_t i = 0; i < count; ++i)
        kids.emplace_back(U16(d.data + m + 8 + 8 * i), U32(d.data + m + 8 + 8 * i + 4));
    } else {
      return Fail(error, "unknown map mode");
    }
    for (const auto& k : kids) stack.emplace_back(k.second, word + static_cast<char16_t>(k.first));
  }
  if (!signed_ok && !unsigned_ok) return Fail(error, "hashed map of neither hash");
  out->unsigned_hash = !signed_ok;
  out->extra = extra;
  // No node had a child map, so no mode was seen.
  if (out->mode < 0) out->mode = 1;
  return true;
}

// Searches the label cells in order and takes the first one with this id. found is also false when
// the cell's name has no terminator.
std::string LabelName(const tagGrammar& g, uint32_t id, bool* found) {
  for (int32_t i = 0; i < g.label_count; ++i) {
    const uint8_t* cell = g.label_cells + nlp_fmt::kLabelCellSize * static_cast<size_t>(i);
    if (U32(cell + 4) != id) continue;
    std::u16string name;
    *found = NameAt(g.label_strings, g.label_strings_size, U32(cell), &name);
    return Escape(name);
  }
  *found = false;
  return "";
}

}  // namespace

// Loads the resource, prints it as a description and then writes that description again to compare
// the bytes. text stays empty unless the comparison succeeds, so a caller gets no half-finished
// dump.
bool Dump(const uint8_t* bytes, size_t size, std::string* text, std::string* error) {
  text->clear();
  nlp_res res;
  if (res.res_create(bytes, size) != 0) return Fail(error, "the resource does not load");
  const tagGrammar& g = res.grammar();

  // The chunk sequence: 1, [decoy 2], 2, 3, [4], 5, [6].
  const uint8_t* net = bytes + U64(bytes + nlp_fmt::kNetOffsetTable);
  const uint64_t rest = U32(net + nlp_fmt::kNetLength) - nlp_fmt::kNetHeadSize;
  // One digit per chunk, in file order: chunks 1, 2, 3, 5 and 6 give "12356". With the decoy it is
  // "122356", and cutting three digits instead of two leaves "356" in both cases.
  std::string types;
  for (uint64_t o = 0; o < rest;) {
    types += static_cast<char>('0' + I32(net + nlp_fmt::kNetHeadSize + o + nlp_fmt::kChunkType));
    o += nlp_fmt::kChunkHead + nlp_fmt::kChunkTail +
         static_cast<uint64_t>(I32(net + nlp_fmt::kNetHeadSize + o + nlp_fmt::kChunkSize));
  }
  const bool twice = types.compare(0, 3, "122") == 0;
  const std::string expect_rest = types.substr(twice ? 3 : 2);
  if (types.compare(0, 2, "12") != 0 || !(expect_rest == "35" || expect_rest == "345" ||
                                          expect_rest == "356" || expect_rest == "3456"))
    return Fail(error, "chunks not in the order num_grammar_write writes them");

  std::string out;
  const std::vector<NlpDictView>& dicts = res.pool().dicts;
  std::vector<Dict> model(dicts.size());
  for (size_t i = 0; i < dicts.size(); ++i)
    if (!DumpDict(dicts[i], &model[i], error)) return false;
  // Build adds an empty dictionary when a description declares none, so a lone empty one is left
  // out here. Dictionary names aren't stored in the resource, hence the made-up d0, d1 and so on.
  if (!(dicts.size() == 1 && model[0].words.empty())) {
    for (size_t i = 0; i < model.size(); ++i) {
      const Dict& d = model[i];
      out += "dict d" + std::to_string(i) + " mode=" + std::to_string(d.mode);
      if (d.unsigned_hash) out += " hash=unsigned";
      if (d.extra) out += " extra";
      out += "\n";
      for (const auto& w : d.words) {
        out += Escape(w.first);
        for (const std::u16string& l : w.second) out += " " + Escape(l);
        out += "\n";
      }
    }
  }

  for (size_t s = 0; s < g.records.size(); ++s) {
    // Build numbers the states in the order of their declaration, so other ids could not come back
    // from this text.
    if (g.records[s].state_id != static_cast<int32_t>(s))
      return Fail(error, "state ids not in record order");
    out += "state s" + std::to_string(s) + "\n";
  }
  if (g.state_count != static_cast<int32_t>(g.records.size()))
    return Fail(error, "state count differs from the records");
  out += "final s" + std::to_string(g.final_record) + "\n";

  const uint8_t* names = g.chunk[nlp_fmt::kChunkOutLabels];
  const uint64_t names_size = static_cast<uint64_t>(g.chunk_size[nlp_fmt::kChunkOutLabels]);
  for (size_t s = 0; s < g.records.size(); ++s) {
    const NlpStateRecord& r = g.records[s];
    // The position of an arc tells its kind: with one filler and two epsilons, arc 0 is the
    // filler, arcs 1 and 2 are epsilons and the rest are char or label arcs.
    for (uint32_t k = 0; k < r.fillers + r.epsilons + r.labels; ++k) {
      const uint8_t* arc = g.record_arc(r, k);
      const uint32_t id = U32(arc + nlp_fmt::kArcInput);
      std::string line =
          "arc s" + std::to_string(s) + " s" + std::to_string(g.arc_target[r.first_arc + k]) + " ";
      if (k < r.fillers) {
        // The except id carries its unit in the low 16 bits, so 0xFE00002D prints as "except -".
        if (id == 0xFF000000u)
          line += "any";
        else if ((id & 0xFFFF0000u) == 0xFE000000u)
          line += "except " + Escape(std::u16string(1, static_cast<char16_t>(id & 0xFFFF)));
        else
          return Fail(error, "filler id not written by num_grammar_write");
      } else if (k < r.fillers + r.epsilons) {
        // The input id isn't printed. Build writes 0 there, so another value shows up in the final
        // comparison.
        line += "eps";
      } else if ((id & 0xFFFF0000u) == nlp_fmt::kCharIdBase) {
        line += "char " + Escape(std::u16string(1, static_cast<char16_t>(id & 0xFFFF)));
      } else {
        bool found = false;
        const std::string name = LabelName(g, id, &found);
        if (!found) return Fail(error, "label arc id not in the label dictionary");
        line += "label " + name;
      }
      const int32_t weight = I32(arc + nlp_fmt::kArcWeight);
      // The parser accepts this same range.
      if (weight < -32767 || weight > 32767) return Fail(error, "weight outside -32767 to 32767");
      if (weight != 0) line += " w=" + std::to_string(weight);
      const uint32_t type = U32(arc + nlp_fmt::kArcOutType);
      const int32_t label = I32(arc + nlp_fmt::kArcOutLabel);
      if (type != 0 && type != 1 && type != 7) return Fail(error, "output type not 0, 1 or 7");
      if (type == 0 && label != 0) return Fail(error, "output label without an output type");
      if (type != 0) line += type == 1 ? " open" : " close";
      // Offset 0 holds the empty string and stands for an arc without a label.
      if (label != 0) {
        std::u16string name;
        if (label < 0 || !NameAt(names, names_size, static_cast<uint64_t>(label), &name) ||
            name.empty())
          return Fail(error, "bad output label");
        line += " " + Escape(name);
      }
      out += line + "\n";
    }
  }

  // A chunk that is present but empty still prints the bare keyword, which the parser turns into
  // an empty chunk again.
  if (g.chunk[nlp_fmt::kChunkNames] != nullptr) {
    const uint8_t* c = g.chunk[nlp_fmt::kChunkNames];
    const uint64_t n = static_cast<uint64_t>(g.chunk_size[nlp_fmt::kChunkNames]);
    out += "names4";
    for (uint64_t p = 0; p < n;) {
      std::u16string name;
      if (!NameAt(c, n, p, &name) || name.empty()) return Fail(error, "bad chunk 4");
      out += " " + Escape(name);
      // Steps over the units and the terminator: "Alpha" takes 2 * (5 + 1) = 12 bytes.
      p += 2 * (name.size() + 1);
    }
    out += "\n";
  }
  if (g.chunk[nlp_fmt::kChunkOther] != nullptr) {
    out += "raw6 ";
    for (int32_t i = 0; i < g.chunk_size[nlp_fmt::kChunkOther]; ++i) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%02x", g.chunk[nlp_fmt::kChunkOther][i]);
      out += buf;
    }
    out += "\n";
  }
  if (twice) out += "option chunk2-twice\n";

  // This catches what the checks above don't look at, such as padding, unused names or another
  // order of the parts. The sizes are compared first, so std::equal stays inside both buffers.
  Image again;
  std::string why;
  if (!Write(out, &again, &why)) return Fail(error, "the dump does not write: " + why);
  if (again.bytes.size() != size || !std::equal(again.bytes.begin(), again.bytes.end(), bytes))
    return Fail(error, "not written by num_grammar_write (its description writes other bytes)");
  *text = out;
  return true;
}

}  // namespace num_grammar
