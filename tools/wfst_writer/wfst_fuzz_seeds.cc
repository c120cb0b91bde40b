// wfst_fuzz_seeds DIR: writes the seed corpora of the network resource fuzz
// targets (DIR/<target>/...) from small built-in text inputs, so that the
// committed seeds can be made again: wfst_fuzz_seeds fuzz/corpus
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "wfst_writer/wfst_writer.h"

using wfst_writer::Section;
using wfst_writer::WfstWriter;

namespace {

// The leading "-" takes index 0, so sil is 1, a-b+c is 2 and blank is 5. The sorted phones are a,
// b, blank, c, d, sil with ids 0 to 5.
const char kTriphones[] = "-\nsil\na-b+c\na-b+d\nsil-b+c\nblank\n";
// Gives ids 0 to 4; hello is 3 with the pronunciations {0, 1} and {3}, and world is 4 with {1, 5}.
const char kWords[] = "<eps>\n<s>\n</s>\nhello a b | c\nworld b sil\n";
// The first arc becomes input 2, output 3 and weight 128 (0.5 * 256); the second is an epsilon
// arc, so state 0 gets level 1. The last line marks state 2 as final.
const char kNetwork[] = "0 1 a-b+c hello 0.5\n0 2 <eps> <eps> 0.25\n1 2 sil-b+c world 1\n2\n";
// A network with loops and epsilon chains for the decoder search (numeric labels).
const char kSearchNetwork[] =
    "0 1 1 3 0.5\n0 2 2 4\n0 2 5 0 1.5\n1 1 3 0 0.25\n1 3 0 5 1\n2 3 1 0\n2 4 4 6\n"
    "3 0 0 0 2\n3 4 0 7\n4 4 2 0 0.75\n4\n3\n";

// The mkdir result is not checked because the directory is often there already; if it could not be
// made, the write that follows fails and reports it. Only one level is made, so dir itself must
// exist.
bool put(const std::string& dir, const std::string& target, const std::string& name,
         const std::string& bytes) {
  std::string d = dir + "/" + target;
  mkdir(d.c_str(), 0755);
  return WfstWriter::WriteFile(d + "/" + name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wfst_fuzz_seeds DIR\n");
    return 2;
  }
  std::string dir = argv[1], err;
  std::vector<std::string> phones, triNames, wordTexts;
  std::vector<wfst_writer::TriphoneLine> lines;
  WfstWriter::ReadTriphoneList(kTriphones, &phones, &lines);
  for (const auto& l : lines) triNames.push_back(l.text);
  std::vector<wfst_writer::Word> words;
  WfstWriter::WordsFromText(kWords, phones, &words, &err);
  for (const auto& w : words) wordTexts.push_back(w.text);
  // Two unit lists to match the two pronunciations of hello. Under the packing in
  // SyllablesFromText, 7 is string 0 with digit 7, while 8 and 9 are string 1 with digits 0 and 1,
  // so the two strings passed for words3 cover them.
  words[3].units = {{7, 8}, {9}};
  std::string words2, words3, binTri;
  // Without units the table is kind 2 and the ids set above are left out; the call after it writes
  // the same words as kind 3.
  WfstWriter::WordsPlain(words, false, {}, &words2, &err);
  WfstWriter::WordsPlain(words, true, {"u", "v"}, &words3, &err);
  WfstWriter::TriphonesBinary(kTriphones, &binTri, &err);
  wfst_writer::Network net;
  WfstWriter::NetworkFromAtt(kNetwork, triNames, wordTexts, &net, &err);
  std::string netPlain = WfstWriter::NetworkPlain(net);
  std::string stateMap = WfstWriter::StateMapPlain({1, 2, -1, 4});
  std::string pinyin = WfstWriter::PinyinPlain({{"a", "a1"}, {"o", "o2"}});
  wfst_writer::Network searchNet;
  // The labels are all numbers, so no name lists are needed. The epsilon arcs 1 to 3, 3 to 0 and 3
  // to 4 form no cycle and give state 3 level 1 and state 1 level 2.
  WfstWriter::NetworkFromAtt(kSearchNetwork, {}, {}, &searchNet, &err);
  std::string searchPlain = WfstWriter::NetworkPlain(searchNet);
  // Control bytes after the tables: states, score width, map values ...
  std::string control;
  // Since 37 is odd, the 64 bytes are all different: 11, 48, 85 and so on, wrapping at 256.
  for (int i = 0; i < 64; ++i) control.push_back(static_cast<char>((i * 37 + 11) & 0xFF));

  // TRIPHONESYMS appears twice, as text with dialect 1 and as a binary table with dialect 0, so
  // one container holds both forms.
  std::vector<Section> all = {{"WFSTNETRES", netPlain, true, 0},
                              {"WORDSYMS", words2, true, 0},
                              {"TRIPHONESYMS", kTriphones, true, 1},
                              {"TRIPHONESYMS", binTri, true, 0},
                              {"TRIPHO2STATEID", stateMap, true, 0},
                              {"VOWEL2PINYIN", pinyin, true, 0},
                              {"G2P", "g2p", false, 0}};
  // The chain stops at the first write that fails. The triphone seeds carry one leading byte, 1
  // for text and 0 for binary; the zero is built with a count because a "\0" literal would convert
  // to an empty string. The small-table seeds are stored bytes without a section header.
  bool ok =
      put(dir, "wfst_container_fuzz", "all_sections", WfstWriter::Container(all)) &&
      put(dir, "wfst_container_fuzz", "plain_network",
          WfstWriter::Container(
              {{"WFSTNETRES", netPlain, false, 0}, {"WORDSYMS", words3, true, 0}})) &&
      put(dir, "wfst_net_fuzz", "network", netPlain) &&
      put(dir, "dec_search_fuzz", "network", netPlain) &&
      put(dir, "dec_search_fuzz", "search_network", searchPlain) &&
      put(dir, "dec_search_fuzz", "search_network_control", searchPlain + control) &&
      put(dir, "triphone_syms_fuzz", "text", std::string("\x01") + kTriphones) &&
      put(dir, "triphone_syms_fuzz", "binary", std::string(1, '\0') + binTri) &&
      put(dir, "word_syms_fuzz", "kind2", words2) && put(dir, "word_syms_fuzz", "kind3", words3) &&
      put(dir, "wfst_small_tables_fuzz", "state_map",
          WfstWriter::StoredBytes({"M", stateMap, true, 0})) &&
      put(dir, "wfst_small_tables_fuzz", "pinyin", WfstWriter::StoredBytes({"P", pinyin, true, 0}));
  if (!ok) {
    std::fprintf(stderr, "wfst_fuzz_seeds: cannot write under %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
