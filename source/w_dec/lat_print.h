// The text dump of a decoder word lattice (DecInst::wDecPrintLattice): one
// line per arc, nodes in breadth-first order from node 0, the end node's
// terminator left out. O(nodes + arcs).
#pragma once

#include "dec/lat_def.h"

class WordSymsRes;

namespace VELM_OXA {

// Writes `lattice` to the file `path` (replaced), each arc as
// "%-8d  %-8d  %d  %s  %f  %f  %f": source, target, word id, the word's text
// in `words` ("-" beyond the table or without one), acoustic, language and
// total score. Always 0; a null lattice or a file that does not open writes
// nothing (logged).
int print_lattice(const LatticeVelm<int>* lattice, const WordSymsRes* words, const char* path);

}  // namespace VELM_OXA
