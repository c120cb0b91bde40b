// What one matcher (postproc/nlp_imp.h) builds while it parses: the lattice,
// the composed and trimmed networks, the readings it ranked. Module internal;
// the module's tests look at it through nlp_kernal::match().
#pragma once

#include <vector>

#include "nlp_compose.h"
#include "nlp_kbest.h"
#include "nlp_lattice.h"
#include "nlp_paths.h"
#include "nlp_select.h"

struct NlpMatch {
  NlpLattice lattice;
  NlpComposedNet composed;
  NlpTrimmedNet trimmed;
  std::vector<NlpCandidate> ranked;  // the readings that can reach the results, in rank order
};
