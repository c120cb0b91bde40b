// Reading of the letter-to-phone model section.
#include "fsa/g2p_res.h"

#include <cstring>

#include "fsa_codes.h"
#include "log/logging.h"
#include "res/res_errors.h"

namespace {

// Puts the value together byte by byte, lowest first, so neither the host's byte order nor the
// alignment of `p` matters. The bytes 01 02 followed by zeros give 513.
uint64_t read_u64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

// The result may be negative, so callers check counts and state numbers before using them as sizes
// or indexes.
int32_t read_i32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return static_cast<int32_t>(v);
}

int refuse(const char* why) {
  LOG(ERROR) << "load_model | G2pRes::load_model | invalid letter-to-phone model: " << why
             << error_ret(res_err::kBadRes);
  return res_err::kBadRes;
}

// NUL-terminated texts up to the first empty one. False when a text runs to
// the block's end without its NUL or there are more than `max` texts.
bool read_symbols(const char* p, uint64_t len, uint32_t max, std::vector<std::string>* out) {
  uint64_t pos = 0;
  while (pos < len && p[pos] != 0) {
    const void* nul = std::memchr(p + pos, 0, len - pos);
    // The limit is tested before a text is added, so `out` never grows beyond `max`.
    if (nul == nullptr || out->size() >= max) return false;
    uint64_t end = static_cast<const char*>(nul) - p;
    out->emplace_back(p + pos, end - pos);
    // Steps over the NUL: "ab", NUL, "c", NUL, NUL gives two texts and stops at position 5.
    pos = end + 1;
  }
  return true;
}

}  // namespace

G2pRes::G2pRes() : arcPool_(new FixElementMemPool<WfstArcG2p>(512, 1, 1)) {}

G2pRes::~G2pRes() {}

// The states hold plain pointers into arcPool_, so the two must be emptied together.
void G2pRes::clear() {
  inputSymbolIndex.clear();
  inputSymbols.clear();
  outputSymbolIndex.clear();
  outputSymbols.clear();
  states.clear();
  finals.clear();
  arcPool_->reset();
}

// Reads four blocks in order: input symbols, output symbols, state records, finals. Everything is
// checked in local variables first and moved to the members at the end, so a refused model leaves
// the object empty rather than half loaded.
int G2pRes::load_model(const char* data, uint64_t size) {
  clear();
  if (data == nullptr) return refuse("no data");
  const char* block[4];
  uint64_t length[4];
  uint64_t at = 0;
  for (int b = 0; b < 4; ++b) {
    // Testing `size` first keeps the subtraction from wrapping below zero.
    if (size < kBlockHeader || at > size - kBlockHeader) return refuse("block header past the end");
    length[b] = read_u64(data + at + 96);
    at += kBlockHeader;
    // Compares with the bytes that are left, since adding a huge length to `at` could wrap.
    if (length[b] > size - at) return refuse("block payload past the end");
    block[b] = data + at;
    at += length[b];
  }

  std::vector<std::string> in, out;
  if (!read_symbols(block[0], length[0], kMaxSymbols, &in)) return refuse("input symbols");
  if (!read_symbols(block[1], length[1], kMaxSymbols, &out)) return refuse("output symbols");

  // State records: checked whole before any arc is taken from the pool.
  std::vector<uint64_t> recordAt;
  for (uint64_t pos = 0; pos < length[2];) {
    if (length[2] - pos < 4) return refuse("state record cut");
    int32_t n = read_i32(block[2] + pos);
    pos += 4;
    // A record is a 4-byte count and 8 bytes per arc, so 3 arcs take 28 bytes. Dividing the rest
    // by 8 avoids multiplying an unchecked count.
    if (n < 0 || static_cast<uint64_t>(n) > (length[2] - pos) / 8) return refuse("arc count");
    if (recordAt.size() >= kMaxStates) return refuse("too many states");
    recordAt.push_back(pos - 4);
    pos += static_cast<uint64_t>(n) * 8;
  }
  const uint64_t stateCount = recordAt.size();
  // Needs a second pass because an arc may lead to a state whose record comes later.
  for (uint64_t s = 0; s < stateCount; ++s) {
    const char* rec = block[2] + recordAt[s];
    int32_t n = read_i32(rec);
    for (int32_t i = 0; i < n; ++i) {
      WfstArcG2p a;
      a.bits = read_u64(rec + 4 + 8 * static_cast<uint64_t>(i));
      if (a.next() >= stateCount) return refuse("arc to a missing state");
      if (a.olabel() > 2 && a.olabel() >= out.size())
        return refuse("arc to a missing output symbol");
    }
  }
  if (length[3] % 8 != 0) return refuse("final record cut");
  std::map<int32_t, int32_t> fin;
  for (uint64_t pos = 0; pos < length[3]; pos += 8) {
    int32_t s = read_i32(block[3] + pos);
    if (s < 0 || static_cast<uint64_t>(s) >= stateCount) return refuse("final of a missing state");
    // When a state is listed twice, the later cost replaces the earlier one.
    fin[s] = read_i32(block[3] + pos + 4);
  }

  inputSymbols.swap(in);
  outputSymbols.swap(out);
  // A text that occurs twice keeps its last position in the index.
  for (size_t i = 0; i < inputSymbols.size(); ++i)
    inputSymbolIndex[inputSymbols[i]] = static_cast<int32_t>(i);
  for (size_t i = 0; i < outputSymbols.size(); ++i)
    outputSymbolIndex[outputSymbols[i]] = static_cast<int32_t>(i);
  states.resize(stateCount);
  for (uint64_t s = 0; s < stateCount; ++s) {
    const char* rec = block[2] + recordAt[s];
    int32_t n = read_i32(rec);
    states[s].id = static_cast<int32_t>(s);
    states[s].arcs.reserve(n);
    for (int32_t i = 0; i < n; ++i) {
      WfstArcG2p* a = arcPool_->Malloc();
      a->bits = read_u64(rec + 4 + 8 * static_cast<uint64_t>(i));
      // Arcs keep the order of the data; Fst_g2p::bi_search depends on that order being ascending
      // by input label.
      states[s].arcs.push_back(a);
    }
  }
  finals.swap(fin);
  return 0;
}
