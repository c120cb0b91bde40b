// The command-line model writer as a function, so that tests run it too:
//
//   mlp_writer --kind KIND --in DIR --out FILE [--param NAME=VALUE ...]
//
// KIND: ubrnn-float, ubrnn-fix, cldnn-float, cldnn-fix, intent, dnn-sparse,
// dnn-fix. Every DIR/<name>.npy becomes the variable <name>; a 2-D array of
// shape (outputs, inputs) is a weight matrix, a 1-D array a vector. The fixed
// kinds take their calibration ranges from DIR/max_d.npy (order in
// mlp_model_kinds.h) and compute "max_w" themselves. Returns the exit code.
#pragma once

namespace mlp_writer {

int mlp_writer_run(int argc, char** argv);

}  // namespace mlp_writer
