/*
 * Builds the variable list of an RlmSpec from a directory of arrays. One pass over the role table
 * loads each array, settles its stored shape and appends its converted values to the variable's
 * data as raw bytes. The first failure ends the pass, so table order decides which error is
 * reported.
 */
#include "res_writer/rlm_npy.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "mlp_writer/mlp_npy.h"
#include "util/saturate.h"

namespace res_writer {

namespace {

enum class Kind { kQ11, kQ7, kFloat, kInt };

struct Role {
  const char* name;
  Kind kind;
};

// In the order of the writer's complete model.
const Role kRoles[] = {{"rnn_w_gifo_x_", Kind::kQ11},  {"input_weight_embedding_", Kind::kQ11},
                       {"rnn_w_gifo_r_", Kind::kQ11},  {"rnn_w_projection_", Kind::kQ11},
                       {"rnn_bias_", Kind::kFloat},    {"app-nn_weight_", Kind::kQ11},
                       {"app-nn_bias_", Kind::kFloat}, {"wordsID_table", Kind::kInt},
                       {"nce_", Kind::kFloat},         {"output_weight_", Kind::kQ7}};

// x * scale toward zero, saturated to T; NaN gives 0.
template <class T>
T fixed(float x, float scale) {
  return sp::trunc_sat<T>(static_cast<double>(x) * scale);
}

template <class T>
void put(std::string& data, const T& x) {
  data.append(reinterpret_cast<const char*>(&x), sizeof x);
}

}  // namespace

bool rlm_spec_from_npy(const std::string& dir, RlmSpec* spec, std::string* err) {
  // Only the variable list is replaced; the caller's name, magic and data size stay. After a
  // failure it holds the variables that precede the failing one.
  spec->vars.clear();
  for (const Role& r : kRoles) {
    mlp_writer::FloatMat m;
    std::string why;
    const std::string path = dir + "/" + r.name + ".npy";
    if (!mlp_writer::mlp_read_npy(path, &m, &why)) {
      *err = std::string(r.name) + ": " + why;
      return false;
    }
    RlmVar v;
    v.name = r.name;
    // A 1-D array (one row of n columns as read) is one column of n.
    v.rows = m.rows == 1 ? m.cols : m.rows;
    // Only the row count is tested, so a 2-D array read as 1 x 5 also becomes 5 x 1; the element
    // order is the same either way.
    v.cols = m.rows == 1 ? 1 : m.cols;
    for (float x : m.v) {
      switch (r.kind) {
        case Kind::kQ11:
          v.type = "short";
          // 0.3 gives 614.4 and is stored as 614; 16.0 gives 32768 and saturates to 32767.
          put(v.data, fixed<int16_t>(x, 2048.0f));
          break;
        case Kind::kQ7:
          v.type = "char";
          // 1.0 gives 128 and saturates to 127, while -1.0 fits exactly as -128.
          put(v.data, fixed<int8_t>(x, 128.0f));
          break;
        case Kind::kFloat:
          v.type = "float";
          put(v.data, x);
          break;
        case Kind::kInt:
          v.type = "int";
          // The negated test also rejects NaN, for which every comparison is false. It must
          // precede the cast, which is undefined for values outside int32_t.
          if (!(x >= 0.0f && x < 2147483648.0f && std::trunc(x) == x)) {
            *err = path + ": word map entry is not a row number";
            return false;
          }
          put(v.data, static_cast<int32_t>(x));
          break;
      }
    }
    spec->vars.push_back(v);
  }
  return true;
}

}  // namespace res_writer
