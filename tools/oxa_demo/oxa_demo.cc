// Example application: recognises one audio file with the engine's public
// interface only (w_oxa/w_oxa.h).
//
//   oxa_demo -w WORKDIR -r TYPE:ID:PATH[:DEPTYPE:DEPID] ... [-p NAME=VALUE ...]
//            [-f FORMATS] [--raw] [--pad-edges[=silence|noise]] [--partials] [--utterances]
//            [--] AUDIO
//   oxa_demo --help
//
// WORKDIR, which must be writable, holds oxa.cfg and receives oxa.log. Each
// -r adds a resource from a file (and names it in the session's start set);
// -p sets a session parameter; -f names the result formats (comma-separated,
// of readable, plain, htk, vad, pgs and intent; "readable" by default).
// AUDIO is a 16 kHz mono 16-bit WAV file (one written to a pipe, whose sizes
// say nothing, is read to the end of the file; one cut short, whose header
// promises more audio than it holds, is read as far as it goes, with a
// warning; one that holds more than its header states, other than chunks
// after the audio, is read to the stated length, with a warning), or raw
// 16 kHz mono 16-bit PCM with --raw or a name ending in .raw or .pcm; a file
// or a pipe (/dev/stdin, or "-"), read in blocks as it is written to the
// engine, never held whole; "--" ends the options, so that AUDIO may start
// with "-". Resource ids are whole numbers from 0 to 2147483647, as the
// engine takes them, and a resource file holds at most 4294967295 bytes (the
// engine's resource length is a 32-bit count); others are refused.
// --pad-edges: an edge of the audio that is not silent (a sample of its first
// or last 50 ms above 3% of the whole audio's peak, as in a recording cut at
// the first or last sound; from a pipe, the first edge is judged against the
// peak of the first 10 s) gets 100 ms of quiet noise before or after it; a
// grammar's paths open and close with silence, which a tight cut leaves no
// time for. --pad-edges=noise pads such an edge instead with 100 ms of noise
// at the level and with the colour of the audio's first or last 100 ms
// (util/comfort_noise.h): a recording in noise goes on in the same noise;
// --pad-edges=silence is --pad-edges.
// --partials: after every 100 ms written, the results handed out so far, the
// partial ones ("pgs") with them, are printed with the audio time
// ("[pgs @ 300 ms #-1] ..."). The audio is written in blocks of 20 ms; after
// the last block the results are fetched and printed, then the sentence alone
// on the last line (of a slot word's alternatives, the first); the resources
// are deleted before the engine is brought down.
// --utterances (a stream that voice activity cuts into utterances): after
// every 100 ms written, the texts of each utterance that has ended are
// printed, then its sentence on a line of its own (an empty line when
// nothing matched, told by the utterance's vad text, which is fetched for it
// as the htk and readable texts are), one line for every utterance, and
// standard output is flushed; after the last block the
// same for the rest, without a "results" line or a sentence of the whole.
// Without voice activity the audio is one utterance, and its one line is
// empty when nothing matched. An
// interrupt (SIGINT, Ctrl-C) ends the audio there: what was heard is finished
// and printed, and the exit status is that of the end of the audio.
// A failed write to standard output is an error (exit 1).
//
// Outcomes: a sentence recognised (exit 0); nothing matched (an empty last
// line and "oxa_demo: nothing matched" on standard error, exit 0); an engine
// error (the failing call, its code and meaning, and the first ERROR line the
// run left in WORKDIR/oxa.log on standard error, exit 1); a bad command line
// or input file (one message, exit 2, before the engine is brought up).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "util/comfort_noise.h"
#include "util/quiet_noise.h"
#include "w_oxa/w_oxa.h"

namespace {

const int kExitError = 1;
const int kExitUsage = 2;
const int kBlockBytes = 640;  // 20 ms of 16 kHz 16-bit mono

// Set by SIGINT with --utterances: the audio ends where it is.
volatile sig_atomic_t g_interrupted = 0;
extern "C" void on_interrupt(int) { g_interrupted = 1; }

struct Resource {
  std::string type;
  int id = 0;
  std::string path;
  std::string depType;
  int depId = 0;
};

struct Options {
  std::string workDir;
  std::vector<Resource> resources;
  std::vector<std::pair<std::string, std::string>> params;
  std::string formats = "readable";
  bool raw = false;
  bool padEdges = false;
  bool padNoise = false;  // --pad-edges=noise: noise like the edge's
  bool partials = false;
  bool utterances = false;
  bool help = false;
  std::string audio;
};

// What a result code means: the module from its thousands, the reason from
// the rest, with the grammar compiler's own reasons spelt out.
std::string meaning(int code) {
  switch (code) {
    case 10017:
      return "engine: the resources do not match the decoder kind";
    case 15008:
      return "resources: the loader refused the resource (its size, its dependency or its tables)";
    case 15017:
      return "resources: a resource of that type and id is already loaded";
    case 15106:
      return "resources: a net line of the grammar is out of reach of node 0, leads into it or "
             "closes a cycle";
    case 15108:
      return "resources: the grammar text (or saved grammar) is invalid";
    case 15208:
      return "resources: the grammar has too many optional lines in a row, or an id its "
             "compiled network cannot store";
    case 15209:
      return "resources: the grammar expands past the compile's bound: too many word pairs "
             "or word arcs, or a phone or triphone network of too many nodes (slots side by "
             "side multiply, a big slot counts on every line that names it; see "
             "docs/grammar.md)";
    case 15210:
      return "resources: a word of the grammar is not in the lexicon, in any case, and cannot be "
             "spelt from its words (the log's ERROR line names it and its line)";
    case 15211:
      return "resources: a slot of the grammar holds more than 10000 entries (the log's ERROR "
             "line names it)";
    case 15216:
      return "resources: a slot line of the grammar names a slot without a slot block";
    default:
      break;
  }
  static const char* const kModules[] = {
      "engine",    "features",  "decoder",         "",       "neural network",
      "resources", "rescoring", "post-processing", "cipher", "forced alignment"};
  std::string module = "error";
  if (code >= 10000 && code < 20000 && kModules[code / 1000 - 10][0] != '\0')
    module = kModules[code / 1000 - 10];
  static const struct {
    int reason;
    const char* text;
  } kReasons[] = {{2, "not initialised"},
                  {4, "the session is not started"},
                  {5, "the session is already started"},
                  {6, "option or parameter not supported"},
                  {8, "a required resource is missing"},
                  {9, "a resource is missing, empty or of a refused type"},
                  {10, "buffer too small"},
                  {11, "invalid call"},
                  {12, "invalid handle"},
                  {13, "an unknown parameter, or a value not of its kind"},
                  {14, "invalid parameter value or argument"},
                  {15, "a count is out of range"}};
  const char* reason = nullptr;
  for (const auto& r : kReasons)
    if (code % 1000 == r.reason) reason = r.text;
  return reason != nullptr ? module + ": " + reason : module;
}

int fail(const std::string& call, int code) {
  std::fprintf(stderr, "oxa_demo: %s failed: %d (%s)\n", call.c_str(), code, meaning(code).c_str());
  return kExitError;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

const char kUsage[] =
    "usage: oxa_demo -w WORKDIR -r TYPE:ID:PATH[:DEPTYPE:DEPID] ... [-p NAME=VALUE ...] "
    "[-f FORMATS] [--raw] [--pad-edges[=silence|noise]] [--partials] [--utterances] [--] AUDIO\n";

// The result formats the engine hands out, by name.
const char* const kFormats[] = {"readable", "plain", "htk", "vad", "pgs", "intent"};

void usage() { std::fputs(kUsage, stderr); }

// --help: the usage and what each argument is, on standard output.
void help() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "Recognises one audio file with the engine.\n"
      "  -w WORKDIR      a writable directory holding oxa.cfg; the engine writes oxa.log there\n"
      "  -r TYPE:ID:PATH[:DEPTYPE:DEPID]\n"
      "                  adds a resource from a file (and names it in the session's start set);\n"
      "                  ids from 0 to 2147483647, files of at most 4294967295 bytes\n"
      "  -p NAME=VALUE   sets a session parameter\n"
      "  -f FORMATS      the result formats, comma-separated (readable, plain, htk, vad, pgs,\n"
      "                  intent); default readable\n"
      "  --raw           AUDIO is raw 16 kHz mono 16-bit PCM (also a name ending in .raw or .pcm)\n"
      "  --pad-edges     100 ms of quiet before or after an edge that is not silent\n"
      "  --pad-edges=noise\n"
      "                  100 ms of noise like the edge's first or last 100 ms instead (level and\n"
      "                  colour); --pad-edges=silence is --pad-edges\n"
      "  --partials      prints the results handed out so far after every 100 ms written\n"
      "  --utterances    prints each utterance's texts and sentence as it ends (voice activity);\n"
      "                  Ctrl-C ends the audio, finishing what was heard\n"
      "  --              ends the options: AUDIO may start with -\n"
      "  AUDIO           a 16 kHz mono 16-bit WAV file; - is standard input\n"
      "The last line is the recognised sentence (empty when nothing matched). Exit status: 0\n"
      "recognised or nothing matched, 1 an engine error, 2 a bad command line or input file.\n",
      stdout);
}

// Empty when every name of the comma-separated `formats` is a result format
// and at least one is named; otherwise why not.
std::string bad_formats(const std::string& formats) {
  bool named = false;
  for (const std::string& name : split(formats, ',')) {
    if (name.empty()) continue;
    if (std::find_if(std::begin(kFormats), std::end(kFormats),
                     [&](const char* f) { return name == f; }) == std::end(kFormats))
      return "-f " + formats + ": no result format \"" + name +
             "\" (formats: readable, plain, htk, vad, pgs, intent)";
    named = true;
  }
  return named ? std::string() : "-f \"" + formats + "\" names no result format";
}

// A whole number from 0 to INT_MAX, as the engine takes resource ids.
bool parse_id(const std::string& s, int* out) {
  if (s.empty() || (s[0] != '-' && (s[0] < '0' || s[0] > '9'))) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (*end != '\0' || errno == ERANGE || v < 0 || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

// False on a bad command line: with `why` set, the one message for it;
// otherwise the usage says it.
bool parse_args(int argc, char** argv, Options* o, std::string* why) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&](std::string* v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "-w") {
      if (!next(&o->workDir)) return false;
    } else if (a == "-r") {
      if (!next(&v)) return false;
      std::vector<std::string> f = split(v, ':');
      Resource r;
      if (f.size() != 3 && f.size() != 5) return false;
      const std::string range = " is not a whole number from 0 to 2147483647";
      if (!parse_id(f[1], &r.id)) {
        *why = "-r " + v + ": the id \"" + f[1] + "\"" + range;
        return false;
      }
      r.type = f[0];
      r.path = f[2];
      if (f.size() == 5) {
        r.depType = f[3];
        if (!parse_id(f[4], &r.depId)) {
          *why = "-r " + v + ": the dependency's id \"" + f[4] + "\"" + range;
          return false;
        }
      }
      if (r.type.empty() || r.type.size() > 15) return false;
      o->resources.push_back(r);
    } else if (a == "-p") {
      if (!next(&v)) return false;
      size_t eq = v.find('=');
      if (eq == std::string::npos) return false;
      o->params.push_back({v.substr(0, eq), v.substr(eq + 1)});
    } else if (a == "-f") {
      if (!next(&o->formats)) return false;
    } else if (a == "--raw") {
      o->raw = true;
    } else if (a == "--pad-edges" || a.compare(0, 12, "--pad-edges=") == 0) {
      const std::string mode = a == "--pad-edges" ? "silence" : a.substr(12);
      if (mode != "silence" && mode != "noise") {
        *why = a + ": no pad mode \"" + mode + "\" (modes: silence, noise)";
        return false;
      }
      o->padEdges = true;
      o->padNoise = mode == "noise";
    } else if (a == "--partials") {
      o->partials = true;
    } else if (a == "--utterances") {
      o->utterances = true;
    } else if (a == "--help" || a == "-h") {
      o->help = true;
      return true;
    } else if (a == "--") {
      // The audio after it, whatever it starts with; nothing after that.
      if (i + 2 != argc || !o->audio.empty()) return false;
      o->audio = argv[++i];
    } else if ((a == "-" || (!a.empty() && a[0] != '-')) && o->audio.empty()) {
      o->audio = a;
    } else {
      return false;
    }
  }
  return !o->workDir.empty() && !o->audio.empty();
}

// Empty when `path` is a regular file with something in it that can be read;
// otherwise why not.
std::string unusable_file(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return path + ": " + std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return path + " is a directory, not a file";
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
  if (st.st_size == 0) return path + " is empty";
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + " cannot be read: " + std::strerror(errno);
  return std::string();
}

bool ends_with(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  std::string end = s.substr(s.size() - n);
  std::transform(end.begin(), end.end(), end.begin(),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return end == tail;
}

uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The sample format of a WAV "fmt " chunk in words.
std::string sample_format(uint16_t format, uint16_t bits) {
  const std::string b = std::to_string(bits) + "-bit ";
  switch (format) {
    case 1:
      return b + "integer PCM";
    case 3:
      return b + "float";
    case 6:
      return "A-law";
    case 7:
      return "u-law";
    default:
      break;
  }
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", format);
  return b + "samples of format " + code;
}

// 16-bit little-endian sample i of `pcm`.
int sample(const char* pcm, size_t i) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pcm) + 2 * i;
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

// The largest magnitude of the samples [from, to) of `pcm`.
int peak_of(const char* pcm, size_t from, size_t to) {
  int m = 0;
  for (size_t i = from; i < to; ++i) m = std::max(m, std::abs(sample(pcm, i)));
  return m;
}

// Samples as 16-bit little-endian PCM, as the engine takes them.
std::string pcm_bytes(const std::vector<int16_t>& samples) {
  std::string out;
  out.reserve(2 * samples.size());
  for (int16_t v : samples) {
    const uint16_t u = static_cast<uint16_t>(v);
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// 100 ms of quiet noise, the same the engine's front end feeds before a loud
// edge (util/quiet_noise.h).
std::string quiet_noise() {
  std::vector<int16_t> pad(1600);
  QuietNoise().fill(pad.data(), static_cast<int>(pad.size()));
  return pcm_bytes(pad);
}

// 100 ms of noise at the level and with the colour of `edge`
// (util/comfort_noise.h), for --pad-edges=noise.
std::string edge_noise(const std::vector<int16_t>& edge) {
  std::vector<int16_t> pad(1600);
  comfort_noise(edge.data(), static_cast<int>(edge.size()), pad.data(), 1600);
  return pcm_bytes(pad);
}

const size_t kEdgeSamples = 800;        // 50 ms at 16 kHz
const size_t kShapeSamples = 1600;      // 100 ms: what --pad-edges=noise takes after
const size_t kLookaheadBytes = 320000;  // 10 s, for a pipe's first edge
const size_t kReadBytes = 64 * 1024;

// The audio, read in blocks as it is written to the engine, never held
// whole: the PCM samples of a 16 kHz mono 16-bit WAV file, or the whole file
// when raw, from a file or a pipe. open() reads the header (and, for
// --pad-edges, looks over the audio once: a file is read to its end and
// again from its audio's start; of a pipe the first 10 s are held, against
// whose peak its first edge is judged).
class AudioInput {
 public:
  ~AudioInput() {
    if (file_ != nullptr) std::fclose(file_);
  }

  // False with the reason when the file is not such audio.
  bool open(const Options& o, std::string* why) {
    // "-" is standard input.
    const std::string path = o.audio == "-" ? "/dev/stdin" : o.audio;
    name_ = o.audio == "-" ? "standard input" : o.audio;
    const std::string& name = name_;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return fail(name + ": " + std::strerror(errno), why);
    if (S_ISDIR(st.st_mode)) return fail(name + " is a directory, not a file", why);
    const bool regular = S_ISREG(st.st_mode);
    if (!regular && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode))
      return fail(name + " is not a regular file", why);
    if (regular && st.st_size == 0) return fail(name + " is empty", why);
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) return fail(name + " cannot be read: " + std::strerror(errno), why);
    // A pipe's audio is taken as it comes, not once a block is full.
    pipe_ = !regular;
    if (pipe_) std::setvbuf(file_, nullptr, _IONBF, 0);
    std::string head = take(12);
    if (head.empty()) return fail(name + " is empty", why);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(head.data());
    const bool wav =
        head.size() >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WAVE", 4) == 0;
    if (o.raw || ((ends_with(o.audio, ".raw") || ends_with(o.audio, ".pcm")) && !wav)) {
      pending_ = head;
      left_ = UINT64_MAX;
      if (!fill_first(regular, o.padEdges))
        return fail(name + " holds no whole 16-bit sample", why);
      return true;
    }
    if (!wav)
      return fail(name +
                      " is not a WAV file (no RIFF/WAVE header); raw 16 kHz mono 16-bit PCM is "
                      "read with --raw or from a name ending in .raw or .pcm",
                  why);
    // A WAV file written to a pipe could not have its sizes filled in: its
    // writer left 0xFFFFFFFF (or sox's 0x7FFFF000) there, and its audio runs
    // to the end of the file.
    const bool riffSizeUnknown = le32(p + 4) == 0xFFFFFFFFu;
    uint64_t at = 12;
    bool haveFmt = false;
    for (;;) {
      const std::string chunk = take(8);
      if (chunk.size() < 8) break;
      const unsigned char* c = reinterpret_cast<const unsigned char*>(chunk.data());
      const uint32_t size = le32(c + 4);
      at += 8;
      if (std::memcmp(c, "data", 4) == 0) {
        if (!haveFmt) break;
        const bool streamed = size == 0xFFFFFFFFu || size == 0x7FFFF000u || riffSizeUnknown;
        left_ = streamed ? UINT64_MAX : size & ~1u;
        if (!streamed && regular && at + size > static_cast<uint64_t>(st.st_size)) {
          const uint64_t held = static_cast<uint64_t>(st.st_size) - at;
          left_ = held & ~static_cast<uint64_t>(1);
          if (left_ > 0) warn_cut(size, held);
        }
        promised_ = streamed || regular ? 0 : size;
        if (!streamed && left_ == (size & ~1u)) {
          stated_ = size;
          afterData_ = (size & 1) != 0 ? 2 : 0;  // its odd last byte and the pad byte
        }
        if (!fill_first(regular, o.padEdges)) break;
        return true;
      }
      const std::string body = take(std::min<uint32_t>(size, 64));
      const uint64_t rest = size - body.size();
      if (body.size() < std::min<uint32_t>(size, 64) || skip(rest) != rest)
        return fail(name + " is cut short: a chunk runs past the end of the file", why);
      if (size & 1) skip(1);
      at += size + (size & 1);
      if (std::memcmp(c, "fmt ", 4) == 0 && size >= 16) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(body.data());
        uint16_t format = le16(b);
        const uint16_t channels = le16(b + 2);
        const uint32_t rate = le32(b + 4);
        const uint16_t bits = le16(b + 14);
        if (format == 0xFFFE && size >= 26) format = le16(b + 24);  // extensible
        if (format != 1 || channels != 1 || rate != 16000 || bits != 16)
          return fail(name + " holds " + std::to_string(rate) + " Hz, " + std::to_string(channels) +
                          (channels == 1 ? " channel, " : " channels, ") +
                          sample_format(format, bits) +
                          "; oxa_demo needs 16000 Hz, 1 channel, 16-bit integer PCM (sox " +
                          (o.audio == "-" ? std::string("-t wav -") : o.audio) +
                          " -r 16000 -c 1 -b 16 -e signed-integer OUT.wav converts it)",
                      why);
        haveFmt = true;
      }
    }
    return fail(name + (haveFmt ? " holds no audio" : " has no format chunk before its audio"),
                why);
  }

  // Whether the first 50 ms are louder than 3% of the peak (the whole
  // audio's; a pipe's first 10 s).
  bool loud_start() const { return lookPeak_ > 0 && 30 * startPeak_ > lookPeak_; }

  // The audio's first 100 ms (less when it is shorter), before any read.
  std::vector<int16_t> first_edge() const {
    return samples(pending_.data(), std::min(pending_.size() / 2, kShapeSamples));
  }

  // Up to `n` bytes of PCM, an even count; 0 at the end. The last 100 ms read
  // and the peak of all read are kept for loud_end().
  size_t read(char* out, size_t n) {
    n &= ~static_cast<size_t>(1);
    size_t got = std::min(n, pending_.size() - pendingAt_);
    std::memcpy(out, pending_.data() + pendingAt_, got);
    pendingAt_ += got;
    if (pendingAt_ == pending_.size()) {
      pending_.clear();
      pendingAt_ = 0;
    }
    while (got < n && left_ > 0) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(n - got, left_));
      const size_t r = pipe_ ? read_some(out + got, want) : std::fread(out + got, 1, want, file_);
      left_ -= r;
      got += r;
      if (pipe_ && r > 0 && got >= 2) break;  // what the pipe holds now
      if (r < want) {
        left_ = 0;
        stated_ = 0;
        if (promised_ > 0 && read_ + got < promised_ && g_interrupted == 0)
          warn_cut(promised_, read_ + got);
      }
    }
    if (got & 1) {
      // A last odd byte is no sample; one from a pipe that goes on starts the
      // next read.
      --got;
      if (left_ > 0) pending_.assign(1, out[got]);
    }
    read_ += got;
    track(out, got);
    if (got == 0 && left_ == 0 && stated_ > 0 && g_interrupted == 0) check_rest();
    return got;
  }

  bool loud_end() const {
    const size_t n = tail_.size() / 2;
    return peak_ > 0 && 30 * peak_of(tail_.data(), n - std::min(n, kEdgeSamples), n) > peak_;
  }

  // The last 100 ms read (less when the audio is shorter).
  std::vector<int16_t> last_edge() const { return samples(tail_.data(), tail_.size() / 2); }

  const std::string& warning() const { return warning_; }

 private:
  static bool fail(const std::string& reason, std::string* why) {
    *why = reason;
    return false;
  }

  static std::vector<int16_t> samples(const char* pcm, size_t n) {
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(sample(pcm, i));
    return out;
  }

  void warn_cut(uint64_t promised, uint64_t held) {
    warning_ = name_ + " is cut short: its header promises " + std::to_string(promised) +
               " bytes of audio, the file holds " + std::to_string(held) + "; those are read";
  }

  // What follows the audio whose length the header states: chunks of
  // another kind (tags, cue points), or nothing. Anything else, such as more
  // audio written after that length (a second file, a writer that filled
  // in the length of its first part), is not read, with a warning saying
  // how much there is. The file is read to its end.
  void check_rest() {
    const uint64_t stated = stated_;
    stated_ = 0;
    uint64_t more = 0;
    bool chunks = skip(afterData_) == afterData_;
    while (chunks) {
      const std::string head = take(8);
      if (head.empty()) break;
      const unsigned char* c = reinterpret_cast<const unsigned char*>(head.data());
      chunks = head.size() == 8 && std::memcmp(c, "RIFF", 4) != 0 &&
               std::memcmp(c, "data", 4) != 0 &&
               std::all_of(c, c + 4, [](unsigned char b) { return b >= 0x20 && b < 0x7F; });
      more += head.size();
      if (!chunks) break;
      const uint64_t size = le32(c + 4) + (le32(c + 4) & 1);
      const uint64_t skipped = skip(size);
      if (skipped == size) {
        more -= head.size();
      } else {
        more += skipped;
        chunks = false;
      }
    }
    if (chunks) return;
    for (char buf[4096];;) {
      const size_t r = std::fread(buf, 1, sizeof buf, file_);
      if (r == 0) break;
      more += r;
    }
    warning_ = name_ + " holds more than its header states: its " + std::to_string(stated) +
               " bytes of audio are read, the " + std::to_string(more) +
               " bytes after them are not (a WAV header written before its length is known "
               "gives 0xFFFFFFFF as the size of its audio, which is then read to the end)";
  }

  // Up to `n` bytes that the pipe holds or next receives; 0 at its end or
  // at an interrupt.
  size_t read_some(char* out, size_t n) {
    ssize_t r;
    do {
      r = ::read(fileno(file_), out, n);
    } while (r < 0 && errno == EINTR && g_interrupted == 0);
    return r > 0 ? static_cast<size_t>(r) : 0;
  }

  // Up to `n` bytes of the file.
  std::string take(size_t n) {
    std::string out(n, '\0');
    out.resize(std::fread(&out[0], 1, n, file_));
    return out;
  }

  uint64_t skip(uint64_t n) {
    char buf[4096];
    uint64_t done = 0;
    while (done < n) {
      const size_t r =
          std::fread(buf, 1, static_cast<size_t>(std::min<uint64_t>(n - done, 4096)), file_);
      done += r;
      if (r == 0) break;
    }
    return done;
  }

  // Reads the audio's first bytes (all of it once for a file's --pad-edges
  // peak, then back to its start); false when it holds no whole sample.
  bool fill_first(bool regular, bool padEdges) {
    const size_t want = !padEdges ? 2 : regular ? 2 * kShapeSamples : kLookaheadBytes;
    std::string more = take(static_cast<size_t>(
        std::min<uint64_t>(want > pending_.size() ? want - pending_.size() : 0, left_)));
    if (left_ != UINT64_MAX) left_ -= more.size();
    pending_ += more;
    if (pending_.size() < 2) return false;
    if (!padEdges) return true;
    if (regular) {
      const long start = std::ftell(file_);
      std::string block;
      int peak = peak_of(pending_.data(), 0, pending_.size() / 2);
      uint64_t left = left_;
      while (left > 0 &&
             !(block = take(static_cast<size_t>(std::min<uint64_t>(kReadBytes, left)))).empty()) {
        if (left != UINT64_MAX) left -= block.size();
        peak = std::max(peak, peak_of(block.data(), 0, block.size() / 2));
      }
      // The file read again from here: its bytes after the ones held.
      if (start < 0 || std::fseek(file_, start, SEEK_SET) != 0) return false;
      peak_ = peak;
    } else {
      peak_ = peak_of(pending_.data(), 0, pending_.size() / 2);
    }
    startPeak_ = peak_of(pending_.data(), 0, std::min(pending_.size() / 2, kEdgeSamples));
    lookPeak_ = peak_;
    peak_ = 0;
    return true;
  }

  void track(const char* pcm, size_t n) {
    peak_ = std::max(peak_, peak_of(pcm, 0, n / 2));
    if (lookPeak_ > peak_) peak_ = lookPeak_;
    const size_t keep = 2 * kShapeSamples;
    if (n >= keep) {
      tail_.assign(pcm + n - keep, keep);
    } else {
      tail_.append(pcm, n);
      if (tail_.size() > keep) tail_.erase(0, tail_.size() - keep);
    }
  }

  std::FILE* file_ = nullptr;
  bool pipe_ = false;
  std::string name_;
  std::string pending_;  // read ahead, written first
  size_t pendingAt_ = 0;
  uint64_t left_ = 0;       // audio bytes still to read from the file
  uint64_t promised_ = 0;   // a pipe's audio size from its header (cut short: a warning)
  uint64_t stated_ = 0;     // the audio size its header states, while it is being read
  uint64_t afterData_ = 0;  // bytes between the last even byte of audio and the next chunk
  uint64_t read_ = 0;
  int peak_ = 0, startPeak_ = 0, lookPeak_ = 0;
  std::string tail_;
  std::string warning_;
};

// The size of `path`, 0 when it is not a regular file.
uint64_t file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size)
                                                             : 0;
}

// Checks what the engine would otherwise meet only half-way: the work
// directory, the resource files and the audio. Empty when all is usable.
std::string check_inputs(const Options& o, AudioInput* audio) {
  struct stat st;
  if (stat(o.workDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return "the work directory " + o.workDir + " is not a directory";
  if (access(o.workDir.c_str(), W_OK | X_OK) != 0)
    return "the work directory " + o.workDir +
           " is not writable: the engine writes its log, oxa.log, there";
  for (const Resource& r : o.resources) {
    std::string why = unusable_file(r.path);
    const uint64_t bytes = why.empty() ? file_size(r.path) : 0;
    if (bytes > UINT32_MAX)
      why = r.path + " holds " + std::to_string(bytes) +
            " bytes; the engine takes a resource of at most 4294967295 bytes";
    if (!why.empty()) return "resource " + r.type + ":" + std::to_string(r.id) + ": " + why;
  }
  if (o.resources.empty()) return "no resources given (-r): nothing to recognise with";
  std::string why;
  if (!audio->open(o, &why)) return why;
  return std::string();
}

// The first ERROR or FATAL line written to the log after byte `from` (from
// its start when it is shorter: it was begun anew), without its bracketed
// header; empty when there is none. Only a regular file is read, and it is
// opened without waiting: a FIFO in its place has no writer.
std::string first_error_line(const std::string& log, uint64_t from) {
  const int fd = open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::string();
  struct stat st;
  FILE* in = nullptr;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (in = fdopen(fd, "rb")) == nullptr) {
    close(fd);
    return std::string();
  }
  if (static_cast<uint64_t>(st.st_size) < from) from = 0;
  std::string found;
  char* buf = nullptr;
  size_t cap = 0;
  ssize_t n = 0;
  if (fseeko(in, static_cast<off_t>(from), SEEK_SET) == 0) {
    while ((n = getline(&buf, &cap, in)) > 0) {
      std::string line(buf, static_cast<size_t>(n));
      if (line.back() == '\n') line.pop_back();
      if (line.compare(0, 7, "[ERROR]") != 0 && line.compare(0, 7, "[FATAL]") != 0) continue;
      size_t at = line.find("] ");
      found = at == std::string::npos ? line : line.substr(at + 2);
      break;
    }
  }
  std::free(buf);
  std::fclose(in);
  return found;
}

// The words of an htk result text: its lines without the sentence marks and
// the grammar's optional pauses ("-"). A slot word that other words of its
// slot tie with carries them as alternatives ("karen%%carol"): the first is
// the best, and the sentence takes it.
std::string htk_words(const char* text) {
  std::string words, line;
  for (const char* c = text;; ++c) {
    if (*c != '\n' && *c != '\0') {
      line.push_back(*c);
      continue;
    }
    line.erase(std::min(line.size(), line.find("%%")));
    if (!line.empty() && line != "<s>" && line != "</s>" && line != "-")
      words += (words.empty() ? "" : " ") + line;
    line.clear();
    if (*c == '\0') return words;
  }
}

// The first and last frame a result text gives ("bg", "ed"), or -1 where it
// gives none.
std::pair<long, long> frames_of(const char* text) {
  std::pair<long, long> f(-1, -1);
  const char* bg = std::strstr(text, "\"bg\":\"");
  const char* ed = std::strstr(text, "\"ed\":\"");
  if (bg != nullptr) f.first = std::strtol(bg + 6, nullptr, 10);
  if (ed != nullptr) f.second = std::strtol(ed + 6, nullptr, 10);
  return f;
}

int run(const Options& o, AudioInput* audio) {
  const std::string log = o.workDir + "/oxa.log";
  const uint64_t logStart = file_size(log);
  // The sentence comes from the htk text, fetched also when not printed;
  // with --utterances so do the vad texts, one for each utterance that ends
  // (whether anything matched or not), and the readable ones, whose
  // sentences give the same frames as their utterance's vad text.
  const std::vector<std::string> shown = split(o.formats, ',');
  auto is_shown = [&](const char* type) {
    return (o.partials && std::strcmp(type, "pgs") == 0) ||
           std::find(shown.begin(), shown.end(), type) != shown.end();
  };
  std::string formats = o.formats;
  for (const char* f : {"htk", "vad", "readable"}) {
    if (!is_shown(f) && (o.utterances || std::strcmp(f, "htk") == 0))
      formats += std::string(",") + f;
  }

  void* handle = nullptr;
  int ret = wOxaInitialize(&handle, o.workDir.c_str());
  if (ret != 0) return fail("wOxaInitialize", ret);
  OxaInterface* oxa = static_cast<OxaInterface*>(handle);
  int status = 0;
  OxaInstBase* session = nullptr;
  std::vector<OxaResSet> set;
  std::string sentence;

  for (const Resource& r : o.resources) {
    OxaResSet key{};
    key.nResID = r.id;
    std::strncpy(key.szResType, r.type.c_str(), sizeof key.szResType - 1);
    OxaResSet dep{};
    dep.nResID = r.depId;
    std::strncpy(dep.szResType, r.depType.c_str(), sizeof dep.szResType - 1);
    const uint32_t size = static_cast<uint32_t>(file_size(r.path));
    ret = oxa->wOxaResourceAdd(key, r.path.c_str(), "FromFile", 0, size,
                               r.depType.empty() ? nullptr : &dep, r.depType.empty() ? 0 : 1, 0);
    if (ret != 0) {
      status = fail("wOxaResourceAdd " + r.type + ":" + std::to_string(r.id), ret);
      break;
    }
    std::printf("added %s %d (%u bytes)\n", r.type.c_str(), r.id, size);
    set.push_back(key);
  }

  if (status == 0 && (ret = oxa->wOxaCreate(&session)) != 0) status = fail("wOxaCreate", ret);
  for (size_t i = 0; status == 0 && i < o.params.size(); ++i) {
    ret = session->wOxaSetParameter(o.params[i].first.c_str(), o.params[i].second.c_str());
    if (ret != 0) status = fail("wOxaSetParameter " + o.params[i].first, ret);
  }
  bool started = false;
  if (status == 0) {
    ret = session->wOxaStart(set.data(), static_cast<int>(set.size()));
    if (ret != 0) status = fail("wOxaStart", ret);
    started = ret == 0;
  }
  // Whether voice activity cuts the stream: the session's switch, as the
  // start left it (off when it could not use voice activity).
  bool cut = false;
  if (started) {
    char on[8] = "";
    cut = session->wOxaGetParameter("woxa_param_bVadOn", on, sizeof on) == 0 &&
          std::strtol(on, nullptr, 10) != 0;
  }
  // The texts of a hand-out, as at the end or ("[pgs @ 300 ms #-1] ...") with
  // the audio time; the words of its htk texts make the sentence, or, with
  // --utterances, each one the sentence of an utterance, printed after the
  // texts. An utterance that ended with nothing matched has a vad text but
  // no htk or readable one: it gets an empty line, in its place among the
  // others (a hand-out may hold several utterances).
  int utterance = 0;
  auto hand_out = [&](const OxaResult_* r, bool timed, size_t ms) {
    std::vector<std::string> ended;                // the htk texts' words
    std::vector<std::pair<long, long>> sentences;  // the readable sentences' frames
    std::vector<std::pair<long, long>> ends;       // the vad texts' frames
    for (int i = 0; i < r->count; ++i) {
      const OxaResultElem_& e = r->elements[i];
      if (std::strcmp(e.type, "htk") == 0) {
        const std::string words = htk_words(e.value);
        if (o.utterances)
          ended.push_back(words);
        else if (!words.empty())
          sentence += (sentence.empty() ? "" : " ") + words;
      } else if (std::strcmp(e.type, "readable") == 0 && std::strstr(e.value, "\"mode\":\"")) {
        sentences.push_back(frames_of(e.value));
      } else if (std::strcmp(e.type, "vad") == 0) {
        const std::pair<long, long> f = frames_of(e.value);
        if (f.first != -1 || f.second != -1) ends.push_back(f);
      }
      if (!is_shown(e.type)) continue;
      if (timed)
        std::printf("[%s @ %zu ms #%d] %s\n", e.type, ms, e.index, e.value);
      else
        std::printf("[%s #%d] %s\n", e.type, e.index, e.value);
    }
    // Each utterance that voice activity ended, in order: its sentence when
    // the next sentence's frames are its own (or, without readable frames,
    // simply the next one), else nothing matched; then the sentences of
    // utterances without voice activity.
    const bool framed = sentences.size() == ended.size();
    std::vector<std::string> lines;
    size_t next = 0;
    for (const std::pair<long, long>& f : ends) {
      const bool own = next < ended.size() && (!framed || sentences[next] == f);
      lines.push_back(own ? ended[next++] : std::string());
    }
    for (; next < ended.size(); ++next) lines.push_back(ended[next]);
    for (const std::string& words : lines) {
      ++utterance;
      std::printf("%s\n", words.c_str());
      if (words.empty())
        std::fprintf(stderr, "oxa_demo: utterance %d: nothing matched\n", utterance);
    }
    std::fflush(stdout);
  };
  // The audio as it is read, in blocks of 20 ms (the last one shorter); with
  // --pad-edges 100 ms of quiet noise before a loud first edge and after a
  // loud last one (=noise: of noise like that edge's).
  size_t written = 0;
  auto write_block = [&](const char* pcm, size_t n) {
    ret = session->wOxaWrite(pcm, static_cast<int>(n), OXA_AUDIO_CONTINUE);
    if (ret != 0) status = fail("wOxaWrite", ret);
    written += n;
    if (status == 0 && (o.partials || o.utterances) && written % (5 * kBlockBytes) == 0) {
      // The other formats too: a segment that ends here hands out its results
      // now, and they are shown and kept as at the end.
      OxaResult_* partial = nullptr;
      ret = session->wOxaGetResult(&partial, (o.partials ? formats + ",pgs" : formats).c_str());
      if (ret != 0)
        status = fail("wOxaGetResult", ret);
      else
        hand_out(partial, o.partials, written / 32);
    }
  };
  const size_t block = kBlockBytes;
  std::string carry;  // the start of a block not yet full
  auto feed = [&](const char* pcm, size_t n) {
    while (status == 0 && n > 0) {
      if (carry.empty() && n >= block) {
        write_block(pcm, block);
        pcm += block;
        n -= block;
        continue;
      }
      const size_t k = std::min(n, block - carry.size());
      carry.append(pcm, k);
      pcm += k;
      n -= k;
      if (carry.size() == block) {
        write_block(carry.data(), block);
        carry.clear();
      }
    }
  };
  if (status == 0) {
    const std::string quiet = o.padEdges ? quiet_noise() : std::string();
    if (o.padEdges && audio->loud_start()) {
      const std::string pad = o.padNoise ? edge_noise(audio->first_edge()) : quiet;
      feed(pad.data(), pad.size());
    }
    std::vector<char> buf(kReadBytes);
    for (size_t n;
         status == 0 && g_interrupted == 0 && (n = audio->read(buf.data(), buf.size())) > 0;)
      feed(buf.data(), n);
    if (o.padEdges && audio->loud_end()) {
      const std::string pad = o.padNoise ? edge_noise(audio->last_edge()) : quiet;
      feed(pad.data(), pad.size());
    }
    if (status == 0 && !carry.empty()) write_block(carry.data(), carry.size());
  }
  if (!audio->warning().empty())
    std::fprintf(stderr, "oxa_demo: warning: %s\n", audio->warning().c_str());
  if (status == 0 && (ret = session->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST)) != 0)
    status = fail("wOxaWrite", ret);
  if (status == 0) {
    OxaResult_* result = nullptr;
    ret = session->wOxaGetResult(&result, formats.c_str());
    if (ret != 0) {
      status = fail("wOxaGetResult", ret);
    } else {
      if (!o.utterances) {
        int count = 0;
        for (int i = 0; i < result->count; ++i) count += is_shown(result->elements[i].type);
        std::printf("results (%d):\n", count);
      }
      hand_out(result, false, 0);
      // Without voice activity the audio is one utterance: when nothing
      // matched it, its line is empty.
      if (o.utterances && !cut && utterance == 0) {
        ++utterance;
        std::printf("\n");
        std::fprintf(stderr, "oxa_demo: utterance 1: nothing matched\n");
      }
    }
  }
  if (started && (ret = session->wOxaStop()) != 0 && status == 0) status = fail("wOxaStop", ret);
  if (session != nullptr && (ret = oxa->wOxaDestroy(session)) != 0 && status == 0)
    status = fail("wOxaDestroy", ret);
  // Resources go before the engine, the ones that depend on others first.
  for (auto it = set.rbegin(); it != set.rend(); ++it)
    if ((ret = oxa->wOxaResourceDelete(*it)) != 0 && status == 0)
      status = fail(std::string("wOxaResourceDelete ") + it->szResType, ret);
  if ((ret = wOxaUninitialize(handle)) != 0 && status == 0) status = fail("wOxaUninitialize", ret);

  const std::string logged = first_error_line(log, logStart);
  if (status != 0) {
    if (!logged.empty())
      std::fprintf(stderr, "oxa_demo: first ERROR line in %s: %s\n", log.c_str(), logged.c_str());
    else
      std::fprintf(stderr, "oxa_demo: no ERROR line in %s\n", log.c_str());
    return status;
  }
  if (o.utterances) return 0;
  std::printf("%s\n", sentence.c_str());
  if (sentence.empty()) {
    std::fprintf(stderr, "oxa_demo: nothing matched\n");
    if (!logged.empty())
      std::fprintf(stderr, "oxa_demo: first ERROR line in %s: %s\n", log.c_str(), logged.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string argFault;
  if (!parse_args(argc, argv, &o, &argFault)) {
    if (argFault.empty())
      usage();
    else
      std::fprintf(stderr, "oxa_demo: %s\n", argFault.c_str());
    return kExitUsage;
  }
  if (o.help) {
    help();
    return 0;
  }
  if (o.utterances) {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;  // no SA_RESTART: a read waiting for audio ends
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
  }
  const std::string formatFault = bad_formats(o.formats);
  if (!formatFault.empty()) {
    std::fprintf(stderr, "oxa_demo: %s\n", formatFault.c_str());
    return kExitUsage;
  }
  AudioInput audio;
  const std::string why = check_inputs(o, &audio);
  if (!why.empty()) {
    std::fprintf(stderr, "oxa_demo: %s\n", why.c_str());
    return kExitUsage;
  }
  const int status = run(o, &audio);
  // Results that could not be written are no success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "oxa_demo: cannot write to standard output: %s\n", std::strerror(errno));
    return kExitError;
  }
  return status;
}
