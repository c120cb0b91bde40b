// recognise_command: an application of the installed engine. It streams a
// recording of one spoken command to a session on the installed English
// resources (the model, the lexicon and the demo grammar) and checks that the
// engine heard the sentence expected, naming a setting and a code by the
// installed headers that list them.
//
//   recognise_command EN_DIR WORKDIR AUDIO SENTENCE
//
// EN_DIR is the installed share/w_oxa/en; WORKDIR, made when missing, gets a
// copy of its oxa.cfg and the engine's log; AUDIO is raw 16 kHz mono 16-bit
// PCM. Exit status 0 when the words recognised are SENTENCE, 1 otherwise.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "w_oxa/cfg_oxa_fields.h"
#include "w_oxa/engine_errors.h"
#include "w_oxa/w_oxa.h"

namespace {

bool read_file(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool check(const char* call, int ret) {
  if (ret != 0) std::fprintf(stderr, "recognise_command: %s: %d\n", call, ret);
  return ret == 0;
}

// The words of an htk text ("<s>", one word a line, "</s>"), blank-separated.
std::string htk_words(const char* htk) {
  std::istringstream lines(htk);
  std::string word, words;
  while (lines >> word)
    if (word != "<s>" && word != "</s>") words += (words.empty() ? "" : " ") + word;
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: recognise_command EN_DIR WORKDIR AUDIO SENTENCE\n");
    return 2;
  }
  const std::string en = argv[1], work = argv[2];
  std::string cfg, pcm;
  if (!read_file(en + "/oxa.cfg", &cfg) || !read_file(argv[3], &pcm) || pcm.empty()) {
    std::fprintf(stderr, "recognise_command: cannot read %s/oxa.cfg or %s\n", en.c_str(), argv[3]);
    return 2;
  }
  mkdir(work.c_str(), 0755);
  std::ofstream(work + "/oxa.cfg", std::ios::binary) << cfg;

  void* handle = nullptr;
  if (!check("wOxaInitialize", wOxaInitialize(&handle, work.c_str()))) return 1;
  OxaInterface* oxa = static_cast<OxaInterface*>(handle);

  // The model, the lexicon, and the grammar compiled against the lexicon.
  std::vector<OxaResSet> keys = {{1, "MLP_XN"}, {2, "WFST"}, {3, "FSA"}};
  const char* const files[] = {"en-am.bin", "lexicon.bin", "commands.fsa"};
  size_t added = 0;
  bool ok = true;
  while (ok && added < keys.size()) {
    const std::string path = en + "/" + files[added];
    struct stat st;
    OxaResSet* lexicon = added == 2 ? &keys[1] : nullptr;
    // -1: the file is missing.
    ok = check(path.c_str(), stat(path.c_str(), &st) != 0
                                 ? -1
                                 : oxa->wOxaResourceAdd(keys[added], path.c_str(), "FromFile", 0,
                                                        static_cast<uint32_t>(st.st_size), lexicon,
                                                        lexicon != nullptr ? 1 : 0, 0));
    if (ok) ++added;
  }

  OxaInstBase* session = nullptr;
  ok = ok && check("wOxaCreate", oxa->wOxaCreate(&session)) &&
       check("language type", session->wOxaSetParameter("woxa_param_language_type", "1")) &&
       check("separator", session->wOxaSetParameter("woxa_param_result_separator", " ")) &&
       // The rate the engine decodes, its setting's default.
       check("sample rate", session->wOxaSetParameter(
                                "woxa_param_sampleRate",
                                std::to_string(oxa_default::woxa_param_sampleRate).c_str())) &&
       check("wOxaStart", session->wOxaStart(keys.data(), static_cast<int>(keys.size())));
  const bool started = ok;

  // 20 ms blocks as a microphone delivers them, then the last block.
  for (size_t at = 0; ok && at < pcm.size(); at += 640) {
    const int bytes = static_cast<int>(std::min<size_t>(640, pcm.size() - at));
    ok = check("wOxaWrite", session->wOxaWrite(&pcm[at], bytes, OXA_AUDIO_CONTINUE));
  }
  ok = ok && check("wOxaWrite", session->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST));

  std::string heard;
  OxaResult_* result = nullptr;
  ok = ok && check("wOxaGetResult", session->wOxaGetResult(&result, "htk"));
  for (int i = 0; ok && i < result->count; ++i) heard += htk_words(result->elements[i].value);

  if (started) {
    check("wOxaStop", session->wOxaStop());
    // A stopped session is told apart by its code.
    if (session->wOxaStop() != engine_err::kNotStart) {
      std::fprintf(stderr, "recognise_command: a second wOxaStop did not answer %d\n",
                   engine_err::kNotStart);
      ok = false;
    }
  }
  if (session != nullptr) check("wOxaDestroy", oxa->wOxaDestroy(session));
  while (added > 0) check("wOxaResourceDelete", oxa->wOxaResourceDelete(keys[--added]));
  check("wOxaUninitialize", wOxaUninitialize(handle));
  if (!ok) return 1;
  std::printf("heard \"%s\", expected \"%s\"\n", heard.c_str(), argv[4]);
  return heard == argv[4] ? 0 : 1;
}
