// Member path rules, refused-entry names, DOS times and extraction destinations.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fssnap/archive_member_path.hpp"

namespace qv {
namespace {

using Components = std::optional<std::vector<std::string>>;

// Both slashes separate, and empty or "." components are dropped, so "./a//b/" gives a and b,
// while "..." is an ordinary name. A ".." refuses the whole name even where it would resolve
// inside the archive, as in "a/../b". A leading separator, or nothing left after dropping, refuses
// it too.
TEST(MemberPath, NormalisesOrRefuses) {
  struct Case {
    // A view with an explicit length is what lets the NUL case keep all five bytes; built from the
    // bare literal it would end at "a/b" and be a valid name.
    std::string_view raw;
    Components expected;
  };
  const Case cases[] = {
      {"a/b/c.txt", std::vector<std::string>{"a", "b", "c.txt"}},
      {"a\\b\\", std::vector<std::string>{"a", "b"}},
      {"./a//b/", std::vector<std::string>{"a", "b"}},
      {"x\\y\\", std::vector<std::string>{"x", "y"}},
      {"...", std::vector<std::string>{"..."}},
      {"a/../b", std::nullopt},
      {"../evil", std::nullopt},
      {"a/../../x", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\etc\\passwd", std::nullopt},
      {"", std::nullopt},
      {"./", std::nullopt},
      {"///", std::nullopt},
      // Names a snapshot cannot hold.
      {"a/b\nc", std::nullopt},
      {"a/b\r", std::nullopt},
      {std::string_view("a/b\0c", 5), std::nullopt},
      {"a/\xff", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_member_path(c.raw), c.expected) << c.raw;
}

// A root entry is one or more "." components and nothing else. The path rules above refuse "./" as
// well, so this check is what tells an archive's own root folder from a bad name.
TEST(MemberPath, RootEntriesAreRecognised) {
  for (std::string_view raw : {"./", ".", ".\\", "./."}) EXPECT_TRUE(is_archive_root_entry(raw)) << raw;
  for (std::string_view raw : {"", "/", "../", "./a", "..", "..."}) EXPECT_FALSE(is_archive_root_entry(raw)) << raw;
}

// In the display name each separator and the newline become an underscore, and a byte that is not
// UTF-8 becomes U+FFFD. Dots stay when other text surrounds them, but a bare ".." turns into "__"
// and an empty name into "_". The error text keeps the separators and escapes the odd bytes
// instead.
TEST(MemberPath, RefusedEntriesGetOneHarmlessComponent) {
  struct Case {
    std::string_view raw, name, error;
  };
  const Case cases[] = {
      {"../evil", ".._evil", "Invalid archive entry path: ../evil"},
      {"/etc/passwd", "_etc_passwd", "Invalid archive entry path: /etc/passwd"},
      {"a/../../x", "a_.._.._x", "Invalid archive entry path: a/../../x"},
      {"..", "__", "Invalid archive entry path: .."},
      {"", "_", "Invalid archive entry path: "},
      {"./", "._", "Invalid archive entry path: ./"},
      {"a\nb\\c", "a_b_c", "Invalid archive entry path: a\\nb\\c"},
      {"bad\xff/\xc3\xa9", "bad\xef\xbf\xbd_\xc3\xa9", "Invalid archive entry path: bad\\xff/\xc3\xa9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refused_member_display_name(c.raw), c.name) << c.raw;
    EXPECT_EQ(refused_member_error_text(c.raw), c.error) << c.raw;
  }
}

// The fields are years since 1980, month, day, hour, minute and half seconds, so the final 29 in
// the leap day case means 58 seconds. Month 0 and day 0 roll back from January 1980 to 30 November
// 1979 instead of failing.
TEST(MemberPath, DosTimesAreUtcWithoutRangeChecks) {
  struct Case {
    uint32_t dos;
    int64_t unix_time;
  };
  const Case cases[] = {
      {0x00210000, 315532800},                                     // 1980-01-01 00:00:00
      {0, 312768000},                                              // month 0, day 0: 1979-11-30
      {(44u << 25) | (2u << 21) | (29u << 16) | (13u << 11) | (14u << 5) | 29u, 1709212498},  // 2024-02-29 13:14:58
      {(20u << 25) | (3u << 21) | (1u << 16), 951868800},          // 2000-03-01: the year counted from March
  };
  for (const Case& c : cases) EXPECT_EQ(dos_time_to_unix(c.dos), c.unix_time) << std::hex << c.dos;
}

// A mapped member as (destination, folder entry).
std::optional<std::pair<std::string, bool>> mapped_to(std::string_view raw,
                                                      const std::map<SelectedMember, std::string>& selected) {
  auto mapped = map_member_destination(raw, selected);
  // A refused name and a name under no selected member look the same here: neither has a
  // destination.
  if (!mapped) return std::nullopt;
  return std::make_pair(mapped->path, mapped->folder);
}

// The part of the name below the matched selection is appended to that selection's destination.
// With the root going to /D and "a" to /E, "a/b" lands at /E/b and "c" at /D/c. A trailing slash
// marks a folder entry.
TEST(MemberPath, ExtractionDestinationsTakeTheLongestSelectedPrefix) {
  using Selected = std::map<SelectedMember, std::string>;
  const Selected whole{{{""}, "/D"}};
  EXPECT_EQ(mapped_to("a/b", whole), std::make_pair(std::string("/D/a/b"), false));
  EXPECT_EQ(mapped_to("a/", whole), std::make_pair(std::string("/D/a"), true));

  const Selected both{{{""}, "/D"}, {{"a"}, "/E"}};
  EXPECT_EQ(mapped_to("a/b", both), std::make_pair(std::string("/E/b"), false));
  EXPECT_EQ(map_member_destination("a/b", both)->selected, SelectedMember{"a"});
  EXPECT_EQ(mapped_to("c", both), std::make_pair(std::string("/D/c"), false));

  // With no root selection to fall back on, a member outside "a" is left out.
  const Selected only_a{{{"a"}, "/E"}};
  EXPECT_EQ(mapped_to("c/d", only_a), std::nullopt);
  EXPECT_EQ(mapped_to("../a/x", both), std::nullopt);

  // Names no snapshot stores go out under their display names; a selected
  // display name takes only the member whose name was replaced there, never
  // one literally named with U+FFFD (and the other way round).
  const std::string shown = "caf\xEF\xBF\xBD";
  EXPECT_EQ(mapped_to("caf\xE9/x", whole), std::make_pair("/D/" + shown + "/x", false));
  // The newline becomes U+FFFD here, not the underscore a refused entry gets. The literal is split
  // so that the letter b is not read as part of the hex escape.
  EXPECT_EQ(mapped_to("a\nb", whole), std::make_pair(std::string("/D/a\xEF\xBF\xBD" "b"), false));
  // The two keys show the same text and differ only in the {0}, which ties this one to a name
  // whose bytes were replaced.
  const Selected replaced{{{shown, {0}}, "/R"}};
  const Selected literal{{{shown}, "/L"}};
  EXPECT_EQ(mapped_to("caf\xE9/x", replaced), std::make_pair(std::string("/R/x"), false));
  EXPECT_EQ(mapped_to(shown + "/x", replaced), std::nullopt);
  EXPECT_EQ(mapped_to(shown + "/x", literal), std::make_pair(std::string("/L/x"), false));
  EXPECT_EQ(mapped_to("caf\xE9/x", literal), std::nullopt);
}

}  // namespace
}  // namespace qv
