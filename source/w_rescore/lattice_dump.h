// Text dumps of a LatticeVelm<int> for debugging, compiled only with the CMake
// option OXA_DEBUG_DUMPS (they write recognised words and scores to files).
// Both walk breadth first from node 0 like the lattice copy, the end node not
// expanded, one line per arc; the word text is the word table's text of the
// arc's word id, or "-" outside the table. Files are created with mode 0600,
// an existing link is not followed, and output stops at 16 MiB.
#pragma once

#include "dec/lat_def.h"

class WordSymsRes;

namespace VELM_OXA {

// "%d  %d  %d  %s  %f  %f  %f": node, target, word id, text, acoustic,
// language and total score. 0, or 16014 when the file cannot be created.
int print_latticeA(void* lattice, const WordSymsRes* syms, const char* path);

// "%-8d %-8d %d|%s|%d|%d|%d": node, target, word id, text, and the three
// scores truncated toward zero. 0, or 16014 when the file cannot be created.
int dump_lattice(const LatticeVelm<int>* lattice, const WordSymsRes* syms, const char* path);

}  // namespace VELM_OXA
