// Bytes of a NumPy .npy file (version 1.0) with the given descr ("<f4"),
// shape text ("(2, 3)") and raw data, for tests of the .npy readers.
#pragma once

#include <string>

inline std::string npy_bytes(const std::string& descr, const std::string& shape, const void* data,
                             size_t n, bool fortran = false) {
  std::string h = "{'descr': '" + descr + "', 'fortran_order': " + (fortran ? "True" : "False") +
                  ", 'shape': " + shape + ", }";
  while ((10 + h.size() + 1) % 64 != 0) h += ' ';
  h += '\n';
  std::string out = "\x93NUMPY";
  out += '\x01';
  out += '\x00';
  out += char(h.size() & 0xff);
  out += char(h.size() >> 8);
  out += h;
  out.append(static_cast<const char*>(data), n);
  return out;
}
