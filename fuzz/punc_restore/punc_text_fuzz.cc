// Fuzz target of the text loaders of the punctuation dictionaries. The
// first byte picks the loader (and for some a limit or a separator); the
// rest is the file. The paragraph dictionary reads its features from the
// same bytes; inputs whose first line asks for more than 2^22 feature values
// are skipped (the loader would merely allocate them).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_file.h"
#include "util/string_util.h"
#include "word_class.h"

namespace {

bool HugeParagDict(const std::string& text) {
  const std::string first = text.substr(0, text.find_first_of(std::string("\r\n\xff\0", 4)));
  std::vector<std::string> f;
  sp::split_str(first.c_str(), f, " ", true, false, false, true, false);
  if (f.size() < 2) return false;
  // Read as the loader reads them: kept in 32 bits.
  const int32_t count = int32_t(std::strtol(f[0].c_str(), nullptr, 10));
  const int32_t dim = int32_t(std::strtol(f[1].c_str(), nullptr, 10));
  return count > 0 && dim >= 0 && double(count) * double(dim + 4) > double(1 << 22);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFile file("punc_text");
  if (size == 0) return 0;
  const uint8_t sel = data[0];
  const char* path = file.Set(data + 1, size - 1);
  WordClass w;
  std::vector<std::string> words;
  std::vector<float> values;
  switch (sel & 7) {
    case 0:
      w.LoadDict(path);
      for (const std::string& word : w.id2word) (void)w.GetWordID(word);
      break;
    case 1:
      w.LoadTFIDFDict(path);
      break;
    case 2: {
      const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
      if (HugeParagDict(text)) break;
      CPUMatrix m;
      w.LoadParagDict(path, path, m);
      break;
    }
    case 3: {
      CPUMatrix m;
      std::vector<int> labels;
      w.LoadParagFeature(path, m, labels, int(sel >> 3) - 2);
      break;
    }
    case 4:
      w.LoadTextWords(path, words);
      break;
    case 5:
      w.LoadTextWords(path, words, values);
      break;
    default: {
      // splitstr over the text, with a separator of 0 to 2 bytes.
      const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
      const size_t cut = std::min<size_t>(text.size(), (sel >> 3) % 3);
      const std::string sep = text.substr(0, cut);
      splitstr(text.c_str() + cut, sep.c_str(), words);
      break;
    }
  }
  return 0;
}
