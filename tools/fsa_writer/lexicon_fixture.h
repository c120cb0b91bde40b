// Lexicon fixtures for grammar-compiler tests: word symbols (with their
// word-split dictionary) and triphone symbols built by the network writer
// from short texts, so tests name words and phones instead of bytes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "wfst/triphone_syms.h"
#include "wfst/word_syms_res.h"
#include "wfst_writer/wfst_writer.h"

struct LexiconFixture {
  std::unique_ptr<WordSymsRes> words;
  std::unique_ptr<TriphoneSyms> triphones;
  std::vector<std::string> phones;  // phone names, in phone-id order
};

// `triphoneList`: one phone or L-C+R triphone per line. `wordList`: one word
// per line, its text then its phone names, '|' between pronunciations.
// Returns null (and sets `err`) when a table does not build.
inline std::unique_ptr<LexiconFixture> make_lexicon(const std::string& triphoneList,
                                                    const std::string& wordList, std::string* err) {
  using wfst_writer::WfstWriter;
  std::unique_ptr<LexiconFixture> f(new LexiconFixture);
  std::vector<wfst_writer::TriphoneLine> lines;
  WfstWriter::ReadTriphoneList(triphoneList, &f->phones, &lines);
  std::vector<wfst_writer::Word> words;
  std::string plain;
  if (!WfstWriter::WordsFromText(wordList, f->phones, &words, err) ||
      !WfstWriter::WordsPlain(words, false, {}, &plain, err))
    return nullptr;
  f->words.reset(new WordSymsRes);
  f->words->buildSplitDictionary = true;
  if (f->words->loadMemRes(plain.data(), plain.size()) != 0) {
    *err = "word table refused";
    return nullptr;
  }
  f->triphones.reset(new TriphoneSyms);
  if (f->triphones->load_mem_res(triphoneList.data(), triphoneList.size()) != 0) {
    *err = "triphone table refused";
    return nullptr;
  }
  return f;
}
