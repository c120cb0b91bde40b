// The recurrent language model object: names, shapes, the aligned weight
// block and the copies in it.
#include "res_loader/rlm_model_res.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "log/logging.h"
#include "res/res_errors.h"
#include "res_loader/rlm_header_view.h"
#include "res_loader/rlm_name_rotation.h"

namespace VELM_OXA {

namespace {

// Builds the language model object from a checked header view. parse resolves the variable names,
// checks that the data is there, allocates one 32-byte aligned block and copies eight variables
// into it in a fixed order. The embedding and output matrices are not copied; only their file
// positions are kept. The destructor releases the block, and with it the copies.
const int kPathTooLong = 3;

// The variables copied into the block, in block order, with their element
// size in memory.
struct Copied {
  const char* name;
  uint64_t elem;
};
// parse addresses these entries by position, in the role list, in the copy calls and in the test
// for entry 7, so a change of order here must be made there too.
const Copied kCopied[] = {
    {"rnn_w_gifo_x_", 2},  {"rnn_w_gifo_r_", 2}, {"rnn_w_projection_", 2}, {"rnn_bias_", 4},
    {"app-nn_weight_", 2}, {"app-nn_bias_", 4},  {"wordsID_table", 4},     {"nce_", 4}};

// Aligned column and row counts; 32 and 32 for a missing variable.
void aligned_dims(const RlmHeaderView& h, int i, int32_t* cols, int32_t* rows) {
  if (i < 0) {
    *cols = 32;
    *rows = 32;
    return;
  }
  *cols = static_cast<int32_t>(RlmHeaderView::aligned(h.cols(i)));
  *rows = static_cast<int32_t>(RlmHeaderView::aligned(h.rows(i)));
}

}  // namespace

RlmModelRes::RlmModelRes()
    : pWordIdTable(nullptr),
      pAppBias(nullptr),
      pRnnBias(nullptr),
      pGifoX(nullptr),
      pGifoR(nullptr),
      pProjection(nullptr),
      pAppWeight(nullptr),
      nEmbeddingPos(0),
      nOutputWeightPos(0),
      fNce(0.0f),
      nEmbeddingSize(0),
      nRnnCols(0),
      nRnnRows(0),
      nOutputRows(0),
      nOutputCols(0),
      pWeightBlock(nullptr) {
  std::memset(szPath, 0, sizeof szPath);
}

RlmModelRes::~RlmModelRes() { free_weight_block(); }

void RlmModelRes::decode_rlmres(const char* plain, std::string& stored) {
  stored = rotate_rlm_name(plain);
}

uint64_t RlmModelRes::weight_block_size(int64_t E, int64_t K, int64_t H, int64_t O, int64_t W) {
  // With all five values at 32 the sum is 2 * 97 + 1024 + 1024 + 2048 = 4290, doubled to 8580. A
  // tenth more gives 9438, and the 32 bytes for alignment make 9470.
  const int64_t units = 2 * (2 * (W + K + O + 1) + H * O + K * E + 2 * K * H);
  return static_cast<uint64_t>(static_cast<double>(units) * 1.1) + 32;
}

void RlmModelRes::free_weight_block() {
  if (pWeightBlock == nullptr) return;
  // The byte in front of the block tells how far it was moved from the address malloc gave, and
  // free needs that original address.
  const unsigned char distance = static_cast<unsigned char>(pWeightBlock[-1]);
  std::free(pWeightBlock - distance);
  pWeightBlock = nullptr;
}

int RlmModelRes::parse(const RlmHeaderView& h, const char* path, uint64_t dataPos) {
  // An over-long path returns its code without a log line here; the loader logs the failure.
  if (path == nullptr || std::strlen(path) > static_cast<size_t>(kRlmPathSize - 1)) {
    return kPathTooLong;
  }
  std::strcpy(szPath, path);
  if (h.var_count() < 0) {
    LOG(ERROR) << "parse | RLM variable count out of range" << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  // The names in the header are in rotated form, so the plain name is rotated before the search. A
  // name that is not found gives -1.
  auto index = [&h](const char* plain) { return h.find(rotate_rlm_name(plain).c_str()); };
  const int emb = index("input_weight_embedding_");
  const int gifo_r = index("rnn_w_gifo_r_");
  const int out = index("output_weight_");
  const int words = index("wordsID_table");
  int32_t unused_cols, words_rows;
  aligned_dims(h, emb, &unused_cols, &nEmbeddingSize);
  aligned_dims(h, gifo_r, &nRnnCols, &nRnnRows);
  aligned_dims(h, out, &nOutputCols, &nOutputRows);
  aligned_dims(h, words, &unused_cols, &words_rows);

  // Every copied variable must be present, with its data within the file's
  // data; the block is made large enough for all copies.
  int copied[sizeof kCopied / sizeof kCopied[0]];
  uint64_t needed = 0;
  for (size_t v = 0; v < sizeof kCopied / sizeof kCopied[0]; ++v) {
    copied[v] = index(kCopied[v].name);
    // A missing variable has index -1, which data_fits refuses. Entry 7 must also have at least
    // one element, because its first value is read at the end of parse.
    if (!h.data_fits(copied[v], kCopied[v].elem) ||
        (v == 7 && (h.rows(copied[v]) < 1 || h.cols(copied[v]) < 1))) {
      LOG(ERROR) << "parse | RLM variable missing or damaged: " << kCopied[v].name
                 << error_ret(res_err::kBadRes);
      return res_err::kBadRes;
    }
    needed += h.padded_bytes(copied[v], kCopied[v].elem);
  }
  // The embedding table holds int16 values, the output table signed bytes.
  for (auto dim_var : {std::make_pair(emb, 2), std::make_pair(out, 1)}) {
    // These two matrices may be absent. If present, their data must lie in the file, although it
    // is not copied.
    if (dim_var.first >= 0 && !h.data_fits(dim_var.first, dim_var.second)) {
      LOG(ERROR) << "parse | RLM matrix outside the data" << error_ret(res_err::kBadRes);
      return res_err::kBadRes;
    }
  }
  const int roles[kRlmRoleCount] = {copied[0], copied[1], copied[2], copied[3], copied[4],
                                    copied[5], copied[6], emb,       out};
  for (int r = 0; r < kRlmRoleCount; ++r) {
    // These are the shapes as the file gives them, without padding; an absent matrix keeps the
    // default shape.
    stored[r] = RlmShape();
    if (roles[r] >= 0) stored[r] = RlmShape{h.rows(roles[r]), h.cols(roles[r])};
  }
  uint64_t size = weight_block_size(nEmbeddingSize, nRnnCols, nRnnRows, nOutputRows, words_rows);
  // The formula works from the padded dimensions of a few variables, so the real sum of the copies
  // sets a lower limit. The extra 32 bytes cover the largest shift made for alignment.
  if (size < needed + 32) size = needed + 32;
  char* raw = static_cast<char*>(std::malloc(size));
  if (raw == nullptr) {
    LOG(ERROR) << "parse | RLM weight block cannot be allocated" << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  // The shift runs from 1 to 32 and is never 0, which leaves room for the byte that records it. An
  // address with remainder 16 moves by 16, one already aligned moves by 32.
  const unsigned distance = 32 - static_cast<unsigned>(reinterpret_cast<uintptr_t>(raw) % 32);
  pWeightBlock = raw + distance;
  pWeightBlock[-1] = static_cast<char>(distance);

  uint64_t off = 0;
  // For an absent matrix the position falls back to the start of the data, so the position alone
  // does not show that the matrix exists.
  nEmbeddingPos = dataPos + ((emb >= 0 && h.offset(emb, &off)) ? off : 0);
  nOutputWeightPos = dataPos + ((out >= 0 && h.offset(out, &off)) ? off : 0);

  char* p = pWeightBlock;
  // Each call returns the place where the next copy goes, so the calls form a chain and have to
  // stay in sequence.
  p = h.copy(copied[0], pGifoX, p);
  p = h.copy(copied[1], pGifoR, p);
  p = h.copy(copied[2], pProjection, p);
  p = h.copy(copied[3], pRnnBias, p);
  p = h.copy(copied[4], pAppWeight, p);
  p = h.copy(copied[5], pAppBias, p);
  p = h.copy(copied[6], pWordIdTable, p);
  float* nce = nullptr;
  h.copy(copied[7], nce, p);
  // A stored value of exactly zero is replaced by 9.0. The value is kept in fNce, so no pointer
  // into the block is needed for it.
  fNce = nce[0] == 0.0f ? 9.0f : nce[0];
  return 0;
}

}  // namespace VELM_OXA
