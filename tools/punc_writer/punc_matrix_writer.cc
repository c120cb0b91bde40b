/*
 * Flattens a PuncModel's weights into named matrix records and provides the raw file output that
 * the binary model writer also uses. MatrixFile and ParagraphFiles fix the order of the records,
 * AppendLayers expands a range of layers into twelve records each, and AppendMatrixRecord encodes
 * one matrix at the end of the caller's vector. Shapes are not checked here, so a matrix must
 * already hold rows x cols values.
 */
#include "punc_writer/punc_matrix_writer.h"

#include <cstdio>
#include <cstring>

namespace punc_writer {

namespace {

// Low byte first whatever the host's order: 0x0102 is stored as 02 01 00 00.
void Put32(std::vector<uint8_t>* out, uint32_t w) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(w >> (8 * i)));
}

// The range is half-open and counts from 0 while the names count from 1, so 3 to 4 writes only the
// "l4." records. A range past the last layer is cut short without an error.
void AppendLayers(std::vector<uint8_t>* out, const PuncModel& model, size_t from, size_t to) {
  for (size_t l = from; l < to && l < model.fwd.size() && l < model.bwd.size(); ++l) {
    for (int d = 0; d < 2; ++d) {
      const LstmDir& x = d == 0 ? model.fwd[l] : model.bwd[l];
      const std::string b = "l" + std::to_string(l + 1) + (d == 0 ? ".fwd." : ".bwd.");
      AppendMatrixRecord(out, b + "wx", x.wx);
      AppendMatrixRecord(out, b + "wr", x.wr);
      AppendMatrixRecord(out, b + "bias", x.bias);
      AppendMatrixRecord(out, b + "peep_i", x.peep_i);
      AppendMatrixRecord(out, b + "peep_f", x.peep_f);
      AppendMatrixRecord(out, b + "peep_o", x.peep_o);
    }
  }
}

}  // namespace

void AppendMatrixRecord(std::vector<uint8_t>* out, const std::string& name, const Mat& m) {
  const std::string n = name.substr(0, 255);
  Put32(out, 0);
  Put32(out, uint32_t(m.cols));
  Put32(out, uint32_t(m.rows));
  Put32(out, 0);
  // The count includes the NUL: "emb" stores 4.
  Put32(out, uint32_t(n.size() + 1));
  out->insert(out->end(), n.begin(), n.end());
  out->push_back(0);
  for (float v : m.v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    Put32(out, w);
  }
}

std::vector<uint8_t> MatrixFile(const PuncModel& model) {
  std::vector<uint8_t> out;
  AppendMatrixRecord(&out, "emb", model.emb);
  AppendLayers(&out, model, 0, model.fwd.size());
  AppendMatrixRecord(&out, "out_w", model.out_w);
  AppendMatrixRecord(&out, "out_b", model.out_b);
  return out;
}

bool ParagraphFiles(const PuncModel& model, std::vector<uint8_t>* modelFile,
                    std::vector<uint8_t>* paraFile, std::string* err) {
  // Checked before the outputs are cleared, so a refused model leaves both vectors as they were.
  if (model.fwd.size() < 4 || model.bwd.size() < 4) {
    *err = "the paragraph files need 4 layers";
    return false;
  }
  modelFile->clear();
  paraFile->clear();
  AppendMatrixRecord(modelFile, "emb", model.emb);
  AppendLayers(modelFile, model, 0, 3);
  AppendMatrixRecord(paraFile, "para_mat0", model.para_mat0);
  AppendMatrixRecord(paraFile, "para_mat1", model.para_mat1);
  AppendLayers(paraFile, model, 3, 4);
  AppendMatrixRecord(paraFile, "out_w", model.out_w);
  AppendMatrixRecord(paraFile, "out_b", model.out_b);
  return true;
}

std::string DictText(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += w + "\n";
  return text;
}

bool WriteBytes(const std::string& path, const void* data, size_t size, std::string* err) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return *err = "cannot create " + path, false;
  const bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
  // The file is closed even after a short write, and a failed close counts as a failed write
  // because buffered bytes may be lost there.
  if (std::fclose(f) != 0 || !ok) return *err = "cannot write " + path, false;
  return true;
}

}  // namespace punc_writer
