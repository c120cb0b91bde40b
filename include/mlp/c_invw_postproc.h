// The wake/intent decision: turns the stream of posterior windows of the
// wake/intent classifier (AcSpeechNoiseBuilderCldnn) into class decisions.
// Each window is judged target or non-target; target windows vote for the
// class that dominates them; a class is declared when its votes lead the
// runner-up by consistFrameThred windows, non-target (class 1) when the
// non-target windows lead the target windows by as many; the last window of
// a stream lets the majority decide. Each declaration restarts the counts
// with the configured threshold and bias. One instance per session's result
// assembler, used from its worker thread only. Cost: O(dim) per window.
#pragma once

#include <cstdint>
#include <vector>

namespace VELM_OXA {

// A decision: 0 none yet, 1 non-target, 2 .. 10 a target class (2 .. 7 for
// windows of 8 or 9 posteriors).
typedef int IRecClass;

struct CClassFrameNum {
  uint32_t count;
  uint32_t class_id;
};

class CInvwPostproc {
 public:
  static constexpr int kClasses = 12;
  static constexpr int32_t kDefaultConsistFrameThred = 130;
  static constexpr float kDefaultPostPBias = 0.4f;

  CInvwPostproc();
  ~CInvwPostproc() = default;

  // "consistFrameThred": the value as strtol reads it in base 0 (so "130.000"
  // gives 130); "post_P_bias": as strtod reads it. Sets the current and the
  // configured value. Other names (and NULL texts) change nothing. Returns 0.
  int setParam(const char* name, const char* value);
  // Judges one window of `dim` posteriors (8, 9 or 11 values) and sets out
  // to the decision (0 when none yet); `last` marks the last window of a
  // stream, which always decides. A decision is passed to `callback` (when
  // given) with NULL. Returns 0, or -1 with out = 0 and the state unchanged
  // when post is NULL or dim is not 8, 9 or 11.
  int processInvwClasses(const float* post, int dim, IRecClass& out,
                         void (*callback)(IRecClass, void*), bool last);
  // Zero counts, and the configured threshold and bias.
  void resetStates();
  // Appends the entries of classes 2 .. 10 to v, most votes first, equal
  // counts in class order. Returns 0.
  int sortClassNum(std::vector<CClassFrameNum>& v) const;

  int32_t consist_frame_thred() const { return consistFrameThred_; }
  float post_p_bias() const { return post_P_bias_; }
  int32_t nontarget_frames() const { return nontarget_; }
  int32_t target_frames() const { return target_; }
  uint32_t votes(int class_id) const { return classes_[class_id].count; }

 private:
  CInvwPostproc(const CInvwPostproc&) = delete;
  CInvwPostproc& operator=(const CInvwPostproc&) = delete;

  // The vote of a target window (reduced values q), or 0 for none.
  static int vote(const float* q, int dim);

  CClassFrameNum classes_[kClasses];
  int32_t nontarget_ = 0;  // A
  int32_t target_ = 0;     // B
  int32_t consistFrameThred_ = kDefaultConsistFrameThred;
  float post_P_bias_ = kDefaultPostPBias;
  // What setParam configured; each restart returns to these.
  int32_t configured_thred_ = kDefaultConsistFrameThred;
  float configured_bias_ = kDefaultPostPBias;
};

}  // namespace VELM_OXA
