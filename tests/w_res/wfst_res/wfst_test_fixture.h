// A small network container for the tests of the network resource readers,
// built by WfstWriter from text inputs, and a section sink that parses the
// sections directly (in place of the resource manager).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "wfst/tri_phone2_state_id_map.h"
#include "wfst/triphone_syms_base.h"
#include "wfst/vowel2_pinyin_table.h"
#include "wfst/wfst_container_loader.h"
#include "wfst/wfst_sub_res_parser.h"
#include "wfst/word_syms_res.h"
#include "wfst_writer/wfst_writer.h"

namespace wfst_test {

// kNetwork refers to triphones and words by name, and kWords spells its pronunciations with phones
// taken from this list, so a name changed here must be changed in those texts too.
const char kTriphones[] = "-\nsil\na-b+c\na-b+d\nsil-b+c\nblank\n";
const char kWords[] = "<eps>\n<s>\n</s>\nhello a b | c\nworld b sil\n";
// AT&T text form: source, target, input, output and weight on each arc line, and a lone state
// number for a final state. This gives 3 states and 4 arcs, one of them with epsilon on both
// sides.
const char kNetwork[] =
    "0 1 a-b+c hello 0.5\n"
    "0 2 <eps> <eps> 0.25\n"
    "0 1 a-b+d <eps> 0.125\n"
    "1 2 sil-b+c world 1\n"
    "2\n";

// Sections of every kind, in the order a container lists them.
inline std::vector<wfst_writer::Section> all_sections(bool compressedNet = true) {
  using wfst_writer::WfstWriter;
  // The triphone list is read first because the words need its phones, and the network comes last
  // because it needs the names of both triphones and words.
  std::vector<std::string> phones;
  std::vector<wfst_writer::TriphoneLine> lines;
  WfstWriter::ReadTriphoneList(kTriphones, &phones, &lines);
  std::vector<std::string> triNames, wordTexts;
  for (const auto& l : lines) triNames.push_back(l.text);
  std::vector<wfst_writer::Word> words;
  std::string err, wordPlain, binaryTri;
  WfstWriter::WordsFromText(kWords, phones, &words, &err);
  for (const auto& w : words) wordTexts.push_back(w.text);
  WfstWriter::WordsPlain(words, false, {}, &wordPlain, &err);
  WfstWriter::TriphonesBinary(kTriphones, &binaryTri, &err);
  wfst_writer::Network net;
  WfstWriter::NetworkFromAtt(kNetwork, triNames, wordTexts, &net, &err);
  std::vector<wfst_writer::Section> s;
  s.push_back({"WFSTNETRES", WfstWriter::NetworkPlain(net), compressedNet, 0});
  s.push_back({"WORDSYMS", wordPlain, true, 0});
  // The same table under a second name, so a load meets two word sections of which ParsingSink
  // reports just the plain one.
  s.push_back({"WORDSYMS_DIALECT", wordPlain, true, 0});
  // The same triphones twice: as text with dialect 1 and in binary form with dialect 0. The sink
  // hands that number to the triphone parser.
  s.push_back({"TRIPHONESYMS", kTriphones, true, 1});
  s.push_back({"TRIPHONESYMS", binaryTri, true, 0});
  s.push_back({"TRIPHO2STATEID", WfstWriter::StateMapPlain({3, -1, 7, 9, 11, 13}), true, 0});
  s.push_back({"VOWEL2PINYIN", WfstWriter::PinyinPlain({{"a", "a1"}, {"o", "o2"}}), true, 0});
  // A letter-to-phone model of four empty blocks.
  std::string g2p;
  for (int b = 0; b < 4; ++b) g2p += WfstWriter::SectionHeader("G2PBLOCK", 0, "", 0, 0, false, 1);
  s.push_back({"G2P", g2p, false, 0});
  return s;
}

// The stream is a temporary that closes at the end of its statement, so the bytes are written out
// before the path is returned. An existing file of that name is replaced.
inline std::string temp_file(const std::string& name, const std::string& bytes) {
  std::string path = testing::TempDir() + name;
  std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
  return path;
}

// Parses every section it is handed and keeps the tables in order.
class ParsingSink : public WfstSectionSink {
 public:
  explicit ParsingSink(bool checkMd5 = false) : checkMd5_(checkMd5) {}
  // Returns the parser's code, or 0 for a section kind it has no branch for. A name is recorded
  // whenever the code is 0, so names lists accepted sections in order, unparsed kinds included.
  int addSection(const WfstSectionInfo& info, const char* stored, uint64_t size,
                 const WordSymsRes** words) override {
    WfstSubResInput in;
    in.stored = stored;
    in.storedSize = size;
    in.md5 = info.md5;
    in.checkMd5 = checkMd5_;
    int rc = 0;
    // A prefix match, so that WORDSYMS_DIALECT is parsed as a word table too.
    if (std::string(info.name).rfind("WORDSYMS", 0) == 0) {
      std::unique_ptr<WordSymsRes> w;
      rc = WfstSubResParser::words(in, true, &w);
      if (rc == 0) {
        // The pointer stays good after the move below, since moving a unique_ptr, or growing the
        // vector, leaves the table where it is. It is valid only as long as this sink lives.
        if (info.is("WORDSYMS")) *words = w.get();
        wordTables.push_back(std::move(w));
      }
    } else if (info.is("TRIPHONESYMS")) {
      std::unique_ptr<TriphoneSymsBase> t;
      rc = WfstSubResParser::triphones(in, info.dialect, &t);
      if (rc == 0) triphoneTables.push_back(std::move(t));
    } else if (info.is("TRIPHO2STATEID")) {
      rc = WfstSubResParser::stateMap(in, &stateMap);
    } else if (info.is("VOWEL2PINYIN")) {
      rc = WfstSubResParser::pinyin(in, &pinyin);
    } else if (info.is("G2P")) {
      // Kept as raw bytes: no parser runs, so checkMd5_ has no effect on this section.
      g2p.assign(stored, size);
    }
    if (rc == 0) names.push_back(info.name);
    return rc;
  }

  std::vector<std::string> names;
  std::vector<std::unique_ptr<WordSymsRes>> wordTables;
  std::vector<std::unique_ptr<TriphoneSymsBase>> triphoneTables;
  std::unique_ptr<TriPhone2StateIdMap> stateMap;
  std::unique_ptr<Vowel2PinyinTable> pinyin;
  std::string g2p;

 private:
  bool checkMd5_;
};

}  // namespace wfst_test
