/*
 * Checks the title made from an optional snapshot name and its path: the trimmed name with the
 * path in brackets, or the path alone when the name is missing, blank or equal to it.
 */
#include "app_fs/session/snapshot_task_title.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(SnapshotTaskTitle, NameAndPathOrThePathAlone) {
  struct Case {
    std::optional<std::string_view> name;
    std::string_view path;
    std::string title;
  };
  // The byte 0xFF in the last row is not valid UTF-8, so it comes out as U+FFFD, the bytes EF BF
  // BD.
  const Case cases[] = {
      {"Home", "/home/a", "Home (/home/a)"},
      {"  Data\u3000", "/mnt/d", "Data (/mnt/d)"},  // Unicode white space trimmed
      {" \t\u00a0", "/mnt/d", "/mnt/d"},            // blanks only
      {"/mnt/d", "/mnt/d", "/mnt/d"},               // the path again
      {std::nullopt, "/bad\xff", "/bad\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(snapshot_task_title(c.name, c.path), c.title) << c.path;
}

}  // namespace
}  // namespace qv
