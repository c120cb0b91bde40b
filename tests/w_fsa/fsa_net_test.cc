// Grammar object: resource parameters and the image-size query.
#include "fsa/fsa_net.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "util/murmur_hash.h"

namespace {

// Checks the string-keyed parameters of a grammar object that has no compiled grammar: choosing
// the slot to update and asking for the image size. A slot counts as known when the hash of its
// name is a key of wordHashTable, so the tests register names there directly with the hash
// computed here.
uint64_t hash_of(const std::string& s) { return MurmurHash::MurmurHash64A(s.data(), s.size(), 0); }

TEST(FsaNet, ConstructedEmpty) {
  FsaNet net;
  EXPECT_NE(net.getInnerRes(), nullptr);
  EXPECT_EQ(net.getResLanguageType(), 0);
  EXPECT_STREQ(net.updateSlotName(), "");
  EXPECT_EQ(net.updateSlotKey(), 0u);
  EXPECT_EQ(net.wordSyms(), nullptr);
  EXPECT_EQ(net.fsaRes()->startWordId, -1);
  EXPECT_EQ(net.fsaRes()->endWordId, -1);
}

TEST(FsaNet, SlotNameParameter) {
  FsaNet net;
  // Indexing alone creates an entry with no words, which is enough for the name to be accepted.
  net.wordHashTable[hash_of("city")];
  net.wordHashTable[hash_of(std::string(63, 'n'))];
  struct Case {
    const char* key;
    std::string value;
    int rc;
    std::string name;  // the stored name afterwards
  };
  // The rows run in order on one object, so a refused row expects the name the last accepted row
  // stored. Keys are case-sensitive.
  const Case cases[] = {
      {"slot_name", "city", 0, "city"},
      {"slot_name", "town", 15114, "city"},  // refused: name and key unchanged
      {"Slot_name", "city", 15113, "city"},
      {"FSA_para_res_size", "city", 15113, "city"},
      {"slot_name", std::string(63, 'n'), 0, std::string(63, 'n')},
      {"slot_name", std::string(64, 'n'), 15114, std::string(63, 'n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(net.set_ResParam(c.key, c.value.c_str()), c.rc);
    EXPECT_EQ(std::string(net.updateSlotName()), c.name);
    EXPECT_EQ(net.updateSlotKey(), hash_of(c.name));
  }
  EXPECT_EQ(net.set_ResParam(nullptr, "city"), 15113);
}

TEST(FsaNet, ImageSizeParameter) {
  FsaNet net;
  char text[32];
  const int digits = static_cast<int>(std::to_string(net.get_fsa_res_size()).size());
  for (const char* key : {"FSA_para_res_size", "FSABIN_para_res_size"}) {
    SCOPED_TRACE(key);
    std::memset(text, 'X', sizeof text);
    // Room for the digits but not for the closing NUL is refused, and the buffer stays untouched;
    // digits + 1 is the smallest size that works.
    EXPECT_EQ(net.get_ResParam(key, text, digits), 15110);
    EXPECT_EQ(text[0], 'X');
    EXPECT_EQ(net.get_ResParam(key, text, 0), 15110);
    EXPECT_EQ(net.get_ResParam(key, text, -1), 15110);
    EXPECT_EQ(net.get_ResParam(key, text, digits + 1), 0);
    EXPECT_EQ(std::string(text), std::to_string(net.get_fsa_res_size()));
  }
  EXPECT_EQ(net.get_ResParam("slot_name", text, sizeof text), 15113);
}

TEST(FsaNet, UpdateNeedsTheWordTable) {
  // Without a word table there is no "-", "<s>" or "</s>" to update with.
  FsaNet net;
  EXPECT_EQ(net.updateRes("w;", 2), 15308);
}

}  // namespace
