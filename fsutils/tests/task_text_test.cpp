/*
 * Checks that truncate_task_text keeps 4096 bytes whole and cuts longer text between UTF-8
 * characters, with the ellipsis counted in the limit.
 */
#include "fsutils/task_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

TEST(TruncateTaskText, CutsOnACharacterBoundaryWithinTheLimit) {
  const std::string ellipsis = "\xE2\x80\xA6";
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  // The loop ends at 5001 bytes, past the limit. The ellipsis leaves room for 4093 bytes, and 4092
  // holds 1364 whole characters.
  std::string three_byte;  // "€" is three bytes: boundaries at multiples of 3
  while (three_byte.size() < 5000) three_byte += "\xE2\x82\xAC";
  const Case cases[] = {
      {"exactly the limit is kept", std::string(4096, 'a'), std::string(4096, 'a')},
      {"one byte over: 4093 bytes and the ellipsis", std::string(4097, 'a'), std::string(4093, 'a') + ellipsis},
      // 4092 is the last boundary at or below 4093.
      {"three-byte characters", three_byte, three_byte.substr(0, 4092) + ellipsis},
  };
  for (const Case& c : cases) {
    std::string out = truncate_task_text(c.text);
    EXPECT_EQ(out, c.expected) << c.what;
    EXPECT_LE(out.size(), kTaskTextLimit) << c.what;
  }
}

}  // namespace
}  // namespace qv
