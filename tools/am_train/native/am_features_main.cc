// am_features: the feature tool of the training recipe. Reads records of
// 16-bit PCM at 16 kHz (one column) from standard input, one speech segment
// each, and writes one record of network input vectors per segment to
// standard output, computed by the engine's own front end.
//
//   am_features [--mlp-in M] [--cmn-type T] [--warp W] < pcm.records > features.records
//
// M: frames per vector (wftr_param_mlp_in, default 4); T: the mean
// normalisation type (wfea_param_cmn_type, default 4, the segment's mean);
// W: the warp factor of the bands (wfea_param_warp_factor, 0.8 to 1.2,
// default 1: none).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "am_train/native/am_records.h"
#include "am_train/native/am_segment_features.h"

int main(int argc, char** argv) {
  int mlp_in = 4, cmn_type = 4;
  float warp = 1.0f;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--warp" && i + 1 < argc) {
      char* end = nullptr;
      warp = std::strtof(argv[++i], &end);
      if (*end != '\0' || !(warp >= 0.8f && warp <= 1.2f)) {
        std::fprintf(stderr, "am_features: --warp must be 0.8 to 1.2\n");
        return 2;
      }
    } else if ((a == "--mlp-in" || a == "--cmn-type") && i + 1 < argc) {
      char* end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || v < 0 || v > 64) {
        std::fprintf(stderr, "am_features: bad value for %s\n", a.c_str());
        return 2;
      }
      (a == "--mlp-in" ? mlp_in : cmn_type) = int(v);
    } else {
      std::fprintf(stderr,
                   "usage: am_features [--mlp-in M] [--cmn-type T] [--warp W] < pcm > features\n");
      return 2;
    }
  }
  if (mlp_in < 1 || cmn_type > 5) {
    std::fprintf(stderr, "am_features: --mlp-in must be 1 or more, --cmn-type 0 to 5\n");
    return 2;
  }
  const size_t limit = am_train::segment_limit(cmn_type);
  std::vector<int16_t> pcm;
  int32_t rows = 0, cols = 0;
  bool bad = false;
  long n = 0;
  while (am_train::read_record(stdin, &pcm, &rows, &cols, &bad)) {
    if (cols != 1 || pcm.size() > limit) {
      std::fprintf(stderr, "am_features: record %ld: want one column of at most %zu samples\n", n,
                   limit);
      return 1;
    }
    const std::vector<float> v =
        am_train::segment_features(pcm.data(), pcm.size(), mlp_in, cmn_type, warp);
    const int32_t dim = mlp_in * am_train::kBands;
    if (!am_train::write_record(stdout, v.data(), int32_t(v.size() / size_t(dim)), dim)) {
      std::fprintf(stderr, "am_features: cannot write\n");
      return 1;
    }
    ++n;
  }
  if (bad) {
    std::fprintf(stderr, "am_features: record %ld is truncated or malformed\n", n);
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
