// Example application: recognises one audio file with the engine's public
// interface only (w_oxa/w_oxa.h).
//
//   oxa_demo -w WORKDIR -r TYPE:ID:PATH[:DEPTYPE:DEPID] ... [-p NAME=VALUE ...]
//            [-f FORMATS] [--raw] AUDIO
//
// WORKDIR holds oxa.cfg and receives oxa.log. Each -r adds a resource from a
// file (and names it in the session's start set); -p sets a session
// parameter; -f names the result formats (comma-separated, "readable" by
// default). AUDIO is a 16 kHz mono 16-bit WAV file, or raw PCM with --raw.
// The audio is written in blocks of 20 ms; after the last block the results
// are fetched and printed; the resources are deleted before the engine is
// brought down. Every failing call ends the program with a message
// and a non-zero status: 1 for an error, 2 for a bad command line, 3 when a
// module of the engine is not built yet, 4 when no resource was given (the
// engine is brought up and down, but there is nothing to recognise with).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "w_oxa/w_oxa.h"

namespace {

const int kExitError = 1;
const int kExitUsage = 2;
const int kExitNotBuilt = 3;
const int kExitNoResources = 4;
const int kBlockBytes = 640;  // 20 ms of 16 kHz 16-bit mono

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
  std::string audio;
};

const char* meaning(int code) {
  switch (code) {
    case 10004:
      return "the session is not started";
    case 10005:
      return "the session is already started";
    case 10006:
      return "option or parameter not supported";
    case 10008:
      return "a required resource is missing";
    case 10009:
      return "a resource is missing, empty or of a refused type";
    case 10010:
      return "buffer too small";
    case 10011:
      return "invalid call";
    case 10012:
      return "invalid handle";
    case 10013:
      return "invalid parameter name";
    case 10014:
      return "invalid parameter value or argument";
    case 10015:
      return "a count is out of range";
    case 10017:
      return "the resources do not match the decoder kind";
    case 14002:
      return "the neural network module is not built yet";
    case 12006:
      return "the decoder module is not built yet";
    case 16006:
      return "the rescoring module is not built yet";
    case 17006:
      return "the post-processing module is not built yet";
    case 19006:
      return "the forced alignment module is not built yet";
    default:
      break;
  }
  if (code >= 15000 && code < 16000) return "resource manager error";
  if (code >= 11000 && code < 12000) return "feature module error";
  return "error";
}

// True when `code` returned by `call` says that a module is not built yet.
bool not_built(const std::string& call, int code) {
  if (code == 14002 || code == 12006 || code == 16006 || code == 17006 || code == 19006)
    return true;
  // The result assembler's decoding drive answers 10006 to a write until it is built.
  return code == 10006 && (call == "wOxaStart" || call == "wOxaWrite");
}

int fail(const std::string& call, int code) {
  std::fprintf(stderr, "oxa_demo: %s failed: %d (%s)\n", call.c_str(), code, meaning(code));
  if (not_built(call, code)) {
    std::fprintf(stderr,
                 "oxa_demo: NOT BUILT YET: a module this run needs is still a "
                 "placeholder (see oxa.log in the work directory)\n");
    return kExitNotBuilt;
  }
  return kExitError;
}

void usage() {
  std::fprintf(stderr,
               "usage: oxa_demo -w WORKDIR -r TYPE:ID:PATH[:DEPTYPE:DEPID] ... "
               "[-p NAME=VALUE ...] [-f FORMATS] [--raw] AUDIO\n");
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

bool parse_int(const std::string& s, int* out) {
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0') return false;
  *out = static_cast<int>(v);
  return true;
}

bool parse_args(int argc, char** argv, Options* o) {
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
      if ((f.size() != 3 && f.size() != 5) || !parse_int(f[1], &r.id)) return false;
      r.type = f[0];
      r.path = f[2];
      if (f.size() == 5) {
        r.depType = f[3];
        if (!parse_int(f[4], &r.depId)) return false;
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
    } else if (!a.empty() && a[0] != '-' && o->audio.empty()) {
      o->audio = a;
    } else {
      return false;
    }
  }
  return !o->workDir.empty() && !o->audio.empty();
}

uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The PCM samples of a 16 kHz mono 16-bit WAV file (or the whole file when raw).
bool read_audio(const Options& o, std::string* pcm, std::string* why) {
  std::ifstream in(o.audio, std::ios::binary);
  if (!in) {
    *why = "cannot open " + o.audio;
    return false;
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (o.raw) {
    *pcm = data;
    pcm->resize(pcm->size() & ~static_cast<size_t>(1));
    return true;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
  if (data.size() < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) {
    *why = o.audio + " is not a WAV file (use --raw for raw PCM)";
    return false;
  }
  bool haveFmt = false;
  size_t at = 12;
  while (at + 8 <= data.size()) {
    const uint32_t size = le32(p + at + 4);
    const size_t body = at + 8;
    if (size > data.size() - body) {
      *why = o.audio + ": chunk runs past the end of the file";
      return false;
    }
    if (std::memcmp(p + at, "fmt ", 4) == 0 && size >= 16) {
      const uint16_t format = le16(p + body), channels = le16(p + body + 2);
      const uint32_t rate = le32(p + body + 4);
      const uint16_t bits = le16(p + body + 14);
      if (format != 1 || channels != 1 || rate != 16000 || bits != 16) {
        *why = o.audio + ": need 16 kHz mono 16-bit PCM";
        return false;
      }
      haveFmt = true;
    } else if (std::memcmp(p + at, "data", 4) == 0) {
      if (!haveFmt) break;
      pcm->assign(data, body, size & ~1u);
      return true;
    }
    at = body + size + (size & 1);
  }
  *why = o.audio + ": no PCM data";
  return false;
}

int run(const Options& o) {
  std::string pcm, why;
  if (!read_audio(o, &pcm, &why)) {
    std::fprintf(stderr, "oxa_demo: %s\n", why.c_str());
    return kExitError;
  }

  void* handle = nullptr;
  int ret = wOxaInitialize(&handle, o.workDir.c_str());
  if (ret != 0) return fail("wOxaInitialize", ret);
  OxaInterface* oxa = static_cast<OxaInterface*>(handle);
  int status = 0;
  OxaInstBase* session = nullptr;
  std::vector<OxaResSet> set;

  for (const Resource& r : o.resources) {
    OxaResSet key{};
    key.nResID = r.id;
    std::strncpy(key.szResType, r.type.c_str(), sizeof key.szResType - 1);
    OxaResSet dep{};
    dep.nResID = r.depId;
    std::strncpy(dep.szResType, r.depType.c_str(), sizeof dep.szResType - 1);
    std::ifstream f(r.path, std::ios::binary | std::ios::ate);
    if (!f) {
      std::fprintf(stderr, "oxa_demo: cannot open %s\n", r.path.c_str());
      status = kExitError;
      break;
    }
    const uint32_t size = static_cast<uint32_t>(f.tellg());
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
  if (status == 0 && set.empty()) {
    std::fprintf(stderr, "oxa_demo: no resources given (-r): nothing to recognise with\n");
    status = kExitNoResources;
  }
  if (status == 0) {
    ret = session->wOxaStart(set.data(), static_cast<int>(set.size()));
    if (ret != 0) status = fail("wOxaStart", ret);
    started = ret == 0;
  }
  for (size_t at = 0; status == 0 && at < pcm.size(); at += kBlockBytes) {
    const int n = static_cast<int>(std::min<size_t>(kBlockBytes, pcm.size() - at));
    ret = session->wOxaWrite(&pcm[at], n, OXA_AUDIO_CONTINUE);
    if (ret != 0) status = fail("wOxaWrite", ret);
  }
  if (status == 0 && (ret = session->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST)) != 0)
    status = fail("wOxaWrite", ret);
  if (status == 0) {
    OxaResult_* result = nullptr;
    ret = session->wOxaGetResult(&result, o.formats.c_str());
    if (ret != 0) {
      status = fail("wOxaGetResult", ret);
    } else {
      std::printf("results (%d):\n", result->count);
      for (int i = 0; i < result->count; ++i) {
        const OxaResultElem_& e = result->elements[i];
        std::printf("[%s #%d] %s\n", e.type, e.index, e.value);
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
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse_args(argc, argv, &o)) {
    usage();
    return kExitUsage;
  }
  return run(o);
}
