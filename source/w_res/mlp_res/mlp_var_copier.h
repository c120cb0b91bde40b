// Copies model variables one after another into a model's aligned block,
// checking each variable's stored type against the type the model reads and
// the block's end. The first failure is logged and sticks: every later copy
// returns NULL, and the model parser refuses the model.
#pragma once

#include <cstdint>
#include <type_traits>

#include "log/logging.h"
#include "res_loader/mlp_res_header_parser.h"

class MlpVarCopier {
 public:
  MlpVarCopier(const MlpResHeaderParser* parser, char* block, uint64_t size)
      : parser_(parser), cur_(block), end_(block + size), failed_(block == nullptr) {}

  // Copies `name` as T; NULL after any failure.
  template <class T>
  T* copy(const char* name) {
    if (failed_) return nullptr;
    int type = parser_->get_var_datatype(name);
    if (parser_->find_var(name) >= 0 && !type_fits<T>(type)) {
      LOG(ERROR) << "MlpVarCopier::copy | " << name << " is stored as "
                 << (mlp_type_name(type) ? mlp_type_name(type) : "?")
                 << ", another type is expected";
      failed_ = true;
      return nullptr;
    }
    T* out = nullptr;
    char* next = parser_->register_value_typed<T>(name, out, cur_, end_);
    if (next == nullptr) {
      failed_ = true;
      return nullptr;
    }
    cur_ = next;
    return out;
  }

  // Aligned (cols, rows) of a variable; marks a failure when the variable is
  // absent or a dimension does not fit `limit`.
  void dims(const char* name, int* cols, int* rows, int64_t limit = INT32_MAX) {
    int idx = parser_->find_var(name);
    if (idx < 0) {
      *cols = *rows = 0;
      fail(name, "is missing");
      return;
    }
    int64_t c = mlp_align_dim(parser_->get_var_ncols(idx));
    int64_t r = mlp_align_dim(parser_->get_var_nrows(idx));
    if (c > limit || r > limit) {
      *cols = *rows = 0;
      fail(name, "is too large");
      return;
    }
    *cols = int(c);
    *rows = int(r);
  }
  // Stored (cols, rows); 0 and a failure when absent.
  void stored_dims(const char* name, int* cols, int* rows) {
    int idx = parser_->find_var(name);
    if (idx < 0) {
      *cols = *rows = 0;
      fail(name, "is missing");
      return;
    }
    *cols = parser_->get_var_ncols(idx);
    *rows = parser_->get_var_nrows(idx);
  }
  // Stored element count (cols * rows), 0 when absent.
  int64_t count(const char* name) const {
    int idx = parser_->find_var(name);
    if (idx < 0) return 0;
    return int64_t(parser_->get_var_ncols(idx)) * parser_->get_var_nrows(idx);
  }

  void fail(const char* name, const char* why) {
    if (!failed_) LOG(ERROR) << "MlpVarCopier | " << name << " " << why;
    failed_ = true;
  }
  bool failed() const { return failed_; }
  char* cur() const { return cur_; }

 private:
  template <class T>
  static bool type_fits(int type) {
    if (std::is_same<T, float>::value) return type == kMlpTypeFloat;
    if (std::is_same<T, int>::value) return type == kMlpTypeInt;
    if (std::is_same<T, short>::value) return type == kMlpTypeShort;
    if (std::is_same<T, signed char>::value) return type == kMlpTypeChar;
    if (std::is_same<T, unsigned char>::value) return type == kMlpTypeUchar || type == kMlpTypeChar;
    return false;
  }

  const MlpResHeaderParser* parser_;
  char* cur_;
  char* end_;
  bool failed_;
};
