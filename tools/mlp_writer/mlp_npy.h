// Reads a float matrix from a NumPy .npy file (little-endian float32 or
// float64, C order, one or two dimensions) for the command-line writer.
#pragma once

#include <string>

#include "mlp_writer/mlp_model_writer.h"

namespace mlp_writer {

// A 2-D array of shape (a, b) becomes a matrix of a columns (output units)
// of b rows; a 1-D array of n values one of n columns of 1 row. False, with
// the reason in `err`, for anything else.
bool mlp_read_npy(const std::string& path, FloatMat* out, std::string* err);

}  // namespace mlp_writer
