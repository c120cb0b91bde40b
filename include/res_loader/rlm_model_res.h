// RlmModelRes: the inner object of a loaded "RLM" resource, a fixed-point
// recurrent language model. The recurrent layer, the layer before the output
// and the word id table are copied into one 32-byte aligned block; the
// embedding and output matrices stay in the file at the two positions kept
// here, from which rescoring reads the rows it needs.
#pragma once

#include <cstdint>
#include <string>

namespace VELM_OXA {

class RlmHeaderView;

const int kRlmPathSize = 256;

// The model's variables by role, for their stored shapes.
enum RlmRole {
  kRlmGifoX,       // input weights
  kRlmGifoR,       // recurrent weights
  kRlmProjection,  // state weights
  kRlmRnnBias,
  kRlmAppWeight,  // output-layer weights
  kRlmAppBias,
  kRlmWordIds,    // word map
  kRlmEmbedding,  // embedding table (in the file)
  kRlmOutput,     // output table (in the file, one signed byte per element)
  kRlmRoleCount
};

// Rows and columns as the file stores them (0 x 0 for a missing variable).
struct RlmShape {
  int32_t rows = 0;
  int32_t cols = 0;
};

class RlmModelRes {
 public:
  RlmModelRes();
  ~RlmModelRes();  // frees the weight block

  // Fills the model from the header view (variables and their data) and the
  // absolute file position of the data. 0, 3 for a path over 255
  // characters, 15008 for a missing or damaged variable.
  int parse(const RlmHeaderView& header, const char* path, uint64_t dataPos);
  // The stored form of a plain variable name.
  static void decode_rlmres(const char* plain, std::string& stored);
  // Bytes of the weight block for embedding size E, recurrent columns K and
  // rows H, output rows O and word id rows W (the allocation's size).
  static uint64_t weight_block_size(int64_t E, int64_t K, int64_t H, int64_t O, int64_t W);
  // Frees the weight block through the distance byte before it.
  void free_weight_block();

  char szPath[kRlmPathSize];
  int32_t* pWordIdTable;
  float* pAppBias;
  float* pRnnBias;
  int16_t* pGifoX;
  int16_t* pGifoR;
  int16_t* pProjection;
  int16_t* pAppWeight;
  uint64_t nEmbeddingPos;
  uint64_t nOutputWeightPos;
  float fNce;
  int32_t nEmbeddingSize;
  int32_t nRnnCols;
  int32_t nRnnRows;
  int32_t nOutputRows;
  int32_t nOutputCols;
  RlmShape stored[kRlmRoleCount];
  char* pWeightBlock;

 private:
  RlmModelRes(const RlmModelRes&) = delete;
  RlmModelRes& operator=(const RlmModelRes&) = delete;
};

}  // namespace VELM_OXA
