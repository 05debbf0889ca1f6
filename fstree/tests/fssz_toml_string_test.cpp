// TOML strings written by hand into stored members: the exact bytes of each
// form, so that a rewritten writer keeps files byte for byte.

#include "io/fssz/toml_string.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(TomlString, ChoosesTheFormAndEscapesAsStored) {
  struct Case {
    std::string_view text;
    std::string_view toml;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"/home/j\xC3\xBCrgen", "\"/home/j\xC3\xBCrgen\""},  // UTF-8 as it is
      {R"(say "hi")", R"('say "hi"')"},                    // quotes only: a literal string
      {R"(C:\Users)", R"('C:\Users')"},
      {R"(it's "here")", R"("it's \"here\"")"},  // quotes and an apostrophe: escapes
      {R"(it's \ here)", R"("it's \\ here")"},
      {"a\nb\r\t\b\f", R"("a\nb\r\t\b\f")"},
      // Other controls and DEL in upper-case hex; '/' is never escaped.
      {std::string_view("\x00\x0b\x1f\x7f/", 5), R"("\u0000\u000B\u001F\u007F/")"},
      {"'\x01", R"("'\u0001")"},
  };
  for (const Case& c : cases) {
    std::string out = "k = ";
    append_toml_string(out, c.text);
    EXPECT_EQ(out, "k = " + std::string(c.toml)) << c.toml;
  }
}

}  // namespace
}  // namespace qv
