// The input of the alignment fuzz target and its fixed tables, shared by the
// target and by fa_fuzz_seeds, which writes its seed corpus. Any byte string
// decodes to an input (see decode()).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fa_fuzz {

// Phones a b c sil; triphone ids are line numbers (1 the silence triphone).
const char kTriphones[] = "-\nsil\nsil-a+sil\na-b+c\nb-c+sil\nsil-b+sil\nc-a+b\na-a+b\n";
const int kTriphoneCount = 7;
// Word ids are line numbers.
const char kWords[] =
    "-\n<s> sil\n</s> sil\na a\nb b\nc c\nab a b | c\nbca b c a | a | b\nnone\nempty |\n"
    "long a b c a b c a b\n";
const int kWordCount = 11;

// Mode bits.
const uint8_t kMapMask = 3;         // 0 or 3 a full state map, 1 a short one, 2 one with holes
const uint8_t kReduceUnits = 4;     // unit ids taken modulo nDim
const uint8_t kStopFirst = 8;       // wFAStop before the process
const uint8_t kProcessTwice = 16;   // a second process on half the frames
const uint8_t kDataPointer = 32;    // frames without values still get a pointer
const uint8_t kFreshInstance = 64;  // a new instance instead of the shared one

// The state map of a map choice: ids below 40 for up to 4 states per triphone.
inline std::vector<int16_t> state_map(int choice) {
  std::vector<int16_t> v;
  for (int i = 0; i < 4 * (kTriphoneCount + 1); ++i) v.push_back(static_cast<int16_t>(i * 7 % 40));
  if (choice == 1) v.resize(5);
  if (choice == 2)
    for (size_t i = 3; i < v.size(); i += 7) v[i] = -1;
  return v;
}

struct Input {
  int32_t states = 1;
  uint8_t mode = 0;
  int32_t wordCount = 0;
  int32_t frames = 0;
  int32_t topN = 0;
  int32_t dim = 0;
  std::vector<int32_t> words;  // at least wordCount entries
  std::vector<int16_t> data;   // frames * 2 * topN values
};

// Layout: states, mode, word count (int8), frames (byte % 70, 255 is -1),
// top N (byte % 12, 255 is -1), nDim (int16 LE), id count, the word ids (one
// byte each, id = byte % 16 - 2), then int16 LE frame values (zeros past the
// end). Missing header bytes read as 0.
inline Input decode(const uint8_t* p, size_t n) {
  size_t i = 0;
  auto byte = [&]() -> uint8_t { return i < n ? p[i++] : 0; };
  Input in;
  in.states = byte();
  in.mode = byte();
  in.wordCount = static_cast<int8_t>(byte());
  uint8_t f = byte(), t = byte();
  in.frames = f == 255 ? -1 : f % 70;
  in.topN = t == 255 ? -1 : t % 12;
  uint8_t lo = byte(), hi = byte();
  in.dim = static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
  for (int k = byte(); k > 0 && i < n; --k) in.words.push_back(byte() % 16 - 2);
  while (static_cast<int32_t>(in.words.size()) < in.wordCount) in.words.push_back(3);
  if (in.words.empty()) in.words.push_back(3);
  size_t values = in.frames > 0 && in.topN > 0 ? 2u * in.frames * in.topN : 0;
  for (size_t v = 0; v < values; ++v) {
    uint8_t a = byte(), b = byte();
    in.data.push_back(static_cast<int16_t>(static_cast<uint16_t>(a | b << 8)));
  }
  return in;
}

// The bytes that decode to `in` (words given as their ids, frames and top N
// in their ranges).
inline std::string encode(const Input& in) {
  std::string s;
  auto put = [&](int v) { s.push_back(static_cast<char>(v & 0xFF)); };
  put(in.states);
  put(in.mode);
  put(in.wordCount);
  put(in.frames < 0 ? 255 : in.frames);
  put(in.topN < 0 ? 255 : in.topN);
  put(in.dim);
  put(in.dim >> 8);
  put(static_cast<int>(in.words.size()));
  for (int32_t w : in.words) put((w + 2) & 15);
  for (int16_t v : in.data) {
    put(v);
    put(v >> 8);
  }
  return s;
}

}  // namespace fa_fuzz
