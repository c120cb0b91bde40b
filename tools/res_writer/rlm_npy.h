// A recurrent language model from NumPy arrays: DIR/<name>.npy for each
// variable of an RLM file (float32 or float64). A 2-D array of shape (a, b)
// is stored as a columns of b values (the array's rows, in order), a 1-D
// array of n values as one column of n. Weight matrices and the embedding
// table become Q11 int16 (value x 2048, toward zero, saturated), the output
// table Q7 signed bytes (value x 128), the word map ints; biases and the
// log-normaliser stay float.
#pragma once

#include <string>

#include "res_writer/rlm_writer.h"

namespace res_writer {

// False, with the reason in `err`, for a missing or unreadable array or a
// word map entry that is not a whole number in 0..2^31-1.
bool rlm_spec_from_npy(const std::string& dir, RlmSpec* spec, std::string* err);

}  // namespace res_writer
