// oxa_example: the smallest complete program on the engine's public interface
// (w_oxa/w_oxa.h). It recognises one 16 kHz mono 16-bit WAV file against a
// command grammar with the bundled English model and prints the readable
// result.
//
//   oxa_example WORKDIR MODEL LEXICON GRAMMAR AUDIO
//
// WORKDIR holds oxa.cfg (a copy of models/en/oxa.cfg) and receives oxa.log;
// MODEL is models/en/en-am.bin, LEXICON the lexicon en_resources writes
// (models/en/README.md), GRAMMAR a grammar text (docs/grammar.md).
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "w_oxa/w_oxa.h"

namespace {

// The samples of a WAV file: the bytes of its "data" chunk, when its "fmt "
// chunk says 16 kHz mono 16-bit PCM; empty otherwise.
std::string wav_samples(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::string f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bool pcm16k = false;
  for (size_t at = 12; f.compare(0, 4, "RIFF") == 0 && at + 8 <= f.size();) {
    uint32_t size = 0;
    std::memcpy(&size, &f[at + 4], 4);  // little-endian, as the host
    if (size > f.size() - at - 8) break;
    const char* body = &f[at + 8];
    if (f.compare(at, 4, "fmt ") == 0 && size >= 16) {
      uint16_t format, channels, bits;
      uint32_t rate;
      std::memcpy(&format, body, 2);
      std::memcpy(&channels, body + 2, 2);
      std::memcpy(&rate, body + 4, 4);
      std::memcpy(&bits, body + 14, 2);
      pcm16k = format == 1 && channels == 1 && rate == 16000 && bits == 16;
    } else if (f.compare(at, 4, "data") == 0 && pcm16k) {
      return std::string(body, size & ~1u);
    }
    at += 8 + size + (size & 1);
  }
  return std::string();
}

// Adds a resource from its file, read whole (offset 0, its full length).
int add_from_file(OxaInterface* oxa, OxaResSet& key, const char* path, OxaResSet* dependency) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  return oxa->wOxaResourceAdd(key, path, "FromFile", 0, static_cast<uint32_t>(st.st_size),
                              dependency, dependency != nullptr ? 1 : 0, 0);
}

int report(const char* call, int ret) {
  if (ret != 0) std::fprintf(stderr, "oxa_example: %s failed: %d\n", call, ret);
  return ret;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: oxa_example WORKDIR MODEL LEXICON GRAMMAR AUDIO\n");
    return 2;
  }
  const std::string pcm = wav_samples(argv[5]);
  if (pcm.empty()) {
    std::fprintf(stderr, "oxa_example: %s is not a 16 kHz mono 16-bit WAV file\n", argv[5]);
    return 2;
  }

  // 1. Bring the engine up from the work directory.
  void* handle = nullptr;
  if (report("wOxaInitialize", wOxaInitialize(&handle, argv[1])) != 0) return 1;
  OxaInterface* oxa = static_cast<OxaInterface*>(handle);

  // 2. Add the English resources: the acoustic model, the lexicon (a network
  // resource holding the word and triphone tables) and the grammar, which is
  // compiled against the lexicon it names as its dependency.
  OxaResSet keys[3] = {{1, "MLP_XN"}, {2, "WFST"}, {3, "FSA"}};
  const char* const files[3] = {argv[2], argv[3], argv[4]};
  int ret = 0, added = 0;  // resources added so far
  while (ret == 0 && added < 3) {
    OxaResSet* dependency = added == 2 ? &keys[1] : nullptr;  // the grammar's lexicon
    ret = report("wOxaResourceAdd", add_from_file(oxa, keys[added], files[added], dependency));
    if (ret == 0) ++added;
  }

  // 3. A session, started on the three resources. The language type is a
  // session parameter, set while the session is stopped (stopping resets it).
  OxaInstBase* session = nullptr;
  if (ret == 0) ret = report("wOxaCreate", oxa->wOxaCreate(&session));
  if (ret == 0)
    ret = report("language type", session->wOxaSetParameter("woxa_param_language_type", "1"));
  if (ret == 0) ret = report("wOxaStart", session->wOxaStart(keys, 3));
  const bool started = ret == 0;

  // 4. Stream the audio in blocks of 20 ms (640 bytes), then the last-block
  // call, which carries no audio and finishes the utterance.
  for (size_t at = 0; ret == 0 && at < pcm.size(); at += 640) {
    const int n = static_cast<int>(pcm.size() - at < 640 ? pcm.size() - at : 640);
    ret = report("wOxaWrite", session->wOxaWrite(&pcm[at], n, OXA_AUDIO_CONTINUE));
  }
  if (ret == 0) ret = report("wOxaWrite", session->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST));

  // 5. Read the result: the readable texts, valid until the next call of
  // wOxaGetResult or wOxaStop. No element: nothing matched.
  OxaResult_* result = nullptr;
  if (ret == 0) ret = report("wOxaGetResult", session->wOxaGetResult(&result, "readable"));
  if (ret == 0) {
    for (int i = 0; i < result->count; ++i) std::printf("%s\n", result->elements[i].value);
    if (result->count == 0) std::printf("nothing matched\n");
  }

  // 6. Stop, destroy the session, delete the resources (the grammar before
  // the lexicon it depends on) and bring the engine down.
  if (started) report("wOxaStop", session->wOxaStop());
  if (session != nullptr) report("wOxaDestroy", oxa->wOxaDestroy(session));
  while (added > 0) report("wOxaResourceDelete", oxa->wOxaResourceDelete(keys[--added]));
  report("wOxaUninitialize", wOxaUninitialize(handle));
  return ret == 0 ? 0 : 1;
}
