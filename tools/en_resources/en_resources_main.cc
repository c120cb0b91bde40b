// en_resources: writes the English resources of the bundled acoustic model.
//
//   en_resources --dict DICT --lexicon OUT
//       the lexicon container the grammar compiler reads (every word)
//   en_resources --dict DICT --graph GRAMMAR --network OUT
//       the recognition network of the net lines of a command grammar
//       ("FROM TO WORD", node 0 the start; words only, no slots)
//   en_resources --decoder-settings
//       prints the decoder's settings for the model (oxa.cfg lines)
//   en_resources --session-parameters
//       prints the session parameters of an English session, one
//       "NAME=VALUE" a line (oxa_demo's -p form; the separator's value is
//       one blank, the last character of its line)
//   en_resources --oxa-cfg [wfst|fsa]
//       prints the engine's whole oxa.cfg for the model, with the network
//       decoder (wfst, the default) or the grammar decoder (fsa)
//
// --units UNITS, after any of --lexicon, --decoder-settings and --oxa-cfg:
// for a model with context-dependent output units (the .units file the
// training wrote beside it): its triphone table and state map, its output
// count. Networks are written for context-independent models only; a
// context-dependent model takes grammars, which the grammar compiler
// expands in context.
//
// DICT: the pronunciation dictionary in CMUdict text form.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "en_resources/en_resources.h"
#include "wfst_writer/wfst_writer.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: en_resources --dict DICT --lexicon OUT\n"
               "       en_resources --dict DICT --graph GRAMMAR --network OUT\n"
               "       en_resources --decoder-settings\n"
               "       en_resources --session-parameters\n"
               "       en_resources --oxa-cfg [wfst|fsa]\n"
               "       (--units UNITS after --lexicon OUT, --decoder-settings or --oxa-cfg)\n");
  return 2;
}

bool read(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  en_resources::ContextUnits units;
  bool withUnits = false;
  if (argc >= 3 && std::string(argv[argc - 2]) == "--units") {
    std::string text, err;
    if (!read(argv[argc - 1], &text)) {
      std::fprintf(stderr, "en_resources: cannot read %s\n", argv[argc - 1]);
      return 1;
    }
    if (!en_resources::parse_units(text, &units, &err)) {
      std::fprintf(stderr, "en_resources: %s: %s\n", argv[argc - 1], err.c_str());
      return 1;
    }
    withUnits = true;
    argc -= 2;
  }
  if (argc == 2 && std::string(argv[1]) == "--decoder-settings") {
    std::fputs(en_resources::decoder_settings(units.outputs).c_str(), stdout);
    return 0;
  }
  if (withUnits && (argc < 2 || std::string(argv[1]) == "--session-parameters")) return usage();
  if (argc == 2 && std::string(argv[1]) == "--session-parameters") {
    for (const auto& p : en_resources::session_parameters())
      std::printf("%s=%s\n", p.first.c_str(), p.second.c_str());
    return 0;
  }
  if ((argc == 2 || argc == 3) && std::string(argv[1]) == "--oxa-cfg") {
    const std::string kind = argc == 3 ? argv[2] : "wfst";
    if (kind != "wfst" && kind != "fsa") return usage();
    std::fputs(en_resources::oxa_cfg(1, kind == "fsa", units.outputs).c_str(), stdout);
    return 0;
  }
  std::map<std::string, std::string> opt;
  for (int i = 1; i < argc; i += 2) {
    const std::string a = argv[i];
    if (i + 1 >= argc || (a != "--dict" && a != "--lexicon" && a != "--graph" && a != "--network"))
      return usage();
    opt[a] = argv[i + 1];
  }
  const bool lexicon = opt.count("--lexicon") != 0;
  const bool network = opt.count("--network") != 0 && opt.count("--graph") != 0;
  if (opt.count("--dict") == 0 || lexicon == network) return usage();
  if (network && withUnits) {
    std::fprintf(stderr,
                 "en_resources: networks are written for context-independent models only; a "
                 "model with units takes grammars (--lexicon)\n");
    return 2;
  }
  std::string text, err, out;
  if (!read(opt["--dict"], &text)) {
    std::fprintf(stderr, "en_resources: cannot read %s\n", opt["--dict"].c_str());
    return 1;
  }
  const en_resources::Dictionary dict = en_resources::parse_dictionary(text);
  std::string target;
  if (lexicon) {
    target = opt["--lexicon"];
    if (!en_resources::lexicon(dict, &out, &err, withUnits ? &units : nullptr)) {
      std::fprintf(stderr, "en_resources: %s\n", err.c_str());
      return 1;
    }
  } else {
    target = opt["--network"];
    std::string lines;
    en_resources::WordGraph graph;
    if (!read(opt["--graph"], &lines)) {
      std::fprintf(stderr, "en_resources: cannot read %s\n", opt["--graph"].c_str());
      return 1;
    }
    if (!en_resources::word_graph(lines, &graph, &err) ||
        !en_resources::network(dict, graph, &out, &err)) {
      std::fprintf(stderr, "en_resources: %s: %s\n", opt["--graph"].c_str(), err.c_str());
      return 1;
    }
  }
  if (!wfst_writer::WfstWriter::WriteFile(target, out)) {
    std::fprintf(stderr, "en_resources: cannot write %s\n", target.c_str());
    return 1;
  }
  return 0;
}
