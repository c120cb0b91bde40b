// Real speech through the front end, compared bit for bit with the plain
// Python reference of the same integer algorithm (fbank_reference.py). The
// audio is spoken at test time by espeak-ng and resampled by sox.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cfg_oxa_fea.h"
#include "fea_front.h"

namespace VELM_OXA {
namespace {

// The shell's exit status is the answer: command -v returns zero only when it finds the tool.
bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns one text line per 160-value vector, each float written as the eight hex digits of its
// bits, so 1.0f becomes 3f800000. Comparing lines therefore compares bits, with no tolerance.
std::vector<std::string> run_front(int cmn_type, const std::vector<char>& pcm) {
  CFG_OXA_FEA cfg;
  cfg.wfea_param_cmn_type = cmn_type;
  FeaFront front(&cfg);
  front.start();
  std::vector<std::string> lines;
  float v[160];
  auto take = [&](bool last) {
    while (front.read_front_fea(v, last) == 1) {
      std::string line;
      char hex[10];
      for (int i = 0; i < 160; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &v[i], 4);
        std::snprintf(hex, sizeof(hex), i ? " %08x" : "%08x", bits);
        line += hex;
      }
      lines.push_back(line);
    }
  };
  // Seeding with the type repeats the same block sizes on every run, so a failure can be
  // reproduced.
  std::mt19937 rng(cmn_type);
  size_t pos = 0;
  while (pos < pcm.size()) {
    // Blocks of an even byte count up to 100 ms, as a recorder would deliver.
    size_t len = 2 * std::uniform_int_distribution<size_t>(1, 1600)(rng);
    len = std::min(len, pcm.size() - pos);
    front.push_wav_build_fea(pcm.data() + pos, (int)len, false);
    pos += len;
    take(false);
  }
  // The empty push carries only the end flag; take(true) then reads until the front end has no
  // more vectors.
  front.push_wav_build_fea(nullptr, 0, true);
  take(true);
  return lines;
}

TEST(FeaSpeech, MatchesThePlainReferenceBitForBit) {
  for (const char* tool : {"espeak-ng", "sox", "python3"})
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed; the speech comparison needs it";
  const char* src = std::getenv("OXA_SOURCE_DIR");
  const std::string script =
      std::string(src ? src : "../../..") + "/tests/w_fea/fbank_reference.py";
  // mkdtemp overwrites the X's in place, so this must be a writable array, copied into dir only
  // after the call.
  char tmpl[] = "/tmp/fea_speech_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string wav = dir + "/s.wav", raw = dir + "/s.raw", ref = dir + "/ref.txt";
  // The && chain stops at the first failing step, so one exit status covers speech, resampling and
  // reference.
  const std::string cmd = "espeak-ng -v en -s 170 -w " + wav +
                          " 'Turn on the kitchen lights, then play some music.' && " + "sox " +
                          wav + " -r 16000 -c 1 -b 16 -e signed-integer -t raw " + raw + " && " +
                          "python3 " + script + " " + raw + " 0,1,4 4 > " + ref;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

  std::ifstream pcm_in(raw, std::ios::binary);
  std::vector<char> pcm((std::istreambuf_iterator<char>(pcm_in)), std::istreambuf_iterator<char>());
  ASSERT_GT(pcm.size(), 2u * 16000 * 2);  // past the 200 frames of type 0's catch-up

  // A "type N" line selects the key for the vector lines after it.
  std::map<int, std::vector<std::string>> want;
  std::ifstream ref_in(ref);
  std::string line;
  int type = -1;
  while (std::getline(ref_in, line)) {
    if (line.compare(0, 5, "type ") == 0)
      type = std::atoi(line.c_str() + 5);
    else
      want[type].push_back(line);
  }
  // Equal sizes are asserted first so that indexing want[t] stays in range; the minimum of 50
  // keeps two empty lists from passing.
  for (int t : {0, 1, 4}) {
    const std::vector<std::string> got = run_front(t, pcm);
    ASSERT_EQ(got.size(), want[t].size()) << "type " << t;
    ASSERT_GT(got.size(), 50u);
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], want[t][i]) << "type " << t << " vector " << i;
  }
  // A failed ASSERT returns before this line, so the audio and reference then stay on disk.
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace VELM_OXA
