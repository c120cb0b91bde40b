// fa_fuzz_seeds DIR: writes the seed corpus of the alignment fuzz target
// (DIR/fa_fuzz/...): alignments that succeed for S = 1..3, a path longer than
// the frames, refused evidence and word ids, and networks that cannot be
// built. Run as: fa_fuzz_seeds fuzz/corpus
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "fa_writer/fa_fuzz_input.h"

using fa_fuzz::Input;

namespace {

// Frames of `topN` pairs over units 0..39, scores varying with the frame.
Input aligned(int states, std::vector<int32_t> words, int frames, int topN) {
  Input in;
  in.states = states;
  in.mode = fa_fuzz::kReduceUnits;
  in.wordCount = static_cast<int32_t>(words.size());
  in.words = words;
  in.frames = frames;
  in.topN = topN;
  in.dim = 40;
  for (int f = 0; f < frames; ++f) {
    for (int i = 0; i < topN; ++i) in.data.push_back(static_cast<int16_t>((f * 3 + i * 7) % 40));
    for (int i = 0; i < topN; ++i) in.data.push_back(static_cast<int16_t>((f * 37 + i * 11) % 300));
  }
  return in;
}

bool put(const std::string& dir, const std::string& name, const Input& in) {
  std::string d = dir + "/fa_fuzz";
  mkdir(d.c_str(), 0755);
  std::ofstream out(d + "/" + name, std::ios::binary);
  const std::string bytes = fa_fuzz::encode(in);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fa_fuzz_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  Input badState = aligned(5, {1, 3, 2}, 4, 2);
  Input badWord = aligned(1, {1, 13, 2}, 4, 2);
  Input shortMap = aligned(2, {1, 6, 5, 7, 2}, 30, 3);
  shortMap.mode |= 1;
  Input holes = aligned(3, {1, 10, 2}, 40, 3);
  holes.mode |= 2 | fa_fuzz::kProcessTwice;
  Input noPron = aligned(1, {1, 8, 9, 2}, 10, 2);
  Input twice = aligned(2, {1, 6, 7, 4, 2}, 60, 4);
  twice.mode |= fa_fuzz::kProcessTwice | fa_fuzz::kStopFirst | fa_fuzz::kFreshInstance;
  bool ok = put(dir, "s1_three_words", aligned(1, {1, 3, 4, 2}, 20, 4)) &&
            put(dir, "s2_inner_silences", aligned(2, {1, 6, 7, 3, 5, 2}, 69, 5)) &&
            put(dir, "s3_long_word", aligned(3, {1, 10, 2}, 69, 2)) &&
            put(dir, "too_few_frames", aligned(3, {1, 10, 10, 2}, 6, 2)) &&
            put(dir, "twice", twice) && put(dir, "bad_state_count", badState) &&
            put(dir, "bad_word", badWord) && put(dir, "short_map", shortMap) &&
            put(dir, "map_holes", holes) && put(dir, "no_pronunciation", noPron);
  if (!ok) {
    std::fprintf(stderr, "fa_fuzz_seeds: cannot write under %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
