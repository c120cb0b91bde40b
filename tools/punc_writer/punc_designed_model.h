// A hand-designed punctuation model whose answer is known: word k of its
// list gets class k mod 5 whatever its neighbours. Two layers, a 16-wide
// embedding (word k one-hot at k mod 5), 16 cells per direction, five
// classes, the default Q tables. Each cell passes its input through the
// cell-input block (identity weights), with large input and output gate
// biases, a negative forget bias and no recurrent weights, so a frame's
// output depends on its own word only; the output layer reads class c from
// cells c of both directions.
#pragma once

#include <string>
#include <vector>

#include "punc_writer/punc_model_writer.h"

namespace punc_writer {

// Words in GBK (`gbk`) or ASCII; "<unk>" is the last word (class 3). Tags
// "<unk>", comma, full stop, exclamation and question mark, in GBK full-width
// forms or ASCII.
PuncModel DesignedModel(bool gbk);

}  // namespace punc_writer
