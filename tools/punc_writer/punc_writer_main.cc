// Command-line punctuation model writer (usage in punc_writer_cli.h).
#include "punc_writer/punc_writer_cli.h"

int main(int argc, char** argv) { return punc_writer::punc_writer_run(argc, argv); }
