// Small hand-made ARPA models of the rescoring tests. Each line of an n-gram
// section says which case it carries.
#pragma once

namespace rescore_test {

// Order 3. "a b" and "c" are contexts without a back-off (+0.0, kept in the
// state: "a b c" is reached); "f" and "g" are no context (-0.0); "f" ends no
// bigram (an empty range); "b c e" lacks its suffix "c e" (inserted); "g" lies
// below the int16 score range; <unk> is absent (added by the converter, so
// the model ids are <unk> 0, a 1, ... g 7).
const char* const kArpa3 =
    "\\data\\\n"
    "ngram 1=7\n"
    "ngram 2=6\n"
    "ngram 3=3\n"
    "\n"
    "\\1-grams:\n"
    "-0.7\ta\t-0.3\n"
    "-0.9\tb\t-0.25\n"
    "-1.1\tc\n"
    "-1.3\td\t-0.5\n"
    "-1.6\te\n"
    "-2.25\tf\n"
    "-150\tg\n"
    "\n"
    "\\2-grams:\n"
    "-0.4\ta b\n"
    "-0.6\ta c\t-0.1\n"
    "-0.5\tb c\t-0.2\n"
    "-0.8\tc a\n"
    "-0.3\td a\t-0.15\n"
    "-0.9\te d\n"
    "\n"
    "\\3-grams:\n"
    "-0.2\ta b c\n"
    "-0.1\tb c e\n"
    "-0.35\td a c\n"
    "\n"
    "\\end\\\n";

// Order 4, with <unk> given and back-offs of 0 written out: "x y z w" lacks
// both its 3-gram suffix "y z w" and the 2-gram "z w" (inserted from the
// back-offs); "y z" carries an explicit 0 back-off as a context (+0.0) and
// "z x" one as no context (-0.0); "w" has a positive back-off.
const char* const kArpa4 =
    "\\data\\\n"
    "ngram 1=5\n"
    "ngram 2=6\n"
    "ngram 3=4\n"
    "ngram 4=2\n"
    "\n"
    "\\1-grams:\n"
    "-2\t<unk>\n"
    "-0.6\tw\t0.05\n"
    "-0.8\tx\t-0.2\n"
    "-0.95\ty\t-0.4\n"
    "-1.2\tz\t-0.35\n"
    "\n"
    "\\2-grams:\n"
    "-0.5\tw x\t-0.1\n"
    "-0.25\tx y\t-0.3\n"
    "-0.45\ty w\n"
    "-0.35\ty z\t0\n"
    "-0.7\tz x\t0\n"
    "-0.55\tz y\n"
    "\n"
    "\\3-grams:\n"
    "-0.15\tw x y\t-0.05\n"
    "-0.3\tx y w\n"
    "-0.2\tx y z\t-0.12\n"
    "-0.4\tz y w\n"
    "\n"
    "\\4-grams:\n"
    "-0.05\tw x y z\n"
    "-0.08\tx y z w\n"
    "\n"
    "\\end\\\n";

}  // namespace rescore_test
