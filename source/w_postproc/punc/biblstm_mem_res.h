// One loaded bidirectional-LSTM punctuation model: the binary model image
// (header and float payload), its fixed-point copy with the row sums the int8
// kernels need, the word embedding in float and int16, and the word, tag and
// TF-IDF dictionaries. Made by the punctuation model manager, read by the
// punctuation instances, and filled by the matrix-file restore too.
//
// Loading checks every header field against the file before anything is
// built (a bad model gives -1, one ERROR line naming the field, and an empty
// object); after a successful load the object is read-only, so any number of
// threads may read it at once. Loading is linear in the file size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "biblstm_res_header.h"
#include "cpu_matrix.h"
#include "mat_file.h"
#include "word_class.h"

// Row sums of one row of c columns of an int8 matrix: `first` over columns
// 0 .. c/2 - 1, `second` over c/2 .. c - 1, `total` = first + second. For a
// layer's input weights the halves meet the forward and backward outputs of
// the layer below.
struct WeiSumifo {
  int32_t first;
  int32_t second;
  int32_t total;
};

// `count` zeroed elements of T at an address aligned to `alignment` (a power
// of two of at least 8, at most 128) into *out; the byte just before holds
// the distance to the start of the allocation. *out is null when the
// alignment is not allowed, the size overflows or the memory cannot be had.
// Release with my_aligned_free.
template <class T>
void my_aligned_malloc(T** out, unsigned long count, int alignment);
// Releases a buffer of my_aligned_malloc; null is ignored.
void my_aligned_free(void* p);

// dst[i] = src[i] * 2^(Q mod 32), rounded half away from zero and saturated
// to the range of T (int8_t or int16_t); NaN gives 0.
template <class T>
void CalcFix(const float* src, int count, signed char Q, T* dst);
// The bias rule: the same rounding into int32, saturated to the 32-bit range.
void CalcFixBias(const float* src, int count, signed char Q, int32_t* dst);
// Adds the row sums of `rows` rows of `cols` int8 values to out[0 .. rows-1]
// (nothing when rows <= 0); `first` only when cols > 1.
template <class T>
void CalcBiSum(const T* matrix, int cols, int rows, WeiSumifo* out);

class BibLstmMemRes {
 public:
  // Kind names a model is parsed for; the manager adds every model as
  // kKindPunc.
  static const char kKindPunc[];         // "BILSTM_PUNC"
  static const char kKindPuncEnglish[];  // "BILSTM_PUNC_ENGLISH"
  static const char kKindPuncPd[];       // "BILSTM_PUNC_PD"
  static const char kKindSmooth[];       // "BILSTM_SMOOTH": no tag dictionary
  static const char kKindPara[];         // "BILSTM_16K_PARA": layer 2, TF-IDF, not quantised
  static const char kKindTatata[];       // "BILSTM_16K_tatata": layer 1, not quantised

  BibLstmMemRes();
  ~BibLstmMemRes();
  BibLstmMemRes(const BibLstmMemRes&) = delete;
  BibLstmMemRes& operator=(const BibLstmMemRes&) = delete;

  // Loads the model that starts at byte `offset` of the file at `path` and
  // parses it for the kind `name`. 0, or -1 when the file does not open
  // (nothing logged), the model is malformed or memory runs out (one ERROR
  // line); after -1 the object is empty.
  int Restore_bin(const char* path, std::string name, int offset);
  // The same from an open file descriptor (not closed here).
  int Restore_fd(int fd, const std::string& name, int64_t offset);
  // The same from `size` bytes in memory; the object keeps its own copy.
  int Restore_mem(const void* data, size_t size, const std::string& name, int64_t offset);
  // Parses the loaded header and payload for the kind `name`: binds the
  // sections, reads the dictionaries and the embedding and, for the
  // punctuation and smoothing kinds, builds the fixed-point copy. 0, or -1
  // with one ERROR line (the object is then empty).
  int BinResParsing(std::string name);

  // The int16 feature rows of a word sequence: row k (fea_row_dim elements)
  // starts with the fixed-point embedding row of word k (spaces removed; an
  // unknown word takes the row of "<unk>"), and when `values` has an entry k
  // and the row has room, element emb_dim holds values[k] * 1024 truncated.
  // `pad_rows` zero rows follow the words' rows. A new 64-aligned buffer
  // the caller releases with FreeWrodFeture; null when the model holds no
  // fixed-point embedding or memory runs out.
  int16_t* MallocWrodFeture_fix(const std::vector<std::string>& words,
                                const std::vector<float>& values, size_t pad_rows = 0) const;
  // Float rows from the float embedding, values[k] unscaled at emb_dim;
  // words are looked up as given.
  float* MallocWrodFeture(const std::vector<std::string>& words,
                          const std::vector<float>& values) const;
  // Float rows of the given embedding rows; an id outside the embedding
  // leaves its row zero.
  float* MallocWrodFeture(const std::vector<int>& ids) const;
  // Rows with the per-word extra features appended: from element 100 the
  // even-indexed entries of the word's vector, from element 104 the
  // odd-indexed entries of the next word's vector (the last vector of the
  // list for the last word); entries that do not fit the row are left out.
  int16_t* MallocWrodFeture_fix_8Dim(const std::vector<std::string>& words) const;
  float* MallocWrodFeture_8Dim(const std::vector<std::string>& words) const;
  // `count` rows of layer_dim[3] floats from `features`, each widened to
  // `width` = layer_dim[3] + 1 rounded up to a multiple of 4, with values[k]
  // at element layer_dim[3]. Null for a model of fewer than three layers.
  float* MallocPDFeture(const float* features, const std::vector<float>& values, int count,
                        int& width) const;
  // Releases a buffer of the feature builders; null is ignored.
  static void FreeWrodFeture(void* buffer);

  // A copy of the tag text of class `index` (taken as a 32-bit int); "<unk>"
  // outside the tag dictionary.
  std::string get_tag_string(unsigned long index) const;
  // emb_dim.
  int get_fea_dict_dim() const { return int(emb.cols); }
  // The fixed-point section m of layer L with its element type: W_x int16
  // at layer 1, int8 above; W_r int8; bias int32; peepholes int16.
  template <class T>
  const T* q_section(int m, int L) const {
    return static_cast<const T*>(sec_q[m][L]);
  }

  // The alternative loader: header at the start of `path`, payload behind
  // it; 0, or 1 when the file does not open, memory runs out or the model is
  // malformed. `variant` 1 builds the 8-bit set, 2 the 16-bit set, 3 both;
  // every variant but 0 and 3 releases the payload afterwards.
  int BiLstmResAdd(const char* path, int variant);
  int BiLstmResParsing(int variant);

  // Fills the object from a matrix file (the embedding, three layers of a
  // forward and a backward record group, the output weights and bias) and
  // the word and tag dictionaries as text (WordClass::LoadDict), then
  // chooses the Q tables (fix_res) and builds the fixed-point copy. 0, or -1
  // with one ERROR line when the model file does not open, a record is
  // missing, cut short or of the wrong shape, or the model breaks what the
  // kernels need (the widths the binary loader checks, a Q outside 0..30);
  // the object is then empty. The float arrays belong to the object.
  int Restore_punc(const char* modelPath, const char* wordDictPath, const char* tagDictPath);
  // Three layers from the model file and, when `paraPath` is not null, the
  // paragraph matrices, a fourth layer and the output layer from it; the
  // dictionaries as above. Not quantised. 0, or -1 as above (a paragraph
  // file that does not open included).
  int Restore_punc_PD(const char* modelPath, const char* paraPath, const char* wordDictPath,
                      const char* tagDictPath);
  // Reads one layer direction's six records (W_x, W_r, bias, peepholes i, f,
  // o) into the matrices. True when all six were read whole; a record that
  // is missing leaves its matrix as it was.
  static bool Restore_LSTM(MatFile& file, CPUMatrix& W_x, CPUMatrix& W_r, CPUMatrix& bias,
                           CPUMatrix& peepI, CPUMatrix& peepF, CPUMatrix& peepO);
  // get_Q, auto_Q, then the fixed-point copy of the restored float arrays.
  // 0, or -1 with one ERROR line when the result breaks the invariants.
  int fix_res();
  // The default Q tables into the 8-bit sets of both directions.
  void get_Q();
  // Recurrent weight Qs of every layer, input weight Qs from layer 2 and
  // the output weight Q, each from the histogram of its block.
  void auto_Q();
  // Counts the weight blocks into weightHistogram and outWeightHistogram.
  void CalcRan_w();

  // Releases everything and returns the object to its constructed state.
  void Release();

  BibLstmResHeader header;
  uint8_t* payload = nullptr;  // 64-aligned copy of the payload
  uint64_t payload_size = 0;
  float* sec_f[kBibLstmSecKinds][kBibLstmMaxLayers];  // into the payload
  float* out_w_f = nullptr;
  float* out_b_f = nullptr;
  float* para_mat0_f = nullptr;
  float* para_mat1_f = nullptr;
  uint32_t para_info[32];
  void* sec_q16[kBibLstmSecKinds][kBibLstmMaxLayers];  // alternative loader's 16-bit set
  int16_t* out_w_q16 = nullptr;
  int32_t* out_b_q16 = nullptr;
  void* sec_q[kBibLstmSecKinds][kBibLstmMaxLayers];  // see q_section
  int8_t* out_w_q = nullptr;                         // out_dim rows of layer_dim[layer_num]
  int32_t* out_b_q = nullptr;                        // out_dim
  // [0] forward W_x (layers >= 2), [1] forward W_r, [2] backward W_x, [3] backward W_r.
  WeiSumifo* sec_sum[4][kBibLstmMaxLayers];
  WeiSumifo* out_w_sum = nullptr;
  float* fea_norm = nullptr;      // alternative loader: 2 * fea_row_dim
  float* fea_norm_var = nullptr;  // second half of fea_norm
  float* out_prior = nullptr;     // alternative loader: out_dim / frame_div
  int16_t* emb_q = nullptr;       // N rows of emb_dim
  int64_t weightHistogram[16][32][15];
  int64_t outWeightHistogram[15];
  CPUMatrix emb;  // N x emb_dim, read in place in the payload after Restore_bin
  std::vector<std::vector<float>> word_fea_f;
  std::vector<std::vector<int16_t>> word_fea_q;
  WordClass word_dict;
  WordClass tag_dict;
  WordClass tfidf_dict;

 private:
  class Source;
  class FileSource;
  class MemSource;
  int Load(const Source& src, const std::string& name, int64_t offset);
  int LoadAlternative(const Source& src, int variant);
  int ReadImage(const Source& src, int64_t offset, const char* who);
  int Quantise(int set, const char* who);
  int QuantiseEmbedding(const char* who);
  int CheckKernelWidths(const char* who) const;
  int CheckComputationQ(const char* who) const;
  int RestoreAll(const char* modelPath, const char* paraPath, bool pd, const char* wordDictPath,
                 const char* tagDictPath, const char* who);
  int RestoreMatrices(const char* modelPath, const char* paraPath, bool pd, const char* who);
  bool RestoreLayer(MatFile& file, uint32_t L, CPUMatrix* scratch, const char* who);
  void ReleaseParsed();
  template <class T>
  T* RowsFor(size_t words) const;
  template <class T>
  T* Rows8Dim(const std::vector<std::string>& words, const T* table,
              const std::vector<std::vector<T>>& fea, size_t pad_rows) const;
  int32_t WordRow(const std::string& word) const;
  bool owns_floats_ = false;  // sec_f, out_*_f, para_mat*_f made by a restore
  bool HasRow(int32_t id) const;
};
