// FsaRes: the compiled network of a command grammar, owned by its grammar
// object FsaNet and searched in place by the decoder. This holds what the
// word lookup fills (the extended words and the digit-word count) beside the
// network's identity fields; the compile fills the networks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FsaRes {
 public:
  static const int32_t kMaxDigitWords = 2048;

  FsaRes() {}

  std::vector<std::string> slotNames;
  int32_t nodeCount = 0;
  int32_t startWordId = -1;
  int32_t endWordId = -1;
  int32_t arcCount = 0;
  int32_t finalNodeCount = 0;
  std::vector<int32_t> finalNodes;
  // Texts of the extended words: entry i is word id word count + 1 + i.
  std::vector<std::string> extendWords;
  // Digit strings made extended words; at 2048 no further one is taken.
  int32_t digitWordCount = 0;

 private:
  FsaRes(const FsaRes&) = delete;
  FsaRes& operator=(const FsaRes&) = delete;
};
