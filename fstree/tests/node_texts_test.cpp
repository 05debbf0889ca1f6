/*
 * Checks the texts derived from snapshot nodes: crumbs, location labels, classification details
 * and the plain-text dump of a subtree. The fixture helpers build small trees and hand back the
 * node ids the text functions are asked about. Classification texts also draw on an index attached
 * to the snapshot and an evidence provider set globally.
 */
#include <gtest/gtest.h>

#include "fake_classification_index.hpp"
#include "fstree/classification_evidence.hpp"
#include "fstree/node_texts.hpp"
#include "fstree/snapshot.hpp"
#include "tree_fixture.hpp"

namespace qv {
namespace {
using test::file;
using test::folder;

TEST(NodeTexts, CrumbsRunFromTheRoot) {
  Snapshot s("/data/photos/");
  NodeId leaf = file(s, "2024/summer/beach.jpg", 1);
  // The context path matches despite its doubled inner slash and missing final slash; the
  // "/data/Photos" check below shows that case still counts.
  NodeCrumbs crumbs = node_crumbs(3, "/data//photos", leaf, s);
  std::vector<std::string> names;
  for (const NamedNodeKey& k : crumbs.crumbs) {
    EXPECT_EQ(k.source, 3);
    names.push_back(k.name);
  }
  // The root crumb keeps the spelling the snapshot was opened with, final slash included.
  EXPECT_EQ(names, (std::vector<std::string>{"/data/photos/", "2024", "summer", "beach.jpg"}));
  EXPECT_EQ(crumbs.crumbs.back().node, leaf);
  EXPECT_EQ(crumbs.location.text, "photos");
  EXPECT_EQ(crumbs.location.icon, LocationLabel::kPathIcon);
  EXPECT_TRUE(crumbs.is_context_path);

  NodeCrumbs root = node_crumbs(0, std::nullopt, kRootId, s);
  ASSERT_EQ(root.crumbs.size(), 1u);
  EXPECT_EQ(root.crumbs[0].node, kRootId);
  EXPECT_FALSE(root.is_context_path);
  EXPECT_FALSE(node_crumbs(0, "/data/Photos", kRootId, s).is_context_path);

  EXPECT_TRUE(named_node_keys({}, 0, s).empty());
  NodeId summer = s.node(leaf).parent;
  // Leaf before parent: the keys come back in the order of the ids, not in tree order.
  std::vector<NodeId> ids{leaf, summer};
  EXPECT_EQ(named_node_keys(ids, 2, s), (std::vector<NamedNodeKey>{{leaf, 2, "beach.jpg"}, {summer, 2, "summer"}}));
}

TEST(NodeTexts, LocationLabels) {
  auto drive = [](std::string path, std::string label, bool removable) {
    DriveInfo d;
    d.path = std::move(path);
    d.label = std::move(label);
    d.is_removable = removable;
    return d;
  };
  DriveInfo usb = drive("/media/usb/", "  Backup  ", true);
  DriveInfo disk = drive("/mnt/data//", " ", false);
  DriveInfo root = drive("/", "", false);
  // A drive counts only when the path is the drive's own, final slashes aside, so "/media/usb/sub"
  // gets its last component and the path icon. Labels are trimmed first, so the blank label of
  // disk yields "/mnt/data".
  struct Case {
    std::string path;
    std::optional<DriveInfo> drive;
    std::string text;
    char32_t icon;
  } cases[] = {
      {"/media/usb", usb, "Backup", LocationLabel::kRemovableDriveIcon},
      {"/mnt/data", disk, "/mnt/data", LocationLabel::kDriveIcon},
      {"/", root, "/", LocationLabel::kDriveIcon},
      {"/media/usb/sub", usb, "sub", LocationLabel::kPathIcon},
      {"/home/me/", std::nullopt, "me", LocationLabel::kPathIcon},
      {"/", std::nullopt, "/", LocationLabel::kPathIcon},
      {"a/..", std::nullopt, "a/..", LocationLabel::kPathIcon},
      {"/h\xF6me", std::nullopt, "h\xEF\xBF\xBDme", LocationLabel::kPathIcon},
  };
  for (const auto& c : cases) {
    LocationLabel label = location_label(c.path, c.drive);
    EXPECT_EQ(label.text, c.text) << c.path;
    EXPECT_EQ(label.icon, c.icon) << c.path;
    EXPECT_TRUE(label.accent);
  }
}

ClassificationEvidenceLines fake_evidence(const Snapshot& s, NodeId id) {
  return {"Matched by " + std::string(s.node_name_bytes(id)), "Second line"};
}

TEST(NodeTexts, ClassificationTexts) {
  Snapshot s("/r");
  NodeId f = file(s, "target/out.o", 1);
  NodeClassificationTexts bare = node_classification_texts(f, s);
  EXPECT_EQ(bare.name, "out.o");
  EXPECT_EQ(bare.first_evidence, "");
  EXPECT_EQ(bare.matched_rules, "");

  set_classification_evidence_provider(fake_evidence);
  auto index = test::attach_index(s, {"build"});
  index->rules[f] = {"rust.target-file", "rust.target-dir"};
  NodeClassificationTexts texts = node_classification_texts(f, s);
  EXPECT_EQ(texts.first_evidence, "Matched by out.o");
  EXPECT_EQ(texts.second_evidence, "Second line");
  EXPECT_EQ(texts.matched_rules, "rust.target-file\nrust.target-dir");
  // The rules for f stay in the fake index, so the empty result comes from the pending mark alone.
  index->pending = true;
  EXPECT_EQ(node_classification_texts(f, s).matched_rules, "");
  // The provider is not tied to this snapshot; left set, it would still serve later tests in the
  // process.
  set_classification_evidence_provider(nullptr);
}

TEST(NodeTexts, SubtreeText) {
  Snapshot s("/r");
  NodeId top = folder(s, "top dir");
  file(s, "top dir/my file.txt", 1234, 1700000000);
  file(s, "top dir/tab\tname", 0, -5);
  file(s, "top dir/empty", 0, 0);
  NodeId flagged = file(s, "top dir/all", 7, 0, flag::HIDDEN_NAME | flag::SYMLINK | flag::SPARSE | flag::COMPRESSED);
  s.set_hardlink(flagged, 2);
  folder(s, "top dir/sub/deeper");
  file(s, "z", 1);
  // Children stand in creation order, two spaces per level, and the root has no line. Zero sizes
  // and times are left out, a negative time is written; a space in a name brings quotes, a tab
  // does not.
  const std::string expected =
      "\"top dir/\"  @1700000000\n"
      "  \"my file.txt\"  1234  @1700000000\n"
      "  tab\tname  @-5\n"
      "  empty\n"
      "  all  7  hidden  link  sparse  compressed  hardlink\n"
      "  sub/\n"
      "    deeper/\n"
      "z  1\n";
  EXPECT_EQ(s.subtree_text(kRootId), expected);
  EXPECT_EQ(s.subtree_text(s.node(flagged).parent), s.subtree_text(top));
  std::string line;
  // The second argument is the indent level: 2 gives four spaces. This writes the node's own line,
  // whereas subtree_text covers what lies below a node.
  s.write_subtree_text(flagged, 2, line);
  EXPECT_EQ(line, "    all  7  hidden  link  sparse  compressed  hardlink\n");
  EXPECT_EQ(s.subtree_text(flagged), "");
}

}  // namespace
}  // namespace qv
