// The command-line punctuation model writer (see punc_writer_cli.h).
#include "punc_writer/punc_writer_cli.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "mlp_writer/mlp_npy.h"
#include "punc_writer/punc_matrix_writer.h"

namespace punc_writer {

namespace {

// Returns the exit code for a bad command line, so callers can write "return Usage()".
int Usage() {
  std::fprintf(
      stderr,
      "usage: punc_writer --in DIR [--out FILE] [--words FILE] [--tags FILE] [--tfidf FILE]\n"
      "                   [--q FILE] [--offset N] [--payload-begin N] [--dict-rec-size N]\n"
      "                   [--fea-row-dim N] [--frame-add N] [--order NAME,...] [--reverse]\n"
      "                   [--mat-out FILE] [--pd-out FILE --para-out FILE]\n"
      "                   [--words-out FILE] [--tags-out FILE]\n");
  return 2;
}

// Tests only that the path can be queried; a directory counts too, and opening it is left to the
// reader.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// DIR/name.npy or DIR/name.txt; empty when neither exists.
std::string Find(const std::string& dir, const std::string& name) {
  // The order matters: when both files exist, the .npy one wins.
  for (const char* ext : {".npy", ".txt"}) {
    std::string p = dir + "/" + name + ext;
    if (Exists(p)) return p;
  }
  return std::string();
}

// Accepts a whole non-negative integer. Base 0 lets the prefix choose the radix, so "0x10" is 16
// and "010" is 8. The empty string needs its own test because strtoll then stops at the
// terminator, as it does after a valid number.
bool Number(const std::string& s, int64_t* out) {
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 0);
  if (s.empty() || *end != '\0' || v < 0) return false;
  *out = v;
  return true;
}

}  // namespace

// Appends to `out` without clearing it. Blank lines are kept as empty records, so record i stays
// line i, and a newline at the end of the file adds no extra record.
bool ReadLines(const std::string& path, std::vector<std::string>* out, std::string* err) {
  std::ifstream f(path, std::ios::binary);
  // The comma operator stores the message first and then yields false as the return value.
  if (!f) return *err = "cannot open " + path, false;
  std::string line;
  while (std::getline(f, line)) {
    // Binary mode keeps "\r\n" intact on every platform, so one trailing '\r' is removed here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out->push_back(line);
  }
  return true;
}

// In text, the first non-blank line fixes the column count: "1 2 3" over "4 5 6" gives 2 rows of
// 3. A file with no numbers succeeds as a 0 x 0 matrix, leaving shape checks to later steps.
bool ReadMat(const std::string& path, Mat* out, std::string* err) {
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".npy") == 0) {
    mlp_writer::FloatMat fm;
    if (!mlp_writer::mlp_read_npy(path, &fm, err)) return false;
    // The reader's (cols, rows) are the array's (rows, cols), values in C order.
    out->rows = fm.cols;
    out->cols = fm.rows;
    out->v = std::move(fm.v);
    return true;
  }
  std::vector<std::string> lines;
  if (!ReadLines(path, &lines, err)) return false;
  *out = Mat();
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::vector<float> row;
    std::string tok;
    while (in >> tok) {
      char* end = nullptr;
      float v = std::strtof(tok.c_str(), &end);
      // strtof stops at the first character it can't use, so a token such as "1.5x" is refused
      // instead of being read as 1.5.
      if (*end != '\0') return *err = path + ": not a number: " + tok, false;
      row.push_back(v);
    }
    if (row.empty()) continue;
    // The rows > 0 test lets the first row through, since cols is still 0 then.
    if (out->rows > 0 && int32_t(row.size()) != out->cols) {
      return *err = path + ": rows of different lengths", false;
    }
    out->cols = int32_t(row.size());
    out->rows += 1;
    out->v.insert(out->v.end(), row.begin(), row.end());
  }
  return true;
}

// Parses the options, loads the model, then writes the requested outputs. From loading onwards,
// `ok` gates each step and `err` keeps the first failure's message, which is printed once at the
// end.
int punc_writer_run(int argc, char** argv) {
  std::string dir, out_path, words, tags, tfidf, qfile;
  std::string mat_out, pd_out, para_out, words_out, tags_out;
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--reverse") {
      opt.reverse = true;
      continue;
    }
    // Every option except --reverse takes a value, so one in last place is a usage error.
    if (i + 1 >= argc) return Usage();
    const std::string v = argv[++i];
    int64_t n = 0;
    // Tried on every value, file names included; the result counts only in the numeric branch
    // below.
    const bool numeric = Number(v, &n);
    if (a == "--in") {
      dir = v;
    } else if (a == "--out") {
      out_path = v;
    } else if (a == "--mat-out") {
      mat_out = v;
    } else if (a == "--pd-out") {
      pd_out = v;
    } else if (a == "--para-out") {
      para_out = v;
    } else if (a == "--words-out") {
      words_out = v;
    } else if (a == "--tags-out") {
      tags_out = v;
    } else if (a == "--words") {
      words = v;
    } else if (a == "--tags") {
      tags = v;
    } else if (a == "--tfidf") {
      tfidf = v;
    } else if (a == "--q") {
      qfile = v;
    } else if (a == "--order") {
      std::istringstream in(v);
      std::string name;
      while (std::getline(in, name, ',')) opt.order.push_back(name);
    } else if (numeric && n <= int64_t(UINT32_MAX)) {
      // Only numbers up to UINT32_MAX get here, so the casts lose nothing. Unknown option names
      // end in Usage() whether or not their value is a number.
      if (a == "--offset") {
        opt.offset = uint32_t(n);
      } else if (a == "--payload-begin") {
        opt.payload_begin = n;
      } else if (a == "--dict-rec-size") {
        opt.dict_rec_size = uint32_t(n);
      } else if (a == "--fea-row-dim") {
        opt.fea_row_dim = n;
      } else if (a == "--frame-add") {
        opt.frame_add = uint32_t(n);
      } else {
        return Usage();
      }
    } else {
      return Usage();
    }
  }
  // The two paragraph outputs go together: giving just one of them is refused.
  if (dir.empty() || pd_out.empty() != para_out.empty()) return Usage();
  if (out_path.empty() && mat_out.empty() && pd_out.empty() && words_out.empty() &&
      tags_out.empty()) {
    return Usage();
  }

  PuncModel model;
  std::string err;
  // Loads a required matrix. On a missing file it sets `err` itself; otherwise ReadMat reports the
  // reason.
  auto need = [&](const std::string& name, Mat* m) {
    std::string p = Find(dir, name);
    if (p.empty()) {
      err = "missing " + dir + "/" + name + ".npy or .txt";
      return false;
    }
    return ReadMat(p, m, &err);
  };
  bool ok = need("emb", &model.emb) && need("out_w", &model.out_w) && need("out_b", &model.out_b);
  // The layer count comes from the files: the loop ends at the first L without l<L>_fwd_wx, so l1
  // and l3 without l2 load as one layer. Once that file is found, the other eleven matrices of the
  // layer are required.
  for (int L = 1; ok && !Find(dir, "l" + std::to_string(L) + "_fwd_wx").empty(); ++L) {
    LstmDir dirs[2];
    for (int d = 0; d < 2 && ok; ++d) {
      const std::string b = "l" + std::to_string(L) + (d == 0 ? "_fwd_" : "_bwd_");
      LstmDir& x = dirs[d];
      ok = need(b + "wx", &x.wx) && need(b + "wr", &x.wr) && need(b + "bias", &x.bias) &&
           need(b + "peep_i", &x.peep_i) && need(b + "peep_f", &x.peep_f) &&
           need(b + "peep_o", &x.peep_o);
    }
    model.fwd.push_back(std::move(dirs[0]));
    model.bwd.push_back(std::move(dirs[1]));
  }
  // These two are optional: when no file is found the matrix stays empty and that is no error.
  for (Mat* m : {&model.para_mat0, &model.para_mat1}) {
    const std::string p = Find(dir, m == &model.para_mat0 ? "para_mat0" : "para_mat1");
    if (ok && !p.empty()) ok = ReadMat(p, m, &err);
  }
  if (ok && !words.empty()) ok = ReadLines(words, &model.words, &err);
  if (ok && !tags.empty()) ok = ReadLines(tags, &model.tags, &err);
  if (ok && !tfidf.empty()) ok = ReadLines(tfidf, &model.tfidf, &err);
  // Outputs are written one after another, so a later failure leaves the files already written in
  // place.
  if (ok && !mat_out.empty()) {
    const std::vector<uint8_t> b = MatrixFile(model);
    ok = WriteBytes(mat_out, b.data(), b.size(), &err);
  }
  if (ok && !pd_out.empty()) {
    std::vector<uint8_t> m, p;
    // Both buffers are built before either file is written, so a model that ParagraphFiles rejects
    // produces neither.
    ok = ParagraphFiles(model, &m, &p, &err) && WriteBytes(pd_out, m.data(), m.size(), &err) &&
         WriteBytes(para_out, p.data(), p.size(), &err);
  }
  // The dictionaries hold the lists read through --words and --tags; outputs without a path are
  // skipped.
  for (const auto& t :
       {std::make_pair(&words_out, &model.words), std::make_pair(&tags_out, &model.tags)}) {
    if (!ok || t.first->empty()) continue;
    const std::string text = DictText(*t.second);
    ok = WriteBytes(*t.first, text.data(), text.size(), &err);
  }
  PuncModelWriter writer;
  if (ok && !out_path.empty()) ok = writer.Build(model, opt, &err);
  // The Q lines must be applied between Build and WriteFile: they edit the header that Build has
  // laid out, and WriteFile then stores it.
  if (ok && !out_path.empty() && !qfile.empty()) {
    std::vector<std::string> lines;
    ok = ReadLines(qfile, &lines, &err);
    for (size_t i = 0; ok && i < lines.size(); ++i) {
      // The blank test comes first, so index 0 exists when '#' is checked. Only a '#' in the first
      // column marks a comment.
      if (lines[i].find_first_not_of(" \t") == std::string::npos || lines[i][0] == '#') continue;
      ok = SetQ(&writer.header(), lines[i], &err);
    }
  }
  if (ok && !out_path.empty()) ok = writer.WriteFile(out_path, &err);
  if (!ok) {
    std::fprintf(stderr, "punc_writer: %s\n", err.c_str());
    return 1;
  }
  return 0;
}

}  // namespace punc_writer
