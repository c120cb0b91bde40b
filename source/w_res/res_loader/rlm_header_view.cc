// Checked view of a recurrent LM's model header.
#include "res_loader/rlm_header_view.h"

namespace VELM_OXA {

namespace {

// Answers questions about the variables named in a model header and tests that their data lies
// inside the data block. Variables are stored one after another, so offset adds up the sizes of
// those before the wanted one, using the type table for element sizes. data_fits builds on that
// and is the check to make before copying.
struct TypeSize {
  const char* name;
  int size;
};
const TypeSize kTypes[] = {{"double", 8}, {"float", 4}, {"int", 4}, {"short", 2},
                           {"ushort", 2}, {"uchar", 1}, {"char", 1}};

}  // namespace

int RlmHeaderView::var_count() const {
  const int32_t n = i32(48);
  // With -1 the loop in find does not run and data_fits refuses any index, so a damaged count acts
  // like a header without variables.
  return (n < 0 || n > kMaxVars) ? -1 : n;
}

int RlmHeaderView::find(const char* name) const {
  const int n = var_count();
  for (int i = 0; i < n; ++i) {
    // The comparison stops at kNameSize, so a name that fills its slot needs no terminator. Among
    // equal names the first wins.
    if (std::strncmp(header_ + 1108 + kNameSize * i, name, kNameSize) == 0) return i;
  }
  return -1;
}

int RlmHeaderView::elem_size(int i) const {
  const char* t = header_ + 9300 + 8 * i;
  for (const TypeSize& ts : kTypes) {
    if (strnlen(t, 8) == std::strlen(ts.name) && std::strncmp(t, ts.name, 8) == 0) return ts.size;
  }
  return 0;
}

bool RlmHeaderView::offset(int i, uint64_t* out) const {
  uint64_t sum = 0;
  for (int j = 0; j < i; ++j) {
    const int64_t r = rows(j), c = cols(j);
    const int e = elem_size(j);
    if (r < 0 || c < 0 || e == 0) return false;
    uint64_t n;
    // After a 10 by 20 float and a 5 by 1 short the next variable starts at 800 + 10 = 810. An
    // unknown type before it makes the offset unknowable, hence the refusal.
    if (__builtin_mul_overflow(static_cast<uint64_t>(r), static_cast<uint64_t>(c), &n) ||
        __builtin_mul_overflow(n, static_cast<uint64_t>(e), &n) ||
        __builtin_add_overflow(sum, n, &sum) || sum > dataSize_) {
      return false;
    }
  }
  *out = sum;
  return true;
}

bool RlmHeaderView::data_fits(int i, uint64_t elem) const {
  if (i < 0 || i >= var_count()) return false;
  const int64_t r = rows(i), c = cols(i);
  // Shapes are limited so that padded sizes cannot overflow.
  if (r < 0 || c < 0 || r > (1 << 24) || c > (1 << 24)) return false;
  uint64_t off;
  if (!offset(i, &off)) return false;
  const uint64_t n = static_cast<uint64_t>(r) * static_cast<uint64_t>(c) * elem;
  // offset has already ensured off <= dataSize_, so the subtraction cannot wrap.
  return n <= dataSize_ - off;
}

}  // namespace VELM_OXA
