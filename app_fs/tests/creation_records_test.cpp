// What a creation takes over from the snapshot the user looks at: the
// rules, collapse marks and expanded archives of live nodes, in node order.
#include "app_fs/integrity_work/creation_records.hpp"

#include <gtest/gtest.h>

#include "fstree/node.hpp"
#include "qvtest/tree_fixture.hpp"

namespace qv {
namespace {

TEST(CreationRecords, RulesMarksAndArchivesOfLiveNodes) {
  Snapshot s("/r");
  const NodeId docs = test::folder(s, "docs");
  const NodeId kept = test::file(s, "docs/kept.txt", 1);
  const NodeId zip = test::folder(s, "docs/z.zip");
  // The archive is an ordinary folder node. This flag is what puts it into expanded_archives and,
  // further down, makes a root count as no folder.
  s.set_flags(zip, s.flags(zip) | flag::EXPANDED_ARCHIVE);
  const NodeId member = test::file(s, "docs/z.zip/in.txt", 1);
  // The binding supplies the expected RuleMemberLocation: entry name "in.txt", number 4, and the
  // archive's path taken from the node zip.
  s.bind_archive_member(member, ArchiveMemberBinding{"in.txt", 4, 0, zip});
  const NodeId gone = test::file(s, "gone.txt", 1);
  const NodeId hidden = test::file(s, "docs/under-excluded.txt", 1);
  // A name holding a backslash is reported in unstorable, and its Exclude rule is missing from
  // hash_rules.
  const NodeId slash = test::file(s, "back\\slash", 1);
  s.set_content_state(docs, HashingRule::Include);
  s.set_content_state(kept, HashingRule::Exclude);
  s.set_content_state(member, HashingRule::Exclude);
  s.set_content_state(gone, HashingRule::Exclude);
  // A removed node keeps its rule in the snapshot, but the rule is not carried over.
  s.set_flags(gone, s.flags(gone) | flag::REMOVED);
  s.set_content_state(hidden, HashingRule::Exclude);
  // The exclusion is inherited here, so the node's own Exclude yields no record.
  s.set_flags(hidden, s.flags(hidden) | flag::INHERITED_EXCLUDED);
  s.set_content_state(slash, HashingRule::Exclude);
  const NodeId collapsed = test::folder(s, "cache");
  // A collapse mark without a rule still needs a record, which then carries Inherit.
  s.set_flags(collapsed, s.flags(collapsed) | flag::COLLAPSE);

  const CreationRecords r = creation_records(s);
  const std::vector<HashRuleRecord> rules = {
      {{"docs"}, HashingRule::Include, false, true, std::nullopt},
      {{"docs", "kept.txt"}, HashingRule::Exclude, false, false, std::nullopt},
      {{"docs", "z.zip", "in.txt"},
       HashingRule::Exclude,
       false,
       false,
       RuleMemberLocation{{"docs", "z.zip"}, 4, "in.txt"}},
      {{"cache"}, HashingRule::Inherit, true, true, std::nullopt},
  };
  // The comparison covers order too: docs, kept.txt, in.txt and cache follow the order in which
  // the nodes were added.
  EXPECT_EQ(r.hash_rules, rules);
  EXPECT_EQ(r.expanded_archives, (std::vector<std::vector<std::string>>{{"docs", "z.zip"}}));
  EXPECT_TRUE(r.root_is_folder);
  EXPECT_EQ(r.unstorable, std::vector<std::string>{"back\\slash"});

  // An archive scanned as the root.
  Snapshot a("/a.zip");
  a.set_flags(kRootId, a.flags(kRootId) | flag::EXPANDED_ARCHIVE);
  EXPECT_FALSE(creation_records(a).root_is_folder);
}

}  // namespace
}  // namespace qv
