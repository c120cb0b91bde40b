// wfst_writer: command-line front end of WfstWriter.
//
//   wfst_writer -o net.bin --net net.att --words words.txt --triphones tri.txt
//               [--triphones-binary] [--state-map map.txt] [--pinyin py.txt]
//               [--g2p model.bin] [--words-main f] [--words-dialect f] [--plain-net]
//               [--syllables syl.txt]
//
// net.att: AT&T text as fstprint writes it (labels as numbers or names);
// words.txt: "word phone phone | phone ..." per line, the line index being
// the word id; tri.txt: the triphone list; map.txt: whitespace-separated
// integers; py.txt: "key<TAB>value" per line; syl.txt: the syllables of the
// --words table, line i for word i ("zhang1 san1 | zhang3 san1", empty: none).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "wfst_writer/wfst_writer.h"

using wfst_writer::Section;
using wfst_writer::WfstWriter;

namespace {

// Reads the file byte for byte, with no line-end translation, because the g2p model goes through
// here as well as the text inputs. An empty file succeeds with an empty string; a file that cannot
// be opened returns false and leaves out unchanged.
bool read_file(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

// Gives the exit code for a bad command line, 2, so main can return it directly; input, build and
// write failures exit with 1.
int usage() {
  std::fprintf(stderr,
               "usage: wfst_writer -o OUT [--net ATT] [--words F] [--words-main F] "
               "[--words-dialect F] [--triphones F] [--triphones-binary] [--state-map F] "
               "[--pinyin F] [--g2p F] [--plain-net] [--syllables F]\n");
  return 2;
}

}  // namespace

// Reads every input before building anything and writes the output in one call at the end, so a
// failed read or conversion leaves no new output behind.
int main(int argc, char** argv) {
  std::map<std::string, std::string> opt;
  bool binaryTriphones = false, plainNet = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--triphones-binary") {
      binaryTriphones = true;
    } else if (a == "--plain-net") {
      plainNet = true;
    } else if ((a == "-o" || a.rfind("--", 0) == 0) && i + 1 < argc) {
      // Takes the next argument as the value whatever it looks like. A repeated option keeps its
      // last value, and an option at the very end, with no value left, falls through to usage.
      opt[a] = argv[++i];
    } else {
      return usage();
    }
  }
  if (opt.count("-o") == 0) return usage();
  std::map<std::string, std::string> text;
  for (const auto& kv : opt) {
    if (kv.first == "-o") continue;
    if (!read_file(kv.second, &text[kv.first])) {
      std::fprintf(stderr, "wfst_writer: cannot read %s\n", kv.second.c_str());
      return 1;
    }
  }
  std::string err;
  std::vector<std::string> phones, triphoneNames, wordTexts;
  std::vector<wfst_writer::TriphoneLine> lines;
  // Runs first because both later steps depend on it: words need the phone ids and the network
  // needs the triphone names. Without --triphones the text is empty and so are both lists, so
  // phones in the word tables become -1 and network input labels must be numbers or <eps>.
  WfstWriter::ReadTriphoneList(text["--triphones"], &phones, &lines);
  // The index in this vector is the input label that the name stands for in the network.
  for (const auto& l : lines) triphoneNames.push_back(l.text);

  std::vector<Section> sections;
  std::vector<Section> words;
  // Word tables are built before the network, which looks up output labels by word text, but are
  // kept in their own vector so that they can follow the network in the file.
  for (const char* kind : {"--words", "--words-main", "--words-dialect"}) {
    if (opt.count(kind) == 0) continue;
    std::vector<wfst_writer::Word> list;
    Section s;
    s.name = std::string(kind) == "--words"        ? "WORDSYMS"
             : std::string(kind) == "--words-main" ? "WORDSYMS_MAIN"
                                                   : "WORDSYMS_DIALECT";
    // Syllables go with the main word table only.
    const bool syllables = s.name == "WORDSYMS" && opt.count("--syllables") != 0;
    std::vector<std::string> unitStrings;
    // The steps run left to right and stop at the first failure, so err holds the message of the
    // step that failed.
    if (!WfstWriter::WordsFromText(text[kind], phones, &list, &err) ||
        (syllables &&
         !WfstWriter::SyllablesFromText(text["--syllables"], &list, &unitStrings, &err)) ||
        !WfstWriter::WordsPlain(list, syllables, unitStrings, &s.data, &err)) {
      std::fprintf(stderr, "wfst_writer: %s: %s\n", opt[kind].c_str(), err.c_str());
      return 1;
    }
    // Output labels in the network are word ids of the --words table alone; adding the other two
    // tables here would shift or blur those ids.
    if (s.name == "WORDSYMS")
      for (const auto& w : list) wordTexts.push_back(w.text);
    words.push_back(s);
  }
  if (opt.count("--net")) {
    wfst_writer::Network net;
    if (!WfstWriter::NetworkFromAtt(text["--net"], triphoneNames, wordTexts, &net, &err)) {
      std::fprintf(stderr, "wfst_writer: %s: %s\n", opt["--net"].c_str(), err.c_str());
      return 1;
    }
    Section s;
    s.name = "WFSTNETRES";
    s.data = WfstWriter::NetworkPlain(net);
    s.compressed = !plainNet;
    sections.push_back(s);
  }
  // Fixes the section order: network, word tables, triphones, state map, pinyin, G2P.
  sections.insert(sections.end(), words.begin(), words.end());
  if (opt.count("--triphones")) {
    Section s;
    s.name = "TRIPHONESYMS";
    // The dialect field tells the two forms of this section apart: 1 for the text list stored as
    // it was read, 0 for the binary table.
    s.dialect = binaryTriphones ? 0 : 1;
    s.data = text["--triphones"];
    if (binaryTriphones && !WfstWriter::TriphonesBinary(text["--triphones"], &s.data, &err)) {
      std::fprintf(stderr, "wfst_writer: %s\n", err.c_str());
      return 1;
    }
    sections.push_back(s);
  }
  if (opt.count("--state-map")) {
    // Reading stops at the first token that is not an integer, and each value is cut to 16 bits.
    std::istringstream in(text["--state-map"]);
    std::vector<int16_t> units;
    long v;
    while (in >> v) units.push_back(static_cast<int16_t>(v));
    sections.push_back({"TRIPHO2STATEID", WfstWriter::StateMapPlain(units), true, 0});
  }
  if (opt.count("--pinyin")) {
    std::vector<std::pair<std::string, std::string>> rows;
    std::istringstream in(text["--pinyin"]);
    std::string line;
    while (std::getline(in, line)) {
      size_t tab = line.find('\t');
      // Splits at the first tab, so further tabs stay in the value; a line without a tab gives no
      // row.
      if (tab != std::string::npos) rows.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    sections.push_back({"VOWEL2PINYIN", WfstWriter::PinyinPlain(rows), true, 0});
  }
  if (opt.count("--g2p")) sections.push_back({"G2P", text["--g2p"], false, 0});
  if (!WfstWriter::WriteFile(opt["-o"], WfstWriter::Container(sections))) {
    std::fprintf(stderr, "wfst_writer: cannot write %s\n", opt["-o"].c_str());
    return 1;
  }
  return 0;
}
