// Grows a number grammar description to a realistic size (benchmarks).
#include "num_grammar_writer/num_grammar_grow.h"

#include <cstdio>
#include <set>

#include "util/text_encoding.h"

namespace num_grammar {

namespace {

// A small deterministic generator (the same words on every platform).
struct Lcg {
  uint64_t s;
  // Returns a number from 0 to n - 1, so n must not be 0. The upper bits of the state are used, as
  // the low bits of such a generator repeat after short periods. Overflow in the step is plain
  // unsigned wrapping.
  uint32_t Next(uint32_t n) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(s >> 33) % n;
  }
};

std::string Name(const char* prefix, int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%04d", prefix, i);
  return buf;
}

}  // namespace

std::string GrowGrammar(const std::string& base, const GrowOptions& o) {
  std::string out = base;
  // Being declared last, this dictionary becomes the network's own, and those of the base go into
  // the container.
  out += "\ndict grown mode=1\n";
  Lcg rng{o.seed};
  std::set<std::string> seen;
  const int count = o.words - o.base_words;
  for (int made = 0; made < count;) {
    std::string word;
    const uint32_t len = o.cjk ? 2 + rng.Next(2) : 4 + rng.Next(4);
    for (uint32_t k = 0; k < len; ++k) {
      if (o.cjk) {
        char buf[4];
        // Gives units from 0x5000 to 0x8FFF, inside the main block of CJK ideographs.
        ucs2utf8(static_cast<uint16_t>(0x4E00 + 0x200 + rng.Next(0x4000)), buf);
        word += buf;
      } else {
        word += static_cast<char>('a' + rng.Next(26));
      }
    }
    // A repeated word is drawn again and not counted, so exactly count new words are added.
    if (!seen.insert(word).second) continue;
    out +=
        word + " " + Name("X", static_cast<int>(rng.Next(static_cast<uint32_t>(o.labels)))) + "\n";
    ++made;
  }
  out += "state grown_start\narc " + o.entry + " grown_start eps open\n";
  for (int i = 0; i < o.labels; ++i) {
    const std::string x = Name("X", i);
    const std::string a = Name("g_a", i), b = Name("g_b", i), c = Name("g_c", i);
    // A span holds either one word of the label (a, then exit) or two (a, b, c, then exit). Both
    // ways close with the same output name.
    out += "state " + a + "\nstate " + b + "\nstate " + c + "\n";
    out += "arc grown_start " + a + " label " + x + "\n";
    out += "arc " + a + " " + o.exit + " eps close " + Name("Out", i) + "\n";
    if (o.dashes) {
      out += "arc " + a + " " + b + " char -\n";
    } else {
      out += "arc " + a + " " + b + " eps\n";
    }
    out += "arc " + b + " " + c + " label " + x + "\n";
    out += "arc " + c + " " + o.exit + " eps close " + Name("Out", i) + "\n";
  }
  return out;
}

}  // namespace num_grammar
