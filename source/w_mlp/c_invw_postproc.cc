// The wake/intent decision.
#include "mlp/c_invw_postproc.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "log/logging.h"
#include "util/c_number.h"

namespace VELM_OXA {

// Counts, window by window, whether posteriors favour the nontarget class or a target class, and
// reports a class once one side leads by enough. processInvwClasses does the counting, with vote
// choosing the target class and sortClassNum ranking the counts. A decision clears the counts, so
// the next one starts afresh.
CInvwPostproc::CInvwPostproc() {
  for (int k = 0; k < kClasses; ++k) classes_[k] = {0, uint32_t(k)};
}

int CInvwPostproc::setParam(const char* name, const char* value) {
  if (name == nullptr || value == nullptr) return 0;
  if (std::strcmp(name, "consistFrameThred") == 0) {
    const long v = std::strtol(value, nullptr, 0);
    // Base 0 reads "0x10" as 16; values beyond int32 are cut to its limits. The configured copy is
    // what resetStates restores.
    configured_thred_ = consistFrameThred_ =
        int32_t(std::min<long>(INT32_MAX, std::max<long>(INT32_MIN, v)));
  } else if (std::strcmp(name, "post_P_bias") == 0) {
    configured_bias_ = post_P_bias_ = float(sp::c_strtod(value, nullptr));
  }
  return 0;
}

void CInvwPostproc::resetStates() {
  nontarget_ = target_ = 0;
  for (CClassFrameNum& c : classes_) c.count = 0;
  consistFrameThred_ = configured_thred_;
  post_P_bias_ = configured_bias_;
}

// The stable sort lets the lower class number win among equal counts.
int CInvwPostproc::sortClassNum(std::vector<CClassFrameNum>& v) const {
  const size_t first = v.size();
  for (int k = 2; k <= 10; ++k) v.push_back(classes_[k]);
  std::stable_sort(
      v.begin() + long(first), v.end(),
      [](const CClassFrameNum& a, const CClassFrameNum& b) { return a.count > b.count; });
  return 0;
}

// A class wins only with at least as much as all other targets together; otherwise the vote is 0.
int CInvwPostproc::vote(const float* q, int dim) {
  if (dim == 11) {
    for (int k = 2; k <= 10; ++k) {
      float others = 0.0f;
      for (int j = 2; j <= 10; ++j)
        if (j != k) others += q[j];
      if (q[k] >= others) return k;
    }
    return 0;
  }
  const int last = dim == 9 ? 8 : 7;  // classes 7 and 8 vote together as 7
  for (int k = 2; k <= 6; ++k) {
    float others = 0.0f;
    for (int j = 2; j <= last; ++j)
      if (j != k) others += q[j];
    if (q[k] >= others) return k;
  }
  // With 0.25 for class 7, 0.2 for class 8 and 0.3 for the rest, neither wins alone, but 0.45
  // does.
  float high = q[7], low = 0.0f;
  if (dim == 9) high += q[8];
  for (int j = 2; j <= 6; ++j) low += q[j];
  return high >= low ? 7 : 0;
}

int CInvwPostproc::processInvwClasses(const float* post, int dim, IRecClass& out,
                                      void (*callback)(IRecClass, void*), bool last) {
  out = 0;
  if (post == nullptr || (dim != 8 && dim != 9 && dim != 11)) {
    LOG(ERROR) << "CInvwPostproc::processInvwClasses | Error, inputMlpScore==NULL || "
                  "nLength!=COUNT_INVW";
    return -1;
  }
  float q[11];
  std::copy(post, post + dim, q);
  const float b = (1.0f - q[0]) * post_P_bias_;
  const float T = q[1] + b;
  const int hi = dim == 11 ? 10 : dim == 9 ? 8 : 7;  // last target value
  float S = 0.0f;
  for (int k = 2; k <= hi; ++k) S += q[k];
  if (dim == 11 ? S != 0.0f : S > 0.0f) {
    // Takes b from the targets in proportion to their size, so their sum becomes S - b.
    for (int k = 2; k <= hi; ++k) q[k] -= b * post[k] / S;
  }
  // A tie is nontarget: bias 0.125, q[0] = 0, q[1] = 0.375 and S = 0.625 give 0.5 on both sides.
  if (S - b <= T) {
    ++nontarget_;
  } else {
    ++target_;
    const int k = vote(q, dim);
    if (k != 0) ++classes_[k].count;
  }
  std::vector<CClassFrameNum> sorted;
  sorted.reserve(9);
  if (last) {
    sortClassNum(sorted);
    // The last window forces a decision, so out is not 0 here.
    out = nontarget_ >= target_ ? 1 : IRecClass(sorted[0].class_id);
  } else if (nontarget_ - target_ >= consistFrameThred_) {
    out = 1;
  } else {
    sortClassNum(sorted);
    // Descending order keeps this unsigned difference from wrapping.
    if (sorted[0].count - sorted[1].count >= uint32_t(consistFrameThred_))
      out = IRecClass(sorted[0].class_id);
  }
  if (out != 0) {
    if (callback != nullptr) callback(out, nullptr);
    resetStates();
  }
  return 0;
}

}  // namespace VELM_OXA
