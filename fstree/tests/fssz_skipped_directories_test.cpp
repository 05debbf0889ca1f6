// Skipped folders in snapshot files: the "skipped-directories.toml" member
// as written, restored on loading, and what the reader refuses.

#include "fssz_crafted_files.hpp"
#include "tree_fixture.hpp"

#include "fstree/io/snapshot_file.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::ScratchDir;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::StartsWith;

std::string member_text(const std::string& path, std::string_view name) {
  auto zip = test::open_zip(path);
  if (!zip) return "<" + zip.error().display() + ">";
  auto bytes = test::read_member(*zip, name);
  return bytes ? *bytes : "<" + bytes.error().display() + ">";
}

TEST(SkippedDirectories, SavedByFileNodeIdAndRestored) {
  ScratchDir dir;
  Snapshot s("/r");
  // A removed skipped folder first, so that file node ids differ from the
  // snapshot's ids and its record is dropped.
  NodeId gone = test::folder(s, "gone");
  s.mark_skipped(gone, SkippedDirectory{SkipReason::Link, std::string("/nowhere")});
  NodeId link = test::folder(s, "a/link");
  s.mark_skipped(link, SkippedDirectory{SkipReason::Link, std::string("../t \"q\"")});
  NodeId mount = test::folder(s, "mnt");
  s.mark_skipped(mount, SkippedDirectory{SkipReason::CrossFilesystemMount, std::nullopt});
  NodeId junction = test::folder(s, "rp");
  s.mark_skipped(junction, SkippedDirectory{SkipReason::ReparsePoint, std::string("C:\\x\ny")});
  s.detach_node(gone);
  const std::string path = dir.file("s.fssz");
  ASSERT_TRUE(write_fssz(s, path));

  // Pre-order: root 0, a 1, a/link 2, mnt 3, rp 4.
  EXPECT_EQ(member_text(path, "skipped-directories.toml"),
            "[[directories]]\nnode_id = 2\nreason = \"Link\"\ntarget = '../t \"q\"'\n"
            "\n"
            "[[directories]]\nnode_id = 3\nreason = \"CrossFilesystemMount\"\n"
            "\n"
            "[[directories]]\nnode_id = 4\nreason = \"ReparsePoint\"\ntarget = \"C:\\\\x\\ny\"\n");

  auto loaded = test::load_logged(path);
  ASSERT_TRUE(loaded) << loaded.error().display();
  const Snapshot& l = **loaded;
  ASSERT_EQ(l.skipped_directories().size(), 3u);
  EXPECT_EQ(l.relative_path(2), "a/link");
  EXPECT_EQ(*l.skipped_directory(2), (SkippedDirectory{SkipReason::Link, std::string("../t \"q\"")}));
  EXPECT_EQ(*l.skipped_directory(3), (SkippedDirectory{SkipReason::CrossFilesystemMount, std::nullopt}));
  EXPECT_EQ(*l.skipped_directory(4), (SkippedDirectory{SkipReason::ReparsePoint, std::string("C:\\x\ny")}));

  // Only the removed folder was skipped: no member at all.
  Snapshot only_removed("/r");
  NodeId removed = test::folder(only_removed, "gone");
  only_removed.mark_skipped(removed, SkippedDirectory{SkipReason::Link, std::nullopt});
  only_removed.detach_node(removed);
  ASSERT_TRUE(write_fssz(only_removed, dir.file("none.fssz")));
  auto zip = test::open_zip(dir.file("none.fssz"));
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->find("skipped-directories.toml"), nullptr);
}

// A file whose nodes are: root 0, empty folder "d" 1, folder "full" 2 with
// file "full/x" 3, file "f" 4, failed folder "err" 5, empty folder "e" 6.
class SkippedDirectoryReader : public ::testing::Test {
 protected:
  void SetUp() override {
    Snapshot s("/r");
    test::folder(s, "d");
    test::file(s, "full/x", 3);
    test::file(s, "f", 4);
    // Without the member this text would stand for a skipped folder.
    s.add_failed_node(test::name(s, "err"), kRootId, "Skipped: reparse point", false, 0);
    test::folder(s, "e");
    ASSERT_TRUE(write_fssz(s, base_));
  }

  Result<std::unique_ptr<Snapshot>> load_with(std::string text) {
    const std::string path = dir_.file("crafted.fssz");
    test::copy_with_member(base_, path, "skipped-directories.toml", std::move(text));
    return test::load_logged(path);
  }

  ScratchDir dir_;
  std::string base_ = dir_.file("base.fssz");
};

TEST_F(SkippedDirectoryReader, RefusesRecordsTheSnapshotCannotHold) {
  const std::pair<const char*, std::string> cases[] = {
      {"node id equal to the node count", "[[directories]]\nnode_id = 7\nreason = \"Link\"\n"},
      {"a file", "[[directories]]\nnode_id = 4\nreason = \"Link\"\n"},
      {"a folder with children", "[[directories]]\nnode_id = 2\nreason = \"Link\"\n"},
      {"a folder with an error text", "[[directories]]\nnode_id = 5\nreason = \"Link\"\n"},
      {"the same folder twice",
       "[[directories]]\nnode_id = 1\nreason = \"Link\"\n\n[[directories]]\nnode_id = 1\nreason = \"ReparsePoint\"\n"},
  };
  for (const auto& [what, text] : cases) {
    auto loaded = load_with(text);
    ASSERT_FALSE(loaded) << what;
    EXPECT_EQ(loaded.error().display(), "Invalid skipped directory record") << what;
  }
}

TEST_F(SkippedDirectoryReader, RefusesMalformedDocuments) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "skipped-directories.toml: missing field `directories`"},
      {"directories = 3\n", "skipped-directories.toml: invalid type for `directories`: expected an array of tables"},
      {"directories = [1]\n", "skipped-directories.toml: invalid type for `directories[0]`: expected a table"},
      {"[[directories]]\nreason = \"Link\"\n", "skipped-directories.toml: missing field `directories[0].node_id`"},
      {"[[directories]]\nnode_id = 1\n", "skipped-directories.toml: missing field `directories[0].reason`"},
      {"[[directories]]\nnode_id = \"1\"\nreason = \"Link\"\n",
       "skipped-directories.toml: invalid type for `directories[0].node_id`: expected an integer"},
      {"[[directories]]\nnode_id = -1\nreason = \"Link\"\n",
       "skipped-directories.toml: invalid value for `directories[0].node_id`: -1 is out of range"},
      {"[[directories]]\nnode_id = 4294967296\nreason = \"Link\"\n",
       "skipped-directories.toml: invalid value for `directories[0].node_id`: 4294967296 is out of range"},
      {"[[directories]]\nnode_id = 1\nreason = \"link\"\n",
       "skipped-directories.toml: unknown variant `link` for `directories[0].reason`, expected one of `Link`, "
       "`ReparsePoint`, `CrossFilesystemMount`"},
      {"[[directories]]\nnode_id = 1\nreason = 1\n",
       "skipped-directories.toml: invalid type for `directories[0].reason`: expected a string"},
      {"[[directories]]\nnode_id = 1\nreason = \"Link\"\ntarget = 5\n",
       "skipped-directories.toml: invalid type for `directories[0].target`: expected a string"},
  };
  for (const auto& [text, error] : cases) {
    auto loaded = load_with(text);
    ASSERT_FALSE(loaded) << text;
    EXPECT_EQ(loaded.error().display(), error) << text;
  }
  // Not TOML at all, a key given twice: the TOML reader's own message.
  for (std::string text : {"[[directories]\n", "[[directories]]\nnode_id = 1\nnode_id = 6\nreason = \"Link\"\n"}) {
    auto loaded = load_with(text);
    ASSERT_FALSE(loaded) << text;
    EXPECT_THAT(loaded.error().display(), StartsWith("skipped-directories.toml: ")) << text;
  }
  auto not_text = load_with("[[directories]]\nnode_id = 1\nreason = \"Link\"\ntarget = \"\xff\"\n");
  ASSERT_FALSE(not_text);
  EXPECT_EQ(not_text.error().display(), "skipped-directories.toml is not valid UTF-8");
}

TEST_F(SkippedDirectoryReader, AcceptsAnyOrderExtraKeysAndEmptyLists) {
  auto loaded = load_with(
      "comment = \"extra\"\n"
      "[[directories]]\nnode_id = 6\nreason = \"CrossFilesystemMount\"\ntarget = \"/mnt/other\"\nsize = 4\n\n"
      "[[directories]]\nnode_id = 1\nreason = \"ReparsePoint\"\ntarget = \"\"\n");
  ASSERT_TRUE(loaded) << loaded.error().display();
  const Snapshot& s = **loaded;
  EXPECT_THAT(s.skipped_directories(),
              ::testing::UnorderedElementsAre(
                  Pair(1u, SkippedDirectory{SkipReason::ReparsePoint, std::string()}),
                  Pair(6u, SkippedDirectory{SkipReason::CrossFilesystemMount, std::string("/mnt/other")})));

  // With the member, even an empty one, error texts stay error texts.
  auto empty = load_with("directories = []\n");
  ASSERT_TRUE(empty) << empty.error().display();
  EXPECT_TRUE((*empty)->skipped_directories().empty());
  ASSERT_NE((*empty)->error_text(5), nullptr);
  EXPECT_EQ(*(*empty)->error_text(5), "Skipped: reparse point");
}

}  // namespace
}  // namespace qv
