// The command-line model writer as a function, so that tests run it too:
//
//   mlp_writer --kind KIND --in DIR --out FILE [--param NAME=VALUE ...]
//              [--encrypt-key KEY] [--no-settings]
//
// KIND: ubrnn-float, ubrnn-fix, cldnn-float, cldnn-fix, intent, dnn-sparse,
// dnn-fix, and the voice activity kinds vad-dnn, vad-fsmn, vad-lstm
// (vad_model_kinds.h; --no-settings leaves out their embedded settings "0"
// and "1", and --encrypt-key enciphers them under the voice activity model
// key). Every DIR/<name>.npy becomes the variable <name>; a 2-D array of
// shape (outputs, inputs) is a weight matrix, a 1-D array a vector. The fixed
// kinds take their calibration ranges from DIR/max_d.npy (order in
// mlp_model_kinds.h) and compute "max_w" themselves. With --encrypt-key the
// whole file is enciphered as "MLP_XN" resources are when the resource
// manager's wres_is_encrypt is on (KEY: its model key setting). Returns the
// exit code.
#pragma once

namespace mlp_writer {

int mlp_writer_run(int argc, char** argv);

}  // namespace mlp_writer
