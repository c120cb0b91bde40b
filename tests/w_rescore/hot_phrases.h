// Helpers of the pinyin hot-word tests and benchmarks: word symbols with
// syllables written by the network writer and read back by the word table
// reader, and decoder hot-word trees made by the decoder's builder from
// in-memory personal tables.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hottree/hot_tree.h"
#include "personal/personal_res.h"
#include "wfst/word_syms_res.h"
#include "wfst_writer/wfst_writer.h"

// A word table "w0", "w1", ... whose word i has the syllables of lines[i]
// ("zhang1 san1 | zhang3 san1"; "" or past the end: none).
struct SyllableWords {
  std::string plain;
  WordSymsRes syms;

  // `texts` (when not empty) name the words instead.
  // False (with the writer's message) when the syllables do not convert.
  bool load(size_t count, const std::vector<std::string>& lines,
            const std::vector<std::string>& texts = {}, std::string* err = nullptr) {
    std::vector<wfst_writer::Word> words(count);
    for (size_t i = 0; i < count; ++i) {
      words[i].text = i < texts.size() ? texts[i] : "w" + std::to_string(i);
      words[i].pronunciations = {{1}};
    }
    std::vector<std::string> strings;
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return wfst_writer::WfstWriter::SyllablesFromText(text, &words, &strings, err) &&
           wfst_writer::WfstWriter::WordsPlain(words, true, strings, &plain, err) &&
           syms.loadMemRes(plain.data(), plain.size()) == 0;
  }
};

// The decoder's hot-word tree of phrases (weight, word ids).
struct HotPhrases {
  PersonalRes table{nullptr};
  HotTree hot;

  // The builder's code.
  int add(const std::vector<std::pair<float, std::vector<uint32_t>>>& items) {
    for (const auto& it : items) {
      table.items.push_back({it.first, static_cast<int32_t>(table.ids.size()),
                             static_cast<int32_t>(it.second.size())});
      table.ids.insert(table.ids.end(), it.second.begin(), it.second.end());
    }
    table.lineCount = static_cast<int32_t>(table.items.size());
    table.buildSortIndex();
    hot.set_personal_res(&table);
    return hot.createHotTree();
  }
};
