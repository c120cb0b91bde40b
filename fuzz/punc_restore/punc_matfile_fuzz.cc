// Fuzz target of the matrix-file reader and the restores built on it. The
// first byte picks what runs over the rest, taken as a matrix file: 0 reads
// every record into a matrix of fixed shape and then into matrices shaped
// by the records (whole records only, so a record allocates no more than
// the file holds), copying each with aligned columns; 1 the restore with automatic quantisation; 2
// the paragraph restore without, 3 with a paragraph file (the same bytes).
#include <cstdint>
#include <string>

#include "biblstm_mem_res.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFile file("punc_matfile");
  if (size == 0) return 0;
  const char* path = file.Set(data + 1, size - 1);
  switch (data[0] & 3) {
    case 0: {
      std::string name;
      CPUMatrix fixed;
      fixed.Resize(64, 64);
      MatFile kept(path);
      while (kept.ReadMatrix(name, fixed, true)) {
      }
      MatFile shaped(path, true);
      CPUMatrix m;
      while (shaped.ReadMatrix(name, m, false)) {
        // A matrix of no rows and many columns still gets runs of 4.
        if (uint64_t(m.cols) * (m.rows / 4 + 1) * 4 > (1u << 22)) continue;
        float* a = nullptr;
        CPUMatrix2ArrAligenCol(m, a);
        my_aligned_free(a);
      }
      break;
    }
    case 1: {
      BibLstmMemRes r;
      if (r.Restore_punc(path, nullptr, nullptr) == 0) {
        int16_t* rows = r.MallocWrodFeture_fix({"w0", "x"}, {0.5f, 1.0f});
        BibLstmMemRes::FreeWrodFeture(rows);
      }
      break;
    }
    default: {
      BibLstmMemRes r;
      r.Restore_punc_PD(path, (data[0] & 3) == 3 ? path : nullptr, nullptr, nullptr);
      break;
    }
  }
  return 0;
}
