/*
 * Compares append_json_string against a table of exact outputs, quotes included.
 */
#include "fsutils/json_string.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(JsonString, EscapesWhatJsonRequiresAndKeepsOtherBytes) {
  struct Case {
    std::string_view text;
    std::string_view json;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f \xC3\xA9 \xFF", "\"\x7f \xC3\xA9 \xFF\""},  // DEL, UTF-8 and stray bytes as they are
  };
  for (const Case& c : cases) {
    // Starting from a non-empty string shows that the function appends after what is already there
    // instead of replacing it.
    std::string out = "x";
    append_json_string(out, c.text);
    EXPECT_EQ(out, "x" + std::string(c.json));
  }
}

}  // namespace
}  // namespace qv
