// Soak: many utterances through one session, and many sessions created,
// started, stopped and destroyed; and a 60 s stream through one session with
// voice activity and partial results, whose steady state allocates nothing
// (every operator new of the program is counted). Every utterance gets its words; nothing
// leaks (the leak checker of the sanitizer builds); in builds without a
// sanitizer (whose quarantines hold freed memory) the allocator's bytes in
// use and the resident memory stay flat after warm-up. OXA_SOAK_ROUNDS sets
// the number of utterances (the sessions are a tenth of it). Under an
// emulator (OXA_EMULATED set) the default is 200, and the resident memory of
// the sessions test is not checked: it holds the emulator's own memory, which
// grows with every thread a session starts and ends.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../counting_new.h"
#include "tone_words_e2e.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OXA_SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OXA_SOAK_SANITIZED 1
#endif
#endif

namespace {

using e2e::Decoder;
using e2e::emulated;
using e2e::Engine;
using e2e::ToneWords;

int rounds() {
  const char* v = std::getenv("OXA_SOAK_ROUNDS");
  const int n = v != nullptr ? std::atoi(v) : 0;
  return n > 0 ? n : emulated() ? 200 : 1000;
}

// Resident set size and the allocator's bytes in use.
struct Memory {
  long resident = 0, heap = 0;
  static Memory now() {
    Memory m;
    long pages = 0, rss = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld %ld", &pages, &rss) == 2) m.resident = rss * sysconf(_SC_PAGESIZE);
      std::fclose(f);
    }
    const struct mallinfo2 i = mallinfo2();
    m.heap = long(i.uordblks + i.hblkhd);
    return m;
  }
};

void check_flat(const Memory& warm, const Memory& end, bool check_resident) {
  std::printf("resident memory: %ld kB after warm-up, %ld kB at the end; in use: %ld kB, %ld kB\n",
              warm.resident / 1024, end.resident / 1024, warm.heap / 1024, end.heap / 1024);
#ifndef OXA_SOAK_SANITIZED
  EXPECT_LE(end.heap, warm.heap + 1024 * 1024) << "memory in use grew";
  if (check_resident) {
    EXPECT_LE(end.resident, warm.resident + 2 * 1024 * 1024) << "resident memory grew";
  }
#else
  (void)check_resident;
#endif
}

struct Utterances {
  std::vector<std::string> audio, htk;
};

TEST_F(ToneWords, SoakOneSessionManyUtterances) {
  Utterances u;
  for (int i = 1; i <= 4; ++i) {
    u.audio.push_back(pcm("utt" + std::to_string(i) + ".wav"));
    std::string htk = "<s>\n";
    for (const std::string& w : words("utt" + std::to_string(i) + ".txt")) htk += w + "\n";
    u.htk.push_back(htk + "</s>\n");
  }
  Engine engine(dir_, Decoder::kNetworkVad);
  OxaInstBase* s = nullptr;
  ASSERT_EQ(0, engine.oxa()->wOxaCreate(&s));
  const int n = rounds(), warmUp = n / 10;
  Memory warm;
  int wrong = 0;
  for (int r = 0; r < n; ++r) {
    if (r == warmUp) warm = Memory::now();
    const std::string& audio = u.audio[size_t(r % 4)];
    ASSERT_EQ(0, s->wOxaStart(engine.set().data(), int(engine.set().size())));
    for (size_t at = 0; at < audio.size(); at += 640)
      ASSERT_EQ(0, s->wOxaWrite(audio.data() + at, int(std::min<size_t>(640, audio.size() - at)),
                                OXA_AUDIO_CONTINUE));
    ASSERT_EQ(0, s->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST));
    OxaResult_* res = nullptr;
    ASSERT_EQ(0, s->wOxaGetResult(&res, "htk"));
    wrong += res == nullptr || res->count != 1 || u.htk[size_t(r % 4)] != res->elements[0].value;
    ASSERT_EQ(0, s->wOxaStop());
  }
  EXPECT_EQ(0, wrong) << "of " << n << " utterances";
  EXPECT_EQ(0, engine.oxa()->wOxaDestroy(s));
  check_flat(warm, Memory::now(), true);
}

TEST_F(ToneWords, SoakManySessions) {
  const std::string audio = pcm("utt1.wav");
  Engine engine(dir_, Decoder::kNetworkVad);
  const int n = std::max(10, rounds() / 10), warmUp = n / 10;
  Memory warm;
  for (int r = 0; r < n; ++r) {
    if (r == warmUp) warm = Memory::now();
    const std::vector<std::string> htk = engine.recognise(audio, "htk");
    ASSERT_EQ(1u, htk.size()) << "session " << r;
    ASSERT_EQ("<s>\nalpha\n</s>\n", htk[0]) << "session " << r;
  }
  check_flat(warm, Memory::now(), !emulated());
}

// 60 s of speech in 20 ms writes through one session with voice activity:
// the utterances without their quiet ends, back to back after a second of
// quiet noise, as one segment (the forced segment end set past the stream),
// while the session decodes and builds partial results. After the first 10
// s the writes and the worker allocate nothing per frame: what remains is
// containers doubling as the one segment's path and partial text grow.
TEST_F(ToneWords, StreamWithVoiceActivityAllocatesNothingPerFrame) {
  std::string stream;
  uint32_t seed = 12345;
  for (int i = 0; i < 16000; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int16_t v = int16_t(int((seed >> 16) % 61) - 30);
    stream.append(reinterpret_cast<const char*>(&v), 2);
  }
  const size_t total = 60 * 32000;
  for (int i = 0; stream.size() < total; i = (i + 1) % 4) {
    const std::string u = pcm("utt" + std::to_string(i + 1) + ".wav");
    auto loud = [&](size_t k) {
      int16_t v;
      std::memcpy(&v, u.data() + 2 * k, 2);
      return std::abs(v) > 300;
    };
    size_t b = 0, e = u.size() / 2;
    while (b < e && !loud(b)) ++b;
    while (e > b && !loud(e - 1)) --e;
    stream.append(u, 2 * b, 2 * (e - b));
  }
  stream.resize(total);
  // A copy of the set that logs at the default level (warnings and errors).
  const std::string dir = e2e::quiet_copy(dir_, "tone_words_stream");
  ASSERT_FALSE(dir.empty());
  {
    Engine engine(dir, Decoder::kNetworkVad);
    OxaInstBase* s = nullptr;
    ASSERT_EQ(0, engine.oxa()->wOxaCreate(&s));
    ASSERT_EQ(0, s->wOxaSetParameter("wvad_param_vad_forcevadsegment", "10000"));
    ASSERT_EQ(0, s->wOxaStart(engine.set().data(), int(engine.set().size())));
    const size_t chunk = 640, warm = 10 * 32000;
    long at_warm = 0;
    int failed = 0;  // no test macro in the loop: a message would allocate
    for (size_t at = 0; at < stream.size(); at += chunk) {
      if (at == warm) at_warm = counting_new::count().load();
      failed += s->wOxaWrite(stream.data() + at, int(chunk), OXA_AUDIO_CONTINUE) != 0;
    }
    const long steady = counting_new::count().load() - at_warm;
    EXPECT_EQ(0, failed) << "writes refused";
    const long frames = long(stream.size() - warm) / 320;
    std::printf("allocations over the last %ld frames of the stream: %ld\n", frames, steady);
    EXPECT_LT(steady, frames / 100);
    ASSERT_EQ(0, s->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST));
    OxaResult_* res = nullptr;
    EXPECT_EQ(0, s->wOxaGetResult(&res, "htk,vad,pgs"));
    int partial = 0, segments = 0;
    for (int i = 0; res != nullptr && i < res->count; ++i) {
      partial += std::strcmp(res->elements[i].type, "pgs") == 0;
      segments += std::strstr(res->elements[i].value, "SpeechNormal") != nullptr;
    }
    EXPECT_GT(partial, 50) << "partial results along the stream";
    EXPECT_EQ(1, segments) << "one segment over the whole stream";
    EXPECT_EQ(0, s->wOxaStop());
    EXPECT_EQ(0, engine.oxa()->wOxaDestroy(s));
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
