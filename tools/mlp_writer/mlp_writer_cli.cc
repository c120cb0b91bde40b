// The command-line model writer (see mlp_writer_cli.h).
#include "mlp_writer/mlp_writer_cli.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "mlp_writer/mlp_header_cipher.h"
#include "mlp_writer/mlp_model_kinds.h"
#include "mlp_writer/mlp_npy.h"
#include "mlp_writer/vad_model_kinds.h"

namespace mlp_writer {

namespace {

// Turns the command line into a model file: options are parsed, every .npy file of the folder is
// loaded into one float model, the builder of the chosen kind fills a writer, and the writer's
// section is optionally enciphered and saved. Usage errors return 2 and later failures 1. The
// output file is opened only once the bytes are complete, so an earlier failure leaves an existing
// file untouched.
int usage() {
  std::fprintf(stderr,
               "usage: mlp_writer --kind KIND --in DIR --out FILE [--param NAME=VALUE ...]\n"
               "                  [--encrypt-key KEY] [--no-settings]\n"
               "KIND: ubrnn-float ubrnn-fix cldnn-float cldnn-fix intent dnn-sparse dnn-fix\n"
               "      vad-dnn vad-fsmn vad-lstm\n");
  return 2;
}

}  // namespace

int mlp_writer_run(int argc, char** argv) {
  std::string kind_name, dir, out_path, key;
  MlpFloatModel model;
  bool omit_settings = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // The one option without a value must be handled before the next argument is taken as its
    // value.
    if (a == "--no-settings") {
      omit_settings = true;
      continue;
    }
    if (i + 1 >= argc) return usage();
    std::string v = argv[++i];
    if (a == "--kind") {
      kind_name = v;
    } else if (a == "--in") {
      dir = v;
    } else if (a == "--out") {
      out_path = v;
    } else if (a == "--encrypt-key") {
      key = v;
    } else if (a == "--param") {
      // The split is at the first '=', so "a=b=c" sets a to "b=c"; a repeated name keeps the last
      // value.
      size_t eq = v.find('=');
      if (eq == std::string::npos) return usage();
      model.params[v.substr(0, eq)] = v.substr(eq + 1);
    } else {
      return usage();
    }
  }
  MlpKind kind = MlpKind::kDnnFix;
  VadKind vad_kind = VadKind::kDnn;
  // The voice activity names are tried first, and `vad` then selects the builder and the writer
  // for the rest of the run.
  const bool vad = vad_kind_from_name(kind_name, &vad_kind);
  if (kind_name.empty() || dir.empty() || out_path.empty() ||
      (!vad && !mlp_kind_from_name(kind_name, &kind))) {
    return usage();
  }
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    std::fprintf(stderr, "mlp_writer: cannot open %s\n", dir.c_str());
    return 1;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    // The size test skips a file called just ".npy", which would give a variable without a name.
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".npy") == 0) names.push_back(n);
  }
  closedir(d);
  // readdir has no fixed order; sorting makes the first bad file reported the same on each run.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::string err;
    FloatMat m;
    if (!mlp_read_npy(dir + "/" + n, &m, &err)) {
      std::fprintf(stderr, "mlp_writer: %s\n", err.c_str());
      return 1;
    }
    model.vars[n.substr(0, n.size() - 4)] = std::move(m);
  }
  MlpModelWriter writer("");
  VadModelWriter vad_writer;
  std::string err;
  if (vad ? !vad_build_model(vad_kind, model, omit_settings, &vad_writer, &err)
          : !mlp_build_model(kind, model, &writer, &err)) {
    std::fprintf(stderr, "mlp_writer: %s\n", err.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes;
  try {
    // Names or values too long for the header's fields surface here as exceptions, not through the
    // builder's `err`.
    bytes = vad ? vad_writer.section() : writer.section();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mlp_writer: %s\n", e.what());
    return 1;
  }
  if (!key.empty() && !mlp_encrypt_section(key, &bytes)) {
    std::fprintf(stderr, "mlp_writer: the key must have 8 to 32 bytes\n");
    return 1;
  }
  std::ofstream f(out_path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // The stream keeps its failed state, so this one test also catches a file that could not be
  // opened.
  if (!f) {
    std::fprintf(stderr, "mlp_writer: cannot write %s\n", out_path.c_str());
    return 1;
  }
  std::printf("mlp_writer: %s, %zu bytes\n", out_path.c_str(), bytes.size());
  return 0;
}

}  // namespace mlp_writer
