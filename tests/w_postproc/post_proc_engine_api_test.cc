// Post-processing through the engine's public interface only (the shared
// library): its resource types and global parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "w_oxa/test_util.h"
#include "w_oxa/w_oxa.h"

namespace {

// The structure starts zeroed and the copy stops one byte short of the array, so the type name
// stays terminated even if it is cut.
OxaResSet Key(int id, const char* type) {
  OxaResSet k{};
  k.nResID = id;
  std::strncpy(k.szResType, type, sizeof k.szResType - 1);
  return k;
}

TEST(PostProcEngineApi, ResourcesAndGlobalParameters) {
  oxa_test::TempDir dir;
  // The engine reads its settings from this directory, so the file must exist before
  // wOxaInitialize is called.
  dir.write(
      "oxa.cfg",
      "[oxa]\nwoxa_param_bVadOn=0\nwoxa_param_bPostProcOn=1\n[log]\nwlog_param_log_level=2\n");
  dir.write("rep.txt", "ab:X\n");
  void* mgr = nullptr;
  ASSERT_EQ(wOxaInitialize(&mgr, dir.path().c_str()), 0);
  OxaInterface* oxa = static_cast<OxaInterface*>(mgr);
  const std::string rep = dir.file("rep.txt");

  OxaResSet replace = Key(1, "PPROC_REPLACE");
  EXPECT_EQ(oxa->wOxaResourceAdd(replace, rep.c_str(), "FromFile", 0, 1, nullptr, 0, 0), 0);
  // A second add of a loaded key is refused with 17019; once the key is deleted, the same add
  // succeeds again.
  EXPECT_EQ(oxa->wOxaResourceAdd(replace, rep.c_str(), "FromFile", 0, 1, nullptr, 0, 0), 17019);
  EXPECT_EQ(oxa->wOxaResourceDelete(replace), 0);
  EXPECT_EQ(oxa->wOxaResourceAdd(replace, rep.c_str(), "FromFile", 0, 1, nullptr, 0, 0), 0);
  OxaResSet smooth = Key(2, "PPROC_SMOOTH");
  const std::string missing = dir.file("missing.txt");
  // A resource file that cannot be found gives 17009, while the unknown type below gives 17013.
  EXPECT_EQ(oxa->wOxaResourceAdd(smooth, missing.c_str(), "FromFile", 0, 1, nullptr, 0, 0), 17009);
  OxaResSet other = Key(3, "PPROC_OTHER");
  EXPECT_EQ(oxa->wOxaResourceDelete(other), 17013);
  EXPECT_EQ(oxa->wOxaResourceDelete(replace), 0);

  char buf[80];
  EXPECT_EQ(oxa->wOxaSetParameter("wpostproc_param_languagetype", "5"), 0);
  EXPECT_EQ(oxa->wOxaGetParameter("wpostproc_param_languagetype", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "5");
  // A value that is not a number is rejected with the same code, 17013. The next call puts the
  // language back to 0, since the parameter is global.
  EXPECT_EQ(oxa->wOxaSetParameter("wpostproc_param_languagetype", "x"), 17013);
  EXPECT_EQ(oxa->wOxaSetParameter("wpostproc_param_languagetype", "0"), 0);

  // The built-in label list (326 characters) does not fit 64 bytes: 10010,
  // and nothing is written past the buffer.
  std::memset(buf, 0x5A, sizeof buf);
  // The call is told 64 although the array has 80 bytes; the last 16 keep their fill pattern if
  // the size is respected.
  EXPECT_EQ(oxa->wOxaGetParameter("wpostproc_number_param_semantic", buf, 64), 10010);
  for (size_t i = 64; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 0x5A) << i;
  // 400 bytes hold the 326 characters and the terminator, so the same request now succeeds.
  char big[400];
  EXPECT_EQ(oxa->wOxaGetParameter("wpostproc_number_param_semantic", big, sizeof big), 0);
  EXPECT_EQ(std::strlen(big), 326u);

  EXPECT_EQ(wOxaUninitialize(mgr), 0);
}

}  // namespace
