// The object behind a feature module handle: owns a configuration copy, the
// filter-bank front end and one network instance. Audio becomes input
// vectors pushed into the network; score vectors read back are pruned with a
// histogram beam. Every pushed buffer stays untouched until its scores have
// been read. Used by the wOxaFea* entry points, one thread at a time.
#pragma once

#include <cstdint>

#include "cfg_oxa_fea.h"
#include "fea_front.h"
#include "fea_mlp_api.h"
#include "util/fix_element_mem_pool.h"
#include "util/fix_size_vec.h"

struct tagOXA_FEA_SET;

namespace VELM_OXA {

// Parameter names of a feature instance, indexed by parameter id: the rows
// of OXA_FEA_ROWS in order (kFeaParam_<key>), the specials (kFeaParamCount
// names in all), then the added rows of OXA_ADDED_FEA in order.
// clang-format off
enum FeaParamId {
#define OXA_FEA_PARAM_INDEX(kind, key, member, def) kFeaParam_##key,
  OXA_FEA_ROWS(OXA_FEA_PARAM_INDEX, OXA_FEA_PARAM_INDEX)
#undef OXA_FEA_PARAM_INDEX
  kFeaParamSpecialNone,
  kFeaParamSid,
  kFeaParamMlpSpecialNone,
  kFeaParamMlpSid,
  kFeaParamMlpOutputSize,
  kFeaParamMlpSpecialCount,
  kFeaParamSpecialCount,
  kFeaParamCount,
  kFeaParamAddedBefore = kFeaParamCount - 1,
#define OXA_FEA_PARAM_INDEX(kind, key, member, def) kFeaParam_##key,
  OXA_ADDED_FEA(OXA_FEA_PARAM_INDEX)
#undef OXA_FEA_PARAM_INDEX
  kFeaParamEnd,
  kFeaParamNormalNone = kFeaParam_wfea_param_normal_none,
  kFeaParamMlpIn = kFeaParam_wftr_param_mlp_in,
  kFeaParamPruneBeam = kFeaParam_wftr_param_ac_prune_beam,
  kFeaParamPruneHist = kFeaParam_wftr_param_ac_prune_hist,
  kFeaParamFeaType = kFeaParam_wfea_param_feaType,
  kFeaParamCmnType = kFeaParam_wfea_param_cmn_type,
  kFeaParamMlpNormalNone = kFeaParam_wmlp_param_normal_none,
  // The network settings that the parameter calls pass on.
  kFeaParamMlpFirst = kFeaParamMlpNormalNone + 1,
  kFeaParamMlpLast = kFeaParam_wmlp_param_normal_count - 1,
};
// clang-format on
extern const char* const fea_param_str[kFeaParamEnd];

class FeaInst {
 public:
  static const int kMaxResNum = 32;  // MAX_DEEP_RES_NUM

  // Throws std::bad_alloc when memory runs out, also when the network's
  // create answers its out-of-memory code (no instance without its network).
  FeaInst();
  ~FeaInst();
  FeaInst(const FeaInst&) = delete;
  FeaInst& operator=(const FeaInst&) = delete;

  // 0 when an instance can be made from `cfg`, else 11014 (logged): the
  // stacking count must lie between 1 and the frame capacity.
  static int check_config(const CFG_OXA_FEA& cfg);
  // Frame capacity R for a normalisation type (256 for 0 to 3, 25600 for 4).
  static int try_get_buf_size_by_cmn_type(int cmn_type);

  // Starts the network on the acoustic model of the table. 11014 (network
  // not started) when the network is the sparse executor, which takes one
  // frame per vector, and this instance stacks more.
  int start(const tagOXA_FEA_SET* set, int count);
  int stop();
  // 11012 when the instance has no network or no front end, else 0.
  int reset();
  // Emits what the front end still holds and flushes the network: 11012 as
  // reset, else the code of a refused push, else the network flush's.
  int flush();
  int audioWrite(const char* pcm, int bytes);
  // Counts 0..max of read vectors (scores pruned); a value above `max` is
  // the network's code, passed on without touching `out`.
  int readMlpFea(short** out, int max);
  int readMlpFeaIntent(int** out, int max);
  int setParameter(const char* name, const char* value);
  int getParameter(const char* name, char* value, unsigned long size);

  int set_sid(const char* sid);
  const char* get_sid() const { return sid_; }

  // Floors every score below the stop bin of the histogram walk to -32768.
  static void pruneAcScore(int16_t* scores, int count, int beam, int hist);

  bool started() const { return bStart_; }
  bool usable() const { return net_ != nullptr && front_.has_front_end(); }
  int frame_dim() const { return frame_dim_; }
  int output_size() const { return output_size_; }
  int frames_in_flight() const { return (int)in_flight_.size(); }
  const CFG_OXA_FEA& config() const { return cfg_; }
  // Frames of quiet fed before the current utterance's audio (FeaFront).
  int lead_in_frames() const { return front_.lead_in_frames(); }
  // The level spread of the current or last flushed utterance (FeaFront).
  int32_t level_spread() const { return front_.level_spread(); }

 private:
  void buildMlpResSet(const tagOXA_FEA_SET* set, int count);
  int push_vectors(bool last);

  CFG_OXA_FEA cfg_;
  FeaFront front_;
  tagMlpResSet res_set_[kMaxResNum];
  int capacity_;
  int frame_dim_;
  int output_size_ = 0;
  bool bStart_ = false;
  char sid_[256];
  void* net_ = nullptr;
  FixElementMemPool<float> pool_;  // input buffers of frame_dim_ floats
  FixSizeVec<float*> in_flight_;   // pushed, scores not read yet; oldest first
};

}  // namespace VELM_OXA
