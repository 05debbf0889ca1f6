// A scanned folder classified with the built-in rules: the locations the
// scan records decide the location rules, so an ordinary folder is fully
// decided, and new files get the archive-browsing default.
#include <gtest/gtest.h>

#include "fsclassify/classification_evidence.hpp"
#include "l10n/ui_language.hpp"
#include "fsclassify/classification_index.hpp"
#include "fsclassify/classification_pass.hpp"
#include "fssnap/scanner.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::TempFolder;

TEST(ScanClassification, OrdinaryFoldersAreDecidedAndArchivesBrowsed) {
  l10n::set_ui_language("en-US");
  TempFolder t;
  t.folder("plain");
  t.file("plain/notes", "x");
  t.file("bundle.zip", "PK");
  SnapshotHandle handle = SnapshotHandle::make(t.path());
  ASSERT_TRUE(scan_path(t.path(), handle, nullptr, nullptr));
  auto guard = handle.write();
  ASSERT_TRUE(guard);
  Snapshot& s = **guard;
  auto plain = s.lookup_path("plain");
  auto zip = s.lookup_path("bundle.zip");
  ASSERT_TRUE(plain && zip);
  EXPECT_TRUE(s.flags(*zip) & flag::EXPANDED_ARCHIVE);

  run_classification_pass(s);
  auto index = std::dynamic_pointer_cast<ClassificationIndex>(s.try_classification_index());
  ASSERT_TRUE(index);
  EXPECT_FALSE(index->incomplete(*plain));
  EXPECT_EQ(classification_evidence_lines(s, *plain).evidence, "No matching rule");
  EXPECT_EQ(classification_evidence_lines(s, *zip).labels, "Archive");  // its signature is still unread
}

}  // namespace
}  // namespace qv
