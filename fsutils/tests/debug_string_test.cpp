#include "fsutils/debug_string.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(DebugString, EscapesWhatCouldHideOrBreakALine) {
  struct Case {
    std::string_view bytes;
    std::string_view quoted;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"/store/.tmpAb12Cd", R"("/store/.tmpAb12Cd")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {std::string_view("\n\r\t\0", 4), R"("\n\r\t\0")"},
      {"\x1b\x7f", R"("\u{1b}\u{7f}")"},
      {"caf\xC3\xA9 \xE6\x96\x87", "\"caf\xC3\xA9 \xE6\x96\x87\""},  // UTF-8 stays
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},                            // a real U+FFFD stays
      {"a\xFF" "b", R"("a\x{ff}b")"},
      {"\xE2\x82" "A", R"("\x{e2}\x{82}A")"},  // a cut sequence, then ASCII
      {"\xC3", R"("\x{c3}")"},                // cut at the end
  };
  for (const Case& c : cases) EXPECT_EQ(debug_quoted(c.bytes), c.quoted) << c.quoted;
}

}  // namespace
}  // namespace qv
