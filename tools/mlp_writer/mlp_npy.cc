// .npy reading.
#include "mlp_writer/mlp_npy.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <vector>

namespace mlp_writer {

// Loads the whole file, checks magic, header length, element type, order and shape in turn, then
// converts the values to float. `out` is assigned only after the last check, so a refused file
// leaves it as it was; a file that cannot be opened reads as empty and fails the magic test.
bool mlp_read_npy(const std::string& path, FloatMat* out, std::string* err) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() < 10 || std::memcmp(b.data(), "\x93NUMPY", 6) != 0) {
    *err = path + ": not a .npy file";
    return false;
  }
  int major = static_cast<unsigned char>(b[6]);
  size_t hlen, start;
  // Version 1 stores the header length in 2 little-endian bytes, later versions in 4, which moves
  // the header text from offset 10 to 12.
  if (major == 1) {
    hlen = static_cast<unsigned char>(b[8]) | size_t(static_cast<unsigned char>(b[9])) << 8;
    start = 10;
  } else {
    if (b.size() < 12) return *err = path + ": short header", false;
    hlen = 0;
    for (int i = 0; i < 4; ++i) hlen |= size_t(static_cast<unsigned char>(b[8 + i])) << (8 * i);
    start = 12;
  }
  if (start + hlen > b.size()) return *err = path + ": short header", false;
  std::string h(b.data() + start, hlen);
  std::smatch m;
  if (!std::regex_search(h, m, std::regex("'descr':\\s*'([<|=]f[48])'"))) {
    return *err = path + ": only float32/float64 arrays are read", false;
  }
  int width = m[1].str().back() - '0';
  if (h.find("'fortran_order': False") == std::string::npos) {
    return *err = path + ": only C-order arrays are read", false;
  }
  if (!std::regex_search(h, m, std::regex("'shape':\\s*\\((\\d+),\\s*(\\d*)\\s*\\)"))) {
    return *err = path + ": only 1-D and 2-D arrays are read", false;
  }
  int64_t a = std::stoll(m[1].str());
  // "(5,)" leaves the second group empty and gives 5 columns of 1 row; "(3, 4)" gives 3 columns of
  // 4 rows.
  int64_t c = m[2].str().empty() ? 1 : std::stoll(m[2].str());
  size_t n = size_t(a) * size_t(c);
  size_t data = start + hlen;
  if (a > INT32_MAX || c > INT32_MAX || b.size() - data < n * size_t(width)) {
    return *err = path + ": data shorter than its shape", false;
  }
  *out = FloatMat(int32_t(a), int32_t(c));
  // C order already matches v[c * rows + r], so values are copied by index without transposing.
  for (size_t i = 0; i < n; ++i) {
    if (width == 4) {
      float v;
      std::memcpy(&v, b.data() + data + 4 * i, 4);
      out->v[i] = v;
    } else {
      double v;
      std::memcpy(&v, b.data() + data + 8 * i, 8);
      out->v[i] = float(v);
    }
  }
  return true;
}

}  // namespace mlp_writer
