// Command-line model writer: turns a folder of float .npy variables into a
// neural model resource file of one kind (usage in mlp_writer_cli.h).
#include "mlp_writer/mlp_writer_cli.h"

int main(int argc, char** argv) { return mlp_writer::mlp_writer_run(argc, argv); }
