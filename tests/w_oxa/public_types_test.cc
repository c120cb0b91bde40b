// The public records compile on their own (their layouts are pinned by
// static assertions in the header).
#include <gtest/gtest.h>

#include "w_oxa/w_oxa.h"

TEST(PublicTypes, ResSetStride) {
  OxaResSet set[2] = {};
  EXPECT_EQ(20, reinterpret_cast<char*>(&set[1]) - reinterpret_cast<char*>(&set[0]));
}
