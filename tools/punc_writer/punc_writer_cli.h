// The command-line punctuation model writer as a function, so tests run it:
//
//   punc_writer --in DIR [--out FILE] [--words FILE] [--tags FILE] [--tfidf FILE]
//               [--q FILE] [--offset N] [--payload-begin N] [--dict-rec-size N]
//               [--fea-row-dim N] [--frame-add N] [--order NAME,NAME,...] [--reverse]
//               [--mat-out FILE] [--pd-out FILE --para-out FILE]
//               [--words-out FILE] [--tags-out FILE]
//
// DIR holds one float file per section, as .npy (float32/float64, C order; a
// 2-D array of shape (rows, cols) is kept row-major) or as whitespace text
// (.txt, one row per line): emb, out_w, out_b, and l<L>_<fwd|bwd>_<wx|wr|bias|
// peep_i|peep_f|peep_o> for L = 1, 2, ... while l<L>_fwd_wx exists. Word,
// tag and TF-IDF lists are text, one record per line. The Q tables start
// from the defaults; --q FILE applies lines "SET TABLE INDEX VALUE [VALUE2]"
// (see SetQ). --out writes the binary model; --mat-out the matrix file of
// the matrix-file restore, --pd-out and --para-out the model and paragraph
// files of the paragraph restore (4 layers; DIR may hold para_mat0 and
// para_mat1), --words-out and --tags-out the word and tag lists as text
// dictionaries. At least one output is needed. Returns the exit code: 0, 1 an error, 2 a bad
// command line.
#pragma once

#include <string>
#include <vector>

#include "punc_writer/punc_model_writer.h"

namespace punc_writer {

int punc_writer_run(int argc, char** argv);

// A float matrix from a .npy file or a text file (by its extension).
bool ReadMat(const std::string& path, Mat* out, std::string* err);
// The lines of a text file, without line ends ("\r\n" or "\n").
bool ReadLines(const std::string& path, std::vector<std::string>* out, std::string* err);

}  // namespace punc_writer
