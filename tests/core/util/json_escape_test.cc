/*
 * Checks that sp::append_json_escaped turns raw bytes into the inside of a JSON string, first
 * against fixed expected text and then by reading the result back through Boost's JSON parser.
 */
#include "util/json_escape.h"

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <sstream>
#include <string>

namespace {

// Reads back the value of {"w":"<escaped>"} with an independent JSON parser.
std::string ParseBack(const std::string& escaped) {
  // Only the value is escaped by the code under test. The surrounding object is written by hand,
  // so a badly escaped quote or control byte breaks the parse or changes the value.
  std::istringstream in("{\"w\":\"" + escaped + "\"}");
  boost::property_tree::ptree tree;
  boost::property_tree::read_json(in, tree);
  return tree.get<std::string>("w");
}

TEST(JsonEscape, Table) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain word", "plain word"},
      {"", ""},
      {"a\"b", "a\\\"b"},
      {"back\\slash", "back\\\\slash"},
      {"\t\n\r\b\f", "\\t\\n\\r\\b\\f"},
      {std::string("\x01\x1F\0", 3), "\\u0001\\u001F\\u0000"},
      {"\x7F~/", "\x7F~/"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},  // UTF-8 unchanged
      {"\xD6\xD0\xCE\xC4", "\xD6\xD0\xCE\xC4"},                  // GBK unchanged
  };
  for (const Case& c : cases) {
    // The starting "x" shows that the function appends and does not overwrite.
    std::string out = "x";
    sp::append_json_escaped(out, c.in);
    EXPECT_EQ(out, "x" + c.want) << c.in;
  }
}

TEST(JsonEscape, EveryAsciiByteParsesBack) {
  std::string all;
  // Starts at 1 because NUL is covered by the table above.
  for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
  std::string escaped;
  sp::append_json_escaped(escaped, all);
  EXPECT_EQ(ParseBack(escaped), all);
}

}  // namespace
