/*
 * Checks that the two byte tables undo each other and that encrypting and decrypting a buffer with
 * En_decrpter restores it.
 */
#include "res/en_decrpter.h"

#include <gtest/gtest.h>

#include <set>

#include "res/de_table.h"

TEST(EnDecrpter, TablesArePermutationsAndInverse) {
  std::set<int> de, en;
  for (int b = 0; b < 256; ++b) {
    de.insert(de_table[b]);
    en.insert(en_table[b]);
    EXPECT_EQ(de_table[en_table[b]], b);
    EXPECT_EQ(en_table[de_table[b]], b);
    EXPECT_NE(de_table[b], b);  // no byte is left as it was
  }
  EXPECT_EQ(de.size(), 256u);
  EXPECT_EQ(en.size(), 256u);
}

TEST(EnDecrpter, EveryByteRoundTrips) {
  unsigned char data[512];
  // The cast wraps at 256, so each byte value occurs twice.
  for (int i = 0; i < 512; ++i) data[i] = static_cast<unsigned char>(i);
  En_decrpter::encrypt_data(data, sizeof data);
  int changed = 0;
  for (int i = 0; i < 512; ++i) changed += data[i] != static_cast<unsigned char>(i);
  // All 512 positions differ, as no byte value may map to itself.
  EXPECT_EQ(changed, 512);
  En_decrpter::decrypt_data(data, sizeof data);
  for (int i = 0; i < 512; ++i) ASSERT_EQ(data[i], static_cast<unsigned char>(i));
  En_decrpter::decrypt_data(nullptr, 4);  // nothing to do, no crash
}
