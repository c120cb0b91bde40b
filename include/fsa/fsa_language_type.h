// FSA_LANGUAGE_TYPE: the language of a command grammar, set by its language
// statement and kept by the grammar object and its saved form. It picks the
// word filter, the text encoding (GBK for 0, 5 and 6, UTF-8 otherwise) and
// the grammar-network manager a session files the grammar under.
#pragma once

#include <cstdint>

enum FSA_LANGUAGE_TYPE : int32_t {
  FSA_LANGUAGE_NONE = 0,
  FSA_LANGUAGE_JAPANESE = 1,
  FSA_LANGUAGE_RUSSIAN = 2,
  FSA_LANGUAGE_INDIA = 3,
  FSA_LANGUAGE_THAI = 4,
  FSA_LANGUAGE_MAIN = 5,
  FSA_LANGUAGE_DIALECT = 6,
};
