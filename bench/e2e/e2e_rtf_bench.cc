// Whole-engine speed through the public interface (w_oxa/w_oxa.h), voice
// activity on, one matrix thread, on two resource sets written at run time:
//   tone words: the tone-word set (tools/tone_words) on its own utterances,
//               about 60 s of them;
//   realistic:  an int8 model of 2 unidirectional LSTM layers of 512 cells
//               and a bidirectional top, 9004 outputs (random weights), over
//               a random word loop of about 10^5 arcs (3 states per
//               triphone), on about 60 s of English sentences spoken by
//               espeak-ng and converted by sox to 16 kHz mono 16-bit;
// beside PocketSphinx (pocketsphinx_continuous, its default en-us model) on
// the same audio. Random weights make the recognised words meaningless: the
// comparison is one of compute cost only.
//
// Times are CPU times: the engine's is the process's (every engine thread)
// over the sessions; PocketSphinx's is the child's (getrusage) less the
// quickest of three runs on 0.5 s of silence (its model loading). Counters:
// RTF = CPU time / audio time, ms_frame = CPU milliseconds per 10 ms frame,
// ratio = engine RTF / PocketSphinx RTF, ps_load_s = the silence run's CPU
// seconds. The long-stream benchmark runs 10 minutes of the sentences through
// one session and reports the cost per frame of its minutes; the hour
// benchmark streams one hour of the tone utterances without voice activity
// detection and reports the resident memory over time. With random
// weights and the default beams no path reaches the network's end, so the
// realistic set's texts are empty; every stage still runs on every frame.
//
// Run pinned to one core (the child inherits the pinning), e.g.
//   taskset -c 3 bench/e2e/e2e_rtf_bench
// Without espeak-ng and sox the realistic benchmarks are skipped; without
// pocketsphinx_continuous (Debian's pocketsphinx, pocketsphinx-en-us) only
// the PocketSphinx side is, with a message.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "en_resources/en_resources.h"
#include "mlp_writer/mlp_header_cipher.h"
#include "mlp_writer/mlp_model_kinds.h"
#include "random_lstm_model.h"
#include "res/res_decrypt.h"
#include "tone_words/tone_words.h"
#include "w_oxa/w_oxa.h"
#include "wfst_writer/wfst_writer.h"

extern char** environ;

namespace {

const int kRate = 16000;
const double kStreamSeconds = 600.0;

// ------------------------------------------------------------ files and runs

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  out.close();
  return bool(out);
}

// The program's own CPU time (every thread), in seconds.
double self_cpu() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

// Full path of `name` on PATH, or empty.
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string full = (dir.empty() ? "." : dir) + "/" + name;
    if (access(full.c_str(), X_OK) == 0) return full;
  }
  return {};
}

// Runs `args` (no shell) with its output to /dev/null; its CPU seconds, or
// -1 when it could not run or failed.
double run_child(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1.0;
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1.0;
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

// ------------------------------------------------------------------- audio

// English sentences for espeak-ng; repeated until there is a minute of speech.
const char* const kSentences[] = {
    "The quick brown fox jumps over the lazy dog near the river bank.",
    "Please turn on the lights in the kitchen and close the front door.",
    "What is the weather going to be like in Berlin tomorrow morning?",
    "Set an alarm for half past six and remind me to call my sister.",
    "The train to the airport leaves every twenty minutes from platform four.",
    "She bought three apples, a loaf of bread and a bottle of milk.",
    "Navigate to the nearest petrol station and avoid the motorway.",
    "Our meeting has been moved from Tuesday afternoon to Thursday morning.",
    "Play some quiet music in the living room at a low volume.",
    "The museum opens at nine and closes at five on weekdays.",
    "How many kilometres is it from here to the centre of the city?",
    "Send a message to the team saying that the report is finished.",
};

// PCM (16 kHz mono 16-bit) of each sentence, at least `seconds` in all,
// spoken by espeak-ng and converted by sox in `dir`; empty when either is
// missing or fails.
std::vector<std::string> spoken_sentences(const std::string& dir, double seconds) {
  const std::string espeak = on_path("espeak-ng"), sox = on_path("sox");
  std::vector<std::string> out;
  if (espeak.empty() || sox.empty()) return out;
  std::vector<std::string> once;
  for (size_t i = 0; i < std::size(kSentences); ++i) {
    const std::string raw = dir + "/espeak.wav", wav = dir + "/sentence.wav";
    if (run_child({espeak, "-w", raw, kSentences[i]}) < 0 ||
        run_child({sox, raw, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", wav}) <
            0)
      return {};
    const std::string pcm = en_resources::wav_samples(read_file(wav));
    if (pcm.empty()) return {};
    once.push_back(pcm);
  }
  double total = 0.0;
  for (size_t i = 0; total < seconds; i = (i + 1) % once.size()) {
    out.push_back(once[i]);
    total += double(once[i].size()) / (2.0 * kRate);
  }
  return out;
}

double seconds_of(const std::vector<std::string>& pcm) {
  double s = 0.0;
  for (const std::string& p : pcm) s += double(p.size()) / (2.0 * kRate);
  return s;
}

std::string wav_of(const std::string& pcm) {
  std::vector<int16_t> samples(pcm.size() / 2);
  std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
  return tone_words::wav_file(samples);
}

// ------------------------------------------------------------ realistic set

const int kStates = 3;
const int kTriphones = 3000;  // 3 x 3000 outputs of the model's 9004
const int kPhones = 40;
const int64_t kArcs = 100000;

// Triphone list: "-", then kTriphones distinct random "pA-pB+pC" lines, then
// "sil".
std::string realistic_triphones() {
  std::mt19937 rng(11);
  std::set<std::string> seen;
  std::string list = "-\n";
  auto phone = [](int p) { return "p" + std::to_string(10 + p); };
  while (int(seen.size()) < kTriphones) {
    const std::string t = phone(int(rng() % kPhones)) + "-" + phone(int(rng() % kPhones)) + "+" +
                          phone(int(rng() % kPhones));
    seen.insert(t);
  }
  // Lines of one left and centre phone stand together (sorted).
  for (const std::string& t : seen) list += t + "\n";
  return list + "sil\n";
}

// A random word loop in AT&T text: node 0 enters the hub (1) with "<s>",
// silence loops on the hub, a lexicon tree of random words (3 to 6
// triphones, first ones from 300, words sharing a prefix share its arcs,
// the last arc carries the word and a random cost back to the hub), and
// "</s>" into the final node. `words` receives the word texts in id order.
std::string realistic_network(std::vector<std::string>* words) {
  std::mt19937 rng(7);
  std::ostringstream att;
  att << "0 1 <eps> <s>\n1 1 " << (kTriphones + 1) << " <eps>\n";
  std::vector<std::map<int, int>> kids(2);
  int64_t arcs = 2;
  int nextNode = 2;
  while (arcs < kArcs) {
    const int len = 3 + int(rng() % 4);
    std::vector<int> w{1 + int(rng() % 300)};
    for (int k = 1; k < len; ++k) w.push_back(1 + int(rng() % kTriphones));
    int at = 1;
    for (int k = 0; k + 1 < len; ++k) {
      auto it = kids[size_t(at)].find(w[size_t(k)]);
      if (it != kids[size_t(at)].end()) {
        at = it->second;
        continue;
      }
      kids.emplace_back();
      kids[size_t(at)][w[size_t(k)]] = nextNode;
      att << at << " " << nextNode << " " << w[size_t(k)] << " <eps>\n";
      at = nextNode++;
      ++arcs;
    }
    const std::string text = "w" + std::to_string(words->size());
    words->push_back(text);
    att << at << " 1 " << w.back() << " " << text << " " << (rng() % 2048) / 256.0 << "\n";
    ++arcs;
  }
  att << "1 " << nextNode << " <eps> </s>\n" << nextNode << "\n";
  return att.str();
}

bool realistic_network_file(std::string* out, std::string* err) {
  using wfst_writer::WfstWriter;
  const std::string triphones = realistic_triphones();
  std::vector<std::string> phones, triphoneNames;
  std::vector<wfst_writer::TriphoneLine> lines;
  WfstWriter::ReadTriphoneList(triphones, &phones, &lines);
  for (const auto& l : lines) triphoneNames.push_back(l.text);
  std::vector<std::string> vocabulary;
  const std::string att = realistic_network(&vocabulary);
  std::string wordText = "<eps>\n<s>\n</s>\n-\n";
  for (const std::string& w : vocabulary) wordText += w + "\n";
  std::vector<wfst_writer::Word> words;
  std::string wordsPlain;
  if (!WfstWriter::WordsFromText(wordText, phones, &words, err) ||
      !WfstWriter::WordsPlain(words, false, {}, &wordsPlain, err))
    return false;
  std::vector<std::string> wordTexts;
  for (const auto& w : words) wordTexts.push_back(w.text);
  wfst_writer::Network net;
  if (!WfstWriter::NetworkFromAtt(att, triphoneNames, wordTexts, &net, err)) return false;
  // Triphone i (1-based) reads outputs 3(i - 1) .. 3(i - 1) + 2.
  std::vector<int16_t> map;
  for (int i = 0; i < (kTriphones + 1) * kStates; ++i) map.push_back(int16_t(i));
  *out = WfstWriter::Container({{"WFSTNETRES", WfstWriter::NetworkPlain(net), true, 0},
                                {"WORDSYMS", wordsPlain, true, 0},
                                {"TRIPHONESYMS", triphones, true, 1},
                                {"TRIPHO2STATEID", WfstWriter::StateMapPlain(map), true, 0}});
  return true;
}

bool realistic_model_file(std::string* out, std::string* err) {
  mlp_writer::MlpModelWriter writer("");
  if (!mlp_writer::mlp_build_model(mlp_writer::MlpKind::kUbrnnFix,
                                   random_lstm::random_model(random_lstm::kShapes[0]), &writer,
                                   err))
    return false;
  std::vector<uint8_t> bytes = writer.section();
  if (!mlp_writer::mlp_encrypt_section(kResModelKeyDefault, &bytes)) {
    *err = "the model could not be enciphered";
    return false;
  }
  out->assign(bytes.begin(), bytes.end());
  return true;
}

std::string realistic_cfg() {
  const std::string decoder =
      "wdec_param_nDimSplitStep = " + std::to_string(random_lstm::kShapes[0].out) +
      "\n"
      "wdec_param_state_count = 3\n"
      "wdec_param_bUseSilDecode = 0\n"
      "wdec_param_nTriphoneSpecialID = 0\n";
  return "[oxa]\nwoxa_param_bVadOn = 1\n" + decoder + "[dec]\n" + decoder +
         "[mlp]\n"
         "wmlp_param_mlp_inst_executor_type = 1\n"
         "wmlp_param_multi_thread_matrix_multiple_num = 1\n"
         "wmlp_param_ubbwd_window = 10\n"
         "wmlp_param_ubbwd_step = 4\n"
         "[log]\n"
         "wlog_param_log_level = 2\n";
}

// ------------------------------------------------------------------ engine

OxaResSet key(const char* type, int id) {
  OxaResSet k{};
  k.nResID = id;
  std::strncpy(k.szResType, type, sizeof k.szResType - 1);
  return k;
}

// An engine on a set's directory holding its acoustic model, network and
// voice activity model; resources are deleted before the engine goes down.
class Engine {
 public:
  explicit Engine(const std::string& dir) {
    if (wOxaInitialize(&handle_, dir.c_str()) != 0) return;
    oxa_ = static_cast<OxaInterface*>(handle_);
    ok_ = add(dir, key("MLP_XN", 1), "acoustic.bin") && add(dir, key("WFST", 2), "network.bin") &&
          add(dir, key("MLP_VAD", 3), "vad.bin");
    ok_ = ok_ && oxa_->wOxaCreate(&session_) == 0;
  }
  ~Engine() {
    if (session_ != nullptr) oxa_->wOxaDestroy(session_);
    for (auto it = added_.rbegin(); it != added_.rend(); ++it) oxa_->wOxaResourceDelete(*it);
    if (handle_ != nullptr) wOxaUninitialize(handle_);
  }
  bool ok() const { return ok_; }

  // One utterance: started, written in 100 ms blocks, the result taken,
  // stopped. False when a call fails.
  bool recognise(const std::string& pcm) {
    if (session_->wOxaStart(added_.data(), int(added_.size())) != 0) return false;
    bool ok = write(pcm);
    OxaResult_* r = nullptr;
    ok = session_->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST) == 0 && ok;
    ok = session_->wOxaGetResult(&r, "readable") == 0 && ok;
    return session_->wOxaStop() == 0 && ok;
  }
  OxaInstBase* session() { return session_; }

  // Writes `pcm` in 100 ms blocks, handing out what is recognised after
  // each (a streaming caller's loop).
  bool write(const std::string& pcm) {
    OxaResult_* r = nullptr;
    for (size_t at = 0; at < pcm.size(); at += 3200) {
      const int n = int(std::min<size_t>(3200, pcm.size() - at));
      if (session_->wOxaWrite(pcm.data() + at, n, OXA_AUDIO_CONTINUE) != 0 ||
          session_->wOxaGetResult(&r, "readable") != 0)
        return false;
    }
    return true;
  }
  const std::vector<OxaResSet>& set() const { return added_; }

 private:
  bool add(const std::string& dir, OxaResSet k, const std::string& file) {
    const std::string path = dir + "/" + file;
    const uint32_t size = uint32_t(read_file(path).size());
    if (oxa_->wOxaResourceAdd(k, path.c_str(), "FromFile", 0, size, nullptr, 0, 0) != 0) {
      std::fprintf(stderr, "e2e_rtf_bench: %s refused\n", path.c_str());
      return false;
    }
    added_.push_back(k);
    return true;
  }

  void* handle_ = nullptr;
  OxaInterface* oxa_ = nullptr;
  OxaInstBase* session_ = nullptr;
  std::vector<OxaResSet> added_;
  bool ok_ = false;
};

// ------------------------------------------------------------------ set-up

struct Sets {
  std::string root, tone, realistic;
  std::string error;                   // why the sets could not be written
  std::vector<std::string> toneAudio;  // PCM of the tone utterances
  std::vector<std::string> speech;     // PCM of the spoken sentences
  std::string speechWav, silenceWav;   // for PocketSphinx
  std::string pocketsphinx;            // the program, or empty
  double pocketsphinxLoad = -1.0;      // CPU seconds on 0.5 s of silence
  ~Sets() {
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }
};

Sets& sets() {
  static Sets s;
  if (!s.root.empty()) return s;
  char tmpl[] = "/tmp/e2e_rtf_bench_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    s.error = "no temporary directory";
    return s;
  }
  s.root = tmpl;
  s.tone = s.root + "/tone";
  s.realistic = s.root + "/realistic";
  std::filesystem::create_directory(s.tone);
  std::filesystem::create_directory(s.realistic);
  std::string err;
  if (!tone_words::write_set(s.tone, &err)) {
    s.error = "tone-word set: " + err;
    return s;
  }
  // Errors only: the set's own configuration logs every call.
  std::string cfg = read_file(s.tone + "/oxa.cfg");
  const std::string level = "wlog_param_log_level = 0";
  if (cfg.find(level) != std::string::npos)
    cfg.replace(cfg.find(level), level.size(), "wlog_param_log_level = 2");
  const std::string mlp = "[mlp]\n";
  if (cfg.find(mlp) != std::string::npos)
    cfg.insert(cfg.find(mlp) + mlp.size(), "wmlp_param_multi_thread_matrix_multiple_num = 1\n");
  write_file(s.tone + "/oxa.cfg", cfg);
  // About 60 s of the tone utterances.
  std::vector<std::string> utts;
  for (size_t i = 0; i < 4; ++i)
    utts.push_back(read_file(s.tone + "/utt" + std::to_string(i + 1) + ".wav").substr(44));
  for (size_t i = 0; seconds_of(s.toneAudio) < 60.0; i = (i + 1) % utts.size())
    s.toneAudio.push_back(utts[i]);

  std::string model, network;
  std::vector<uint8_t> vad;
  if (!realistic_model_file(&model, &err) || !realistic_network_file(&network, &err) ||
      !tone_words::vad_model(&vad, &err)) {
    s.error = "realistic set: " + err;
    return s;
  }
  write_file(s.realistic + "/acoustic.bin", model);
  write_file(s.realistic + "/network.bin", network);
  write_file(s.realistic + "/vad.bin", std::string(vad.begin(), vad.end()));
  write_file(s.realistic + "/oxa.cfg", realistic_cfg());
  write_file(s.realistic + "/Kestrum.cfg", tone_words::kestrum_cfg());

  s.speech = spoken_sentences(s.root, 60.0);
  if (s.speech.empty()) {
    std::fprintf(stderr, "e2e_rtf_bench: espeak-ng or sox missing or failing: no speech audio\n");
    return s;
  }
  std::string all;
  for (const std::string& p : s.speech) all += p;
  s.speechWav = s.root + "/speech.wav";
  s.silenceWav = s.root + "/silence.wav";
  write_file(s.speechWav, wav_of(all));
  write_file(s.silenceWav, wav_of(std::string(kRate, '\0')));  // 0.5 s
  s.pocketsphinx = on_path("pocketsphinx_continuous");
  if (s.pocketsphinx.empty()) {
    std::fprintf(stderr,
                 "e2e_rtf_bench: pocketsphinx_continuous not found (Debian: pocketsphinx, "
                 "pocketsphinx-en-us): PocketSphinx skipped\n");
    return s;
  }
  for (int i = 0; i < 3; ++i) {
    const double t = run_child({s.pocketsphinx, "-infile", s.silenceWav, "-logfn", "/dev/null"});
    if (t < 0) {
      std::fprintf(stderr, "e2e_rtf_bench: pocketsphinx_continuous failed: PocketSphinx skipped\n");
      s.pocketsphinx.clear();
      return s;
    }
    if (s.pocketsphinxLoad < 0 || t < s.pocketsphinxLoad) s.pocketsphinxLoad = t;
  }
  return s;
}

void pinning_note(benchmark::State& state) {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) != 1)
    state.SetLabel("not pinned to one core (run under taskset -c N)");
}

// CPU seconds of the engine over `utterances`, one session each; -1 on a
// failed call.
double engine_cpu(Engine& engine, const std::vector<std::string>& utterances) {
  const double t0 = self_cpu();
  for (const std::string& u : utterances)
    if (!engine.recognise(u)) return -1.0;
  return self_cpu() - t0;
}

// ------------------------------------------------------------- benchmarks

void BM_ToneWords(benchmark::State& state) {
  Sets& s = sets();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  Engine engine(s.tone);
  if (!engine.ok()) return state.SkipWithError("the engine refused the tone-word set");
  const double audio = seconds_of(s.toneAudio);
  double cpu = 0.0;
  for (auto _ : state) {
    const double t = engine_cpu(engine, s.toneAudio);
    if (t < 0) return state.SkipWithError("a session call failed");
    cpu += t;
  }
  const double n = double(state.iterations());
  state.counters["RTF"] = cpu / (n * audio);
  state.counters["ms_frame"] = 1e3 * cpu / (n * audio * 100.0);
  pinning_note(state);
}

void BM_RealisticVsPocketSphinx(benchmark::State& state) {
  Sets& s = sets();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  if (s.speech.empty()) return state.SkipWithError("no speech audio (espeak-ng, sox)");
  Engine engine(s.realistic);
  if (!engine.ok()) return state.SkipWithError("the engine refused the realistic set");
  const double audio = seconds_of(s.speech);
  double cpu = 0.0, ps = 0.0;
  for (auto _ : state) {
    const double t = engine_cpu(engine, s.speech);
    if (t < 0) return state.SkipWithError("a session call failed");
    cpu += t;
    if (!s.pocketsphinx.empty()) {
      const double p = run_child({s.pocketsphinx, "-infile", s.speechWav, "-logfn", "/dev/null"});
      if (p < 0) return state.SkipWithError("pocketsphinx_continuous failed");
      ps += p - s.pocketsphinxLoad;
    }
  }
  const double n = double(state.iterations());
  state.counters["RTF"] = cpu / (n * audio);
  state.counters["ms_frame"] = 1e3 * cpu / (n * audio * 100.0);
  if (!s.pocketsphinx.empty()) {
    state.counters["ps_RTF"] = ps / (n * audio);
    state.counters["ratio"] = cpu / ps;
    state.counters["ps_load_s"] = s.pocketsphinxLoad;
  } else {
    state.SetLabel("PocketSphinx absent");
  }
  pinning_note(state);
}

// 10 minutes of the sentences through one session, written as a stream
// (100 ms blocks, results handed out as they come; the voice activity
// module cuts the segments): CPU milliseconds per frame of the first and
// the last minute of audio, the last over the first, and the cheapest and
// dearest minute.
void BM_RealisticLongStream(benchmark::State& state) {
  Sets& s = sets();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  if (s.speech.empty()) return state.SkipWithError("no speech audio (espeak-ng, sox)");
  Engine engine(s.realistic);
  if (!engine.ok()) return state.SkipWithError("the engine refused the realistic set");
  std::vector<double> minutes;  // CPU seconds per minute of audio
  for (auto _ : state) {
    minutes.clear();
    OxaInstBase* session = engine.session();
    if (session->wOxaStart(engine.set().data(), int(engine.set().size())) != 0)
      return state.SkipWithError("start refused");
    double written = 0.0, t0 = self_cpu();
    for (size_t i = 0; written < kStreamSeconds; i = (i + 1) % s.speech.size()) {
      if (!engine.write(s.speech[i])) return state.SkipWithError("a write failed");
      written += double(s.speech[i].size()) / (2.0 * kRate);
      if (written >= 60.0 * double(minutes.size() + 1)) {
        const double t = self_cpu();
        minutes.push_back(t - t0);
        t0 = t;
      }
    }
    OxaResult_* r = nullptr;
    session->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST);
    session->wOxaGetResult(&r, "readable");
    session->wOxaStop();
  }
  if (minutes.size() < 2) return state.SkipWithError("too little audio");
  // A minute boundary falls after the block that crosses it: each entry
  // covers about 60 s.
  state.counters["first_ms_frame"] = minutes.front() / 6.0;
  state.counters["last_ms_frame"] = minutes.back() / 6.0;
  state.counters["last_over_first"] = minutes.back() / minutes.front();
  state.counters["min_ms_frame"] = *std::min_element(minutes.begin(), minutes.end()) / 6.0;
  state.counters["max_ms_frame"] = *std::max_element(minutes.begin(), minutes.end()) / 6.0;
  pinning_note(state);
}

// A short command through one session, phase by phase: wall time beside
// the process's CPU time (every engine thread) for the start, the writes
// (20 ms blocks, as fast as they are taken), the last write to the result
// (wOxaWrite of the last block and wOxaGetResult) and the stop. A phase
// whose wall time exceeds its CPU time waited for something. Counters in
// milliseconds per command, `audio_s` the command's length.
double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}
double wall_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

void BM_CommandWallAgainstCpu(benchmark::State& state) {
  Sets& s = sets();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  Engine engine(s.tone);
  if (!engine.ok()) return state.SkipWithError("the engine refused the tone-word set");
  // About 2 s: the first utterances, then quiet up to 2 s.
  std::string pcm;
  for (size_t i = 0; pcm.size() < 64000 && i < s.toneAudio.size(); ++i) {
    if (pcm.size() + s.toneAudio[i].size() > 64000) break;
    pcm += s.toneAudio[i];
  }
  if (pcm.empty()) pcm = s.toneAudio[0].substr(0, 64000);
  pcm.resize(64000, '\0');
  const char* phase[4] = {"start", "write", "result", "stop"};
  double wall[4] = {}, cpu[4] = {};
  OxaInstBase* session = engine.session();
  for (auto _ : state) {
    double w = wall_ms(), c = process_cpu_ms();
    auto mark = [&](int k) {
      const double w1 = wall_ms(), c1 = process_cpu_ms();
      wall[k] += w1 - w;
      cpu[k] += c1 - c;
      w = w1;
      c = c1;
    };
    bool ok = session->wOxaStart(engine.set().data(), int(engine.set().size())) == 0;
    mark(0);
    for (size_t at = 0; at < pcm.size(); at += 640)
      ok = session->wOxaWrite(pcm.data() + at, 640, OXA_AUDIO_CONTINUE) == 0 && ok;
    mark(1);
    OxaResult_* r = nullptr;
    ok = session->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST) == 0 && ok;
    ok = session->wOxaGetResult(&r, "readable") == 0 && ok;
    mark(2);
    ok = session->wOxaStop() == 0 && ok;
    mark(3);
    if (!ok) return state.SkipWithError("a session call failed");
  }
  const double n = double(state.iterations());
  double tw = 0, tc = 0;
  for (int k = 0; k < 4; ++k) {
    state.counters[std::string(phase[k]) + "_wall_ms"] = wall[k] / n;
    state.counters[std::string(phase[k]) + "_cpu_ms"] = cpu[k] / n;
    tw += wall[k];
    tc += cpu[k];
  }
  state.counters["wall_ms"] = tw / n;
  state.counters["cpu_ms"] = tc / n;
  state.counters["audio_s"] = double(pcm.size()) / 32000.0;
  pinning_note(state);
}

BENCHMARK(BM_CommandWallAgainstCpu)->Unit(benchmark::kMillisecond);

// Resident memory of the process in MiB.
double resident_mib() {
  long pages = 0, rss = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
    std::fclose(f);
  }
  return double(rss) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// One hour of the tone utterances through one session without voice
// activity detection, in 20 ms blocks, the results taken only after the
// last block (as a file is recognised), with the segment-mean normalisation
// ([fea] wfea_param_cmn_type = 4, which holds a segment's frames until its
// end; the English resources use the running mean, type 3, which passes
// each frame on as it comes): the resident memory in MiB after 1, 10, 20,
// 30, 40, 50 and 60 minutes of audio and after the last block, and its
// growth from minute 10 to minute 60.
void BM_HourWithoutVoiceActivity(benchmark::State& state) {
  Sets& s = sets();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  const std::string dir = s.root + "/tone_segment_mean";
  std::filesystem::create_directory(dir);
  for (const char* f : {"acoustic.bin", "network.bin", "vad.bin", "Kestrum.cfg"})
    write_file(dir + "/" + f, read_file(s.tone + "/" + f));
  write_file(dir + "/oxa.cfg", read_file(s.tone + "/oxa.cfg") + "[fea]\nwfea_param_cmn_type = 4\n");
  Engine engine(dir);
  if (!engine.ok()) return state.SkipWithError("the engine refused the tone-word set");
  std::vector<OxaResSet> noVad;
  for (const OxaResSet& k : engine.set())
    if (std::strcmp(k.szResType, "MLP_VAD") != 0) noVad.push_back(k);
  const int marks[] = {1, 10, 20, 30, 40, 50, 60};
  std::vector<double> rss;
  double last = 0.0;
  for (auto _ : state) {
    rss.clear();
    OxaInstBase* session = engine.session();
    if (session->wOxaStart(noVad.data(), int(noVad.size())) != 0)
      return state.SkipWithError("start refused");
    double written = 0.0;
    for (size_t i = 0; written < 3600.0; i = (i + 1) % s.toneAudio.size()) {
      const std::string& pcm = s.toneAudio[i];
      for (size_t at = 0; at < pcm.size(); at += 640) {
        const int n = int(std::min<size_t>(640, pcm.size() - at));
        if (session->wOxaWrite(pcm.data() + at, n, OXA_AUDIO_CONTINUE) != 0)
          return state.SkipWithError("a write failed");
        written += double(n) / (2.0 * kRate);
        if (rss.size() < std::size(marks) && written >= 60.0 * marks[rss.size()])
          rss.push_back(resident_mib());
      }
    }
    OxaResult_* r = nullptr;
    session->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST);
    last = resident_mib();
    session->wOxaGetResult(&r, "readable");
    session->wOxaStop();
  }
  if (rss.size() != std::size(marks)) return state.SkipWithError("too little audio");
  for (size_t k = 0; k < rss.size(); ++k)
    state.counters["rss_mb_" + std::to_string(marks[k]) + "min"] = rss[k];
  state.counters["rss_mb_last_block"] = last;
  state.counters["growth_mb_10_to_60min"] = rss.back() - rss[1];
}

BENCHMARK(BM_ToneWords)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_RealisticVsPocketSphinx)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_RealisticLongStream)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_HourWithoutVoiceActivity)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
