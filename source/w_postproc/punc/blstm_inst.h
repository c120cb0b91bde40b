// CBLstmInst: one runnable copy of a bidirectional-LSTM punctuation model.
// It holds the model by the manager's shared reference (read only) and owns
// only working memory, made once in Initialize; Process_bilstm_punc runs the
// fixed-point network over a sentence and hands back K class values per
// word. One thread at a time per instance; instances share models freely.
//
//   VELM_OXA::CBLstmInst inst;
//   if (inst.Initialize("BILSTM_PUNC") != 0) ...;          // -1: no usable model
//   inst.SetParam("1", VELM_OXA::LSTM_PARA_CALC_TYPE);
//   inst.SetParam("0.847,0.082,0.035,0.012,0.024", VELM_OXA::LSTM_PARA_PRIOR_VALUE);
//   inst.Process_bilstm_punc(words, extras, probs);        // probs[w][class]
//   inst.UnInitialize();
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "biblstm_mem_res.h"
#include "postproc/post_proc_types.h"

namespace VELM_OXA {

// Settings of SetParam.
enum tagLstmParaType {
  LSTM_PARA_CALC_TYPE = 0,    // integer; 1 runs the fixed-point network
  LSTM_PARA_PRIOR_RATE = 2,   // float; weight of the class priors
  LSTM_PARA_PRIOR_VALUE = 3,  // five comma-separated class priors
  LSTM_PARA_SETTING_8 = 8,    // integer, stored only
  LSTM_PARA_SETTING_9 = 9     // integer, stored only
};

class CBLstmInst {
 public:
  static const int kMaxFrames = 1000;  // frames of one call
  static const int kMaxCells = 2048;   // cells per direction
  static const int kMinLayers = 2;
  static const int kMaxLayers = 16;
  static const int kMaxClasses = 20480;
  static const int kPriors = 5;

  CBLstmInst();
  ~CBLstmInst();
  CBLstmInst(const CBLstmInst&) = delete;
  CBLstmInst& operator=(const CBLstmInst&) = delete;

  // Binds the model the manager holds under `name` and makes the working
  // memory (a second call releases the first one's). 0, or -1 with one log
  // line: empty name, no such model, a model without the fixed-point copy,
  // layers outside 2..16, a recurrent layer outside 1..L, more than 2048
  // cells per direction, classes outside 1..20480, or memory that runs out
  // (then nothing is kept).
  int Initialize(std::string name);
  // One setting as text; 0, or 10005 for a NULL prior list or one that does
  // not hold exactly five values (the priors then stay as they were).
  int SetParam(const char* value, tagLstmParaType type);
  // One vector of K class values per word into `probs`. The word extras are
  // emptied for the models "BILSTM_PUNC" and "BILSTM_PUNC_ENGLISH". 0; -1
  // with an empty result for an instance that is not bound, more than 1000
  // frames, more than five classes while the prior rate is not 0, or memory
  // that runs out.
  int Process_bilstm_punc(const std::vector<std::string>& words, std::vector<float>& extras,
                          std::vector<std::vector<float>>& probs);
  // The tag text of class `index`.
  std::string get_tag_string(unsigned long index) const;
  // Releases the working memory; 0.
  int UnInitialize();
  // Clears the recurrent state of every layer and direction, whatever the
  // model's name.
  void InitGate();

  // The network over `count` words (on return: the frame count T) of
  // feature rows; writes T rows of K class values into `out`, which has
  // room for T rounded up to 4 rows. 0.
  int Process_bilstm_fix_neon(unsigned int& count, short* features, float* out);
  // The layers and the output stage alone: T rows of K 32-bit integers into
  // `out` (room for T rounded up to 4 rows), as the softmax reads them.
  int RunNetwork(unsigned int& count, const short* features, int32_t* out);
  // Class values from the output layer's integers (see the source).
  void SoftMax_fix(float* values, int frames);

  const BibLstmMemRes* model() const { return model_.get(); }
  uint32_t layers() const { return L_; }
  uint32_t classes() const { return K_; }
  int calc_type() const { return calcType_; }
  float prior_rate() const { return priorRate_; }
  const float* priors() const { return prior_; }
  int setting8() const { return setting8_; }
  int setting9() const { return setting9_; }

 private:
  friend class CBLstmInstPeer;  // tests: a model the manager does not hold

  // Working state of one direction of one layer.
  struct DirState {
    int8_t* zp = nullptr;     // zero point of every frame (+3 padding frames)
    int32_t* h = nullptr;     // step output: 32-bit, then bytes in place
    int32_t* gate = nullptr;  // 4H gate sums; activations as 16-bit in place
    int32_t* cell = nullptr;  // cell: 32-bit, then 16-bit in place
    int16_t* tanh = nullptr;  // tanh of the cell
    int8_t z = 0;             // zero point of the latest step
  };
  struct Geometry {
    uint32_t W[kMaxLayers + 1];  // row widths; W[0] the feature row
    uint32_t H[kMaxLayers + 1];  // cells per direction
    uint32_t R[kMaxLayers + 1];  // recurrent widths
    uint32_t P[kMaxLayers + 1];  // recurrent source layers
  };

  // One step of layer k (1-based) in direction d on frame t. `x16` is the
  // feature row (layer 1), `in8` the layer below's row (layers >= 2).
  void Step(int k, int d, const int16_t* x16, const uint8_t* in8, uint8_t* outRow, int t);
  void OutputStage(const uint8_t* last, int frames, int32_t* out);
  // Initialize past the name check, on `model` (null: none found).
  int Bind(std::shared_ptr<const BibLstmMemRes> model);
  bool MakeBuffers();
  void FreeBuffers();

  std::string name_;
  const BibLstmResHeader* header_ = nullptr;
  std::shared_ptr<const BibLstmMemRes> model_;
  const BibLstmQSet* qFwd_ = nullptr;
  const BibLstmQSet* qBwd_ = nullptr;
  uint32_t L_ = 0;
  int calcType_ = 0;
  int setting9_ = 0;
  float priorRate_ = 0.0f;
  int setting8_ = 0;
  uint32_t K_ = 0;
  float prior_[kPriors] = {};
  Geometry geo_{};
  int32_t* recScratch_ = nullptr;  // 4H recurrent sums
  uint8_t* layerBuf_[2] = {nullptr, nullptr};
  DirState state_[kMaxLayers + 1][2];
};

// probs = n vectors of the K values from values + t*K.
int transProb(std::vector<std::vector<float>>& probs, const float* values, unsigned int K,
              unsigned int n);

namespace blstm_fix {
// Exposed for tests: the fixed-point steps of the computation.
// Align(v; qFrom -> qTo) + w: the exact value v * 2^(qTo - qFrom) + w
// truncated toward zero, saturated to 32 bits.
int32_t AlignAdd(int32_t v, int qFrom, int qTo, int32_t w);
// Sigmoid and tanh of v in Q a, as 16-bit values in Q o.
int16_t Sig(int32_t v, int a, int o);
int16_t Tanh(int32_t v, int a, int o);
// Requantisation of count 32-bit values to unsigned bytes with a zero point.
void calc_Q_switch_unsi(unsigned long count, signed char qFrom, signed char qTo, const int32_t* src,
                        uint8_t* dst, signed char& zeroPoint);
// The cell stored as 16 bits in Q qc from 32 bits in Q ac.
int16_t CellTo16(int32_t c, int ac, int qc);
}  // namespace blstm_fix

}  // namespace VELM_OXA
