// The row builder on a small real snapshot, and node colour keys.

#include <gtest/gtest.h>

#include <map>

#include "app_fs/render_ctx/row_render_context.hpp"
#include "qvtest/tree_fixture.hpp"

namespace qv {
namespace {

using test::file;
using test::folder;

// A snapshot with one node for each state a row can show, registered as slot 3. The tests change
// `in` or the snapshot and then build rows again, so each test makes its own Fixture.
struct Fixture {
  Snapshot s{"/data/root"};
  NodeId a, b, err, docs, kelvin, hidden, gone, link, link_nowhere, archive, scan, deep;
  std::vector<SourceSnapshot> sources;
  RowRenderInputs in;

  Fixture() {
    a = folder(s, "a");
    b = file(s, "a/b", 100, 1000);
    err = folder(s, "a/err");
    // Gives err its own incomplete status, and through it gives the parent folder a the status for
    // incomplete descendants.
    s.set_error(err, "Permission denied");
    docs = folder(s, "Documents");
    // The Kelvin sign takes three bytes in UTF-8 but lowercases to a one-byte "k", so offsets in
    // the lowercased name differ from those in the name itself.
    kelvin = file(s, "\u212Aelvin.txt", 5);
    hidden = file(s, ".hidden", 5, 0, flag::HIDDEN_NAME);
    gone = file(s, "gone", 5);
    s.node_mut(gone).flags |= flag::REMOVED;
    link = folder(s, "link");
    // This target names a folder of the same snapshot, so the row can link to its node;
    // "/elsewhere" below resolves to none.
    s.mark_skipped(link, SkippedDirectory{SkipReason::Link, std::string("a")});
    link_nowhere = folder(s, "link2");
    s.mark_skipped(link_nowhere, SkippedDirectory{SkipReason::Link, std::string("/elsewhere")});
    archive = file(s, "arch.zip", 50, 0, flag::EXPANDED_ARCHIVE);
    deep = folder(s, "scan/deep");
    // Only the deepest folder's id comes back from the helper, so the id of "scan" is read from
    // its child.
    scan = s.node(deep).parent;
    // The slot must be the 3 that row() passes and the NodeKeys in the tests carry.
    sources = {SourceSnapshot{3, &s}};
    in.sources = sources;
    // 300 seconds after the modification time of a/b, which its row shows as "5m ago".
    in.now = 1000 + 300;
  }
  // A missing row is recorded as a failure and replaced by a default one, so the test goes on
  // without reading an empty optional.
  RowRenderContext row(NodeId id) {
    auto r = row_render_context(in, s, id, 3);
    EXPECT_TRUE(r);
    return r ? *r : RowRenderContext{};
  }
};

TEST(RowRenderContext, NodeStates) {
  Fixture f;
  RowRenderContext b = f.row(f.b);
  EXPECT_EQ(b.name, "b");
  EXPECT_TRUE(b.is_file);
  EXPECT_EQ(b.size, 100u);
  EXPECT_EQ(b.files, 1u);
  EXPECT_EQ(b.modified_text, "5m ago");
  EXPECT_EQ(b.folder_status, FolderStatus::None);
  EXPECT_TRUE(b.folder_text.empty());  // a tree row has no folder text

  RowRenderContext err = f.row(f.err);
  EXPECT_EQ(err.error_text, "Permission denied");
  EXPECT_EQ(err.folder_status, FolderStatus::FolderIncomplete);
  EXPECT_EQ(f.row(f.a).folder_status, FolderStatus::DescendantsIncomplete);
  // Only a/err is counted: a folder's count leaves out the folder itself.
  EXPECT_EQ(f.row(f.a).folders, 1u);

  EXPECT_TRUE(f.row(f.hidden).hidden);
  EXPECT_FALSE(f.row(f.b).hidden);
  EXPECT_TRUE(f.row(f.gone).removed);
  RowRenderContext zip = f.row(f.archive);
  EXPECT_TRUE(zip.is_archive);
  EXPECT_TRUE(zip.is_file);

  RowRenderContext link = f.row(f.link);
  ASSERT_TRUE(link.skip);
  EXPECT_TRUE(link.skip->link_button);
  EXPECT_EQ(link.skip->text, "Folder link");
  EXPECT_EQ(link.skip->link_target, (NodeKey{f.a, 3}));
  EXPECT_EQ(link.folder_status, FolderStatus::None);
  RowRenderContext nowhere = f.row(f.link_nowhere);
  ASSERT_TRUE(nowhere.skip);
  EXPECT_EQ(nowhere.skip->link_target, std::nullopt);
  EXPECT_NE(nowhere.skip->hover.find("/elsewhere"), std::string::npos);

  // The node count is one past the last valid id, so no row comes back.
  EXPECT_EQ(row_render_context(f.in, f.s, static_cast<NodeId>(f.s.node_count()), 3), std::nullopt);
}

TEST(RowRenderContext, RootLabelOnlyInTheTree) {
  Fixture f;
  RowRenderContext root = f.row(kRootId);
  ASSERT_TRUE(root.location_label);
  // Without drive information the label is the last component of the root path "/data/root".
  EXPECT_EQ(root.location_label->text, "root");
  EXPECT_EQ(root.free_space, std::nullopt);

  DriveInfo drive;
  drive.path = "/data/root";
  drive.label = " Data ";
  drive.available_space = 4096;
  // The drive's label now takes the place of the folder name, with its outer spaces trimmed, and
  // the free space appears.
  f.s.set_disk_info(drive);
  root = f.row(kRootId);
  ASSERT_TRUE(root.location_label);
  EXPECT_EQ(root.location_label->text, "Data");
  EXPECT_EQ(root.free_space, 4096u);

  struct Mode {
    ViewMode view;
    ColumnMode columns;
  };
  // Each case departs from the tree with size columns in one respect, and either one is enough to
  // drop the label and the free space, although the drive is still set.
  for (Mode m : {Mode{ViewMode::List, ColumnMode::Size}, Mode{ViewMode::DuplicateFinder, ColumnMode::Size},
                 Mode{ViewMode::Tree, ColumnMode::Search}}) {
    f.in.view_mode = m.view;
    f.in.column_mode = m.columns;
    EXPECT_FALSE(f.row(kRootId).location_label) << int(m.view) << int(m.columns);
    EXPECT_FALSE(f.row(kRootId).free_space);
  }
}

TEST(RowRenderContext, GroupFilterWithoutGroupingGivesZeros) {
  Fixture f;
  // The filter can't be answered without an index, and the row then shows zeros rather than its
  // unfiltered totals.
  f.in.group_filter = GroupFilter::category("role.cache");  // no classification index
  RowRenderContext a = f.row(f.a);
  EXPECT_EQ(a.size, 0u);
  EXPECT_EQ(a.files, 0u);
  EXPECT_EQ(a.folders, 0u);
  f.in.groupings.clear();
  f.in.group_filter = GroupFilter::extension("zip");
  // Of the files below the root only arch.zip has the extension.
  EXPECT_EQ(f.row(kRootId).files, 1u);  // the archive, through the extension projection
}

TEST(RowRenderContext, Highlights) {
  Fixture f;
  f.in.view_mode = ViewMode::List;
  // With a slash the query is matched against the whole path, and the match is split at the last
  // separator: "a" falls in the folder text and "b" in the name, each range counted from the start
  // of its own text.
  f.in.search_query = "a/b";
  RowRenderContext b = f.row(f.b);
  EXPECT_EQ(b.folder_text, "a");
  EXPECT_EQ(b.folder_highlights, (ByteRanges{{0, 1}}));
  EXPECT_EQ(b.name_highlights, (ByteRanges{{0, 1}}));

  f.in.absolute_paths = true;
  b = f.row(f.b);
  EXPECT_EQ(b.folder_text, "/data/root/a");
  // "/data/root/a" is 12 bytes long and the match starts at its last one. The earlier letters "a"
  // in the path stay plain because no "/b" follows them.
  EXPECT_EQ(b.folder_highlights, (ByteRanges{{11, 12}}));
  EXPECT_EQ(b.name_highlights, (ByteRanges{{0, 1}}));

  // Without a slash only the name is matched, the folder text too with
  // matching in paths.
  f.in.absolute_paths = false;
  f.in.search_query = "a";
  EXPECT_TRUE(f.row(f.b).folder_highlights.empty());
  f.in.search_in_paths = true;
  EXPECT_EQ(f.row(f.b).folder_highlights, (ByteRanges{{0, 1}}));

  // Type-ahead, only without a search.
  f.in.search_query.reset();
  f.in.type_ahead = "DOC";
  EXPECT_EQ(f.row(f.docs).name_highlights, (ByteRanges{{0, 3}}));
  f.in.type_ahead = "ke";  // U+212A lowercases to the one byte "k"
  // The two typed letters cover four bytes of the name: three for the Kelvin sign and one for "e".
  EXPECT_EQ(f.row(f.kelvin).name_highlights, (ByteRanges{{0, 4}}));
  f.in.type_ahead = "kx";
  EXPECT_TRUE(f.row(f.kelvin).name_highlights.empty());
  // The search matches nothing here, yet its presence alone turns the type-ahead highlight off.
  f.in.search_query = "zzz";
  f.in.type_ahead = "DOC";
  EXPECT_TRUE(f.row(f.docs).name_highlights.empty());
}

// A row builds the fields of the columns it is drawn in and what the Name
// column shows, nothing else.
TEST(RowRenderContext, OnlyShownColumnsAreBuilt) {
  Fixture f;
  f.s.set_folder_scan_time(f.a, 1500);
  f.s.set_compressed_size(f.b, 40);
  f.in.view_mode = ViewMode::List;
  // One flag per optional field, true when the row holds the fixture's value for it. Comparing
  // whole records also catches a field that was built without being asked for.
  struct Built {
    bool size = false, files = false, folders = false, modified = false, folder_text = false, scan_time = false,
         compressed = false;
    bool operator==(const Built&) const = default;
  };
  // Builds the rows with Name plus the given columns. File fields are read from b, while the
  // folder count and scan time come from a.
  auto built = [&](ColumnMask columns) {
    f.in.columns = column_bit(TreeColumnKind::Name) | columns;
    const RowRenderContext b = f.row(f.b), a = f.row(f.a), err = f.row(f.err);
    // The Name column's fields, whatever else is shown.
    EXPECT_EQ(b.name, "b");
    EXPECT_EQ(err.error_text, "Permission denied");
    EXPECT_EQ(a.folder_status, FolderStatus::DescendantsIncomplete);
    return Built{b.size == 100, b.files == 1, a.folders == 1, b.modified_text == "5m ago", b.folder_text == "a",
                 a.scan_time_ms == 1500u, b.compressed_size == 40u};
  };
  using K = TreeColumnKind;
  struct Case {
    ColumnMask columns;
    Built expected;
  };
  // Some columns are computed from several fields: Percent needs size and files, Duplicates needs
  // files and folders, and CompressionRatio needs both sizes.
  const Case cases[] = {
      {0, {}},
      {column_bit(K::Size), {.size = true}},
      {column_bit(K::Percent), {.size = true, .files = true}},
      {column_bit(K::Files), {.files = true}},
      {column_bit(K::Folders), {.folders = true}},
      {column_bit(K::Duplicates), {.files = true, .folders = true}},
      {column_bit(K::Modified), {.modified = true}},
      {column_bit(K::Folder), {.folder_text = true}},
      {column_bit(K::ScanTime), {.scan_time = true}},
      {column_bit(K::CompressedSize), {.compressed = true}},
      {column_bit(K::CompressionRatio), {.size = true, .compressed = true}},
      {kAllColumns, {true, true, true, true, true, true, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(built(c.columns), c.expected) << "columns " << c.columns;

  // A search over paths still highlights the name by its place in the
  // path when the Folder column is hidden.
  f.in.columns = column_bit(K::Name);
  f.in.search_query = "a/b";
  const RowRenderContext b = f.row(f.b);
  EXPECT_EQ(b.name_highlights, (ByteRanges{{0, 1}}));
  EXPECT_TRUE(b.folder_text.empty());
  EXPECT_TRUE(b.folder_highlights.empty());
}

TEST(RowRenderContext, TypeAheadRange) {
  using R = std::optional<std::pair<size_t, size_t>>;
  EXPECT_EQ(type_ahead_range("Documents", "DOC"), (R{{0, 3}}));
  // The typed text goes on past the end of the name, so it is no prefix of it.
  EXPECT_EQ(type_ahead_range("Documents", "documents and more"), std::nullopt);
  EXPECT_EQ(type_ahead_range("\u212A", "k"), (R{{0, 3}}));
  // The match ignores case beyond ASCII too, and covers only the leading letter, which is two
  // bytes long; the same letter at the end is not marked.
  EXPECT_EQ(type_ahead_range("\u00C9t\u00E9", "\u00E9"), (R{{0, 2}}));
  EXPECT_EQ(type_ahead_range("abc", ""), std::nullopt);
}

TEST(RowRenderContext, ScanningFolderAndItsAncestors) {
  Fixture f;
  f.in.scan_target = NodeKey{f.deep, 3};
  EXPECT_EQ(f.row(f.deep).folder_status, FolderStatus::FolderScanning);
  EXPECT_EQ(f.row(f.scan).folder_status, FolderStatus::DescendantsScanning);
  EXPECT_EQ(f.row(kRootId).folder_status, FolderStatus::DescendantsScanning);
  EXPECT_EQ(f.row(f.docs).folder_status, FolderStatus::None);
  // The node id is unchanged and only the slot differs, so the whole key has to be compared.
  f.in.scan_target = NodeKey{f.deep, 4};  // another snapshot's scan
  EXPECT_EQ(f.row(f.deep).folder_status, FolderStatus::None);
  // The flags of a folder scan say the same.
  f.in.scan_target.reset();
  f.s.node_mut(f.docs).flags |= flag::LISTING;
  EXPECT_EQ(f.row(f.docs).folder_status, FolderStatus::FolderScanning);
  // LISTING is cleared in the same step, so that the pending flag alone decides the status.
  f.s.node_mut(f.docs).flags = (f.s.node(f.docs).flags & ~flag::LISTING) | flag::PENDING_BELOW;
  EXPECT_EQ(f.row(f.docs).folder_status, FolderStatus::DescendantsPending);
}

TEST(RowRenderContext, ColourKeysPerSlot) {
  Fixture f;
  f.in.color_mode = ColorMode::Extension;
  // The key is the hash of the extension without its dot.
  EXPECT_EQ(f.row(f.archive).color_key, fnv1a32("zip"));
  EXPECT_EQ(f.row(f.kelvin).color_key, fnv1a32("txt"));
  // Both rows belong to slot 3 and share one cache.
  EXPECT_EQ(f.in.color_caches.size(), 1u);
  // A slot that is not among the frame's snapshots gets none.
  auto other = row_render_context(f.in, f.s, f.archive, 9);
  // The row itself is still built; only its colour key is absent.
  ASSERT_TRUE(other);
  EXPECT_EQ(other->color_key, std::nullopt);
}

}  // namespace
}  // namespace qv
