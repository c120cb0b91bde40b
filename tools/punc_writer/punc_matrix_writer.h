// Writer of the matrix files and text dictionaries that
// BibLstmMemRes::Restore_punc and Restore_punc_PD read, from the same
// weights as the binary model writer.
//
// A record: five little-endian 32-bit words (0, cols, rows, 0, name length
// with the NUL), the name and its NUL, then rows x cols float32 values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "punc_writer/punc_model_writer.h"

namespace punc_writer {

// Appends one record of `m` named `name` (at most 255 bytes).
void AppendMatrixRecord(std::vector<uint8_t>* out, const std::string& name, const Mat& m);
// The file of Restore_punc: "emb", then per layer the forward and the
// backward group ("l<L>.<fwd|bwd>.<wx|wr|bias|peep_i|peep_f|peep_o>"), then
// "out_w" and "out_b".
std::vector<uint8_t> MatrixFile(const PuncModel& model);
// The two files of Restore_punc_PD: the model file holds "emb" and layers 1
// to 3; the paragraph file "para_mat0", "para_mat1", layer 4, "out_w" and
// "out_b". False with the reason when the model has fewer than 4 layers.
bool ParagraphFiles(const PuncModel& model, std::vector<uint8_t>* modelFile,
                    std::vector<uint8_t>* paraFile, std::string* err);
// Words one per line, each ended by "\n".
std::string DictText(const std::vector<std::string>& words);
// Writes bytes or text to `path`; false with the reason.
bool WriteBytes(const std::string& path, const void* data, size_t size, std::string* err);

}  // namespace punc_writer
