// Content evidence kept in the snapshot: observations, stale marking,
// folder coverage and the checks content work asks of the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "fstree/content_item_check.hpp"
#include "fstree/content_rescan_candidate.hpp"
#include "fstree/content_runtime_hooks.hpp"
#include "fstree/snapshot.hpp"
#include "fstree/transferable_subtree.hpp"
#include "tree_fixture.hpp"

namespace qv {
namespace {
using test::file;
using test::folder;

// The high half of each byte comes first, so 0x4f becomes "4f", the order in which b3sum prints.
std::string hex(const ContentDigest& d) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The volume is fixed, so two sources are different files exactly when their inodes differ. Size
// and times go only into the stamp.
NativeSource source(uint64_t inode, uint64_t size, int64_t mtime = 100, int64_t ctime = 200) {
  NativeSource s;
  s.volume = 7;
  s.file_id = NativeSource::file_id_of_inode(inode);
  s.stamp = {size, ContentTime{mtime, 5}, ContentTime{ctime, 6}};
  return s;
}

// Stamp and identity both come from the same source, so fresh evidence matches that source until a
// test alters one side.
ContentObservation evidence(uint8_t digest_byte, const NativeSource& from, bool stale = false) {
  ContentObservation o;
  o.stamp = from.stamp;
  o.observed_at = ContentTime{1000, 0};
  o.digest.fill(digest_byte);
  o.source_identity = content_source_identity(from);
  o.stale = stale;
  return o;
}

// The digest byte doubles as the inode. Two calls with equal arguments give equal observations,
// which lets a test compare stored evidence with a newly built value.
ContentObservation evidence(uint8_t digest_byte, uint64_t size = 1, bool stale = false) {
  return evidence(digest_byte, source(digest_byte, size), stale);
}

// A runtime that reports a fixed set of tracked nodes and records invalidations.
struct FakeRuntime : ContentRuntimeHooks {
  IdSet in_flight, bound;
  std::vector<std::pair<std::vector<NodeId>, uint64_t>> invalidations;

  std::vector<NodeId> in_flight_read_nodes() const override { return {in_flight.begin(), in_flight.end()}; }
  // A node that is both in flight and bound is listed once, through the first set.
  std::vector<NodeId> tracked_nodes() const override {
    std::vector<NodeId> out(in_flight.begin(), in_flight.end());
    for (NodeId n : bound)
      if (!in_flight.contains(n)) out.push_back(n);
    return out;
  }
  bool is_tracked(NodeId n) const override { return in_flight.contains(n) || bound.contains(n); }
  bool is_idle() const override { return in_flight.empty() && bound.empty(); }
  // One value serves every node, so raising it invalidates all reads at once.
  uint64_t invalidation = 0;
  uint64_t read_invalidation(NodeId) const override { return invalidation; }
  // The node id is used as the inode and the size is 1, so a test can rebuild the same source with
  // source(n, 1).
  std::optional<NativeSource> source_binding(NodeId n) const override {
    if (!bound.contains(n)) return std::nullopt;
    return source(n, 1);
  }
  // The nodes are sorted before they are kept, so that tests can compare them without depending on
  // the order in which the snapshot collects them.
  void invalidate(std::span<const NodeId> nodes, uint64_t generation) override {
    std::vector<NodeId> sorted(nodes.begin(), nodes.end());
    std::sort(sorted.begin(), sorted.end());
    invalidations.emplace_back(sorted, generation);
  }
};

// The cast is to a reference, so hooks of another type would throw std::bad_cast and fail the test
// instead of yielding a null pointer. Tests change the returned object in place to alter what the
// snapshot sees.
FakeRuntime& attach(const Snapshot& s) {
  auto& hooks = s.content_runtime_or_create([] { return std::make_shared<FakeRuntime>(); });
  return dynamic_cast<FakeRuntime&>(hooks);
}

// This is also false for a node with no evidence at all, so a false result does not show that
// evidence exists.
bool is_stale(const Snapshot& s, NodeId n) { return s.content_observation(n) && s.content_observation(n)->stale; }

TEST(ContentIdentity, DigestOfTheStoredInputLayout) {
  NativeSource s;
  s.volume = 0x0102030405060708;
  // The bytes run from 1 to 16, all different, so a change in their order would change the digest.
  for (uint8_t i = 0; i < 16; ++i) s.file_id[i] = static_cast<uint8_t>(i + 1);
  s.stamp = {99, ContentTime{1, 2}, ContentTime{3, 4}};
  // Digests of the 66- and 78-byte inputs, taken with b3sum.
  EXPECT_EQ(hex(content_source_identity(s)), "4fbe98b576015ca299a49184d4978e60580c1301ec09177ec8614661e3246848");
  // The creation time adds twelve bytes to the hashed input, 66 to 78. Evidence holding a digest
  // made from another layout would no longer match its file, so these expected strings must stay
  // fixed.
  s.created = ContentTime{-2, 500'000'000};
  EXPECT_EQ(hex(content_source_identity(s)), "69c888bbb6870434dd8c85c8a574ff72584cbad31104c1223ced79e65627ff6c");
  s.stamp = {5, std::nullopt, std::nullopt};
  EXPECT_EQ(hex(content_source_identity(s)), "69c888bbb6870434dd8c85c8a574ff72584cbad31104c1223ced79e65627ff6c")
      << "the stamp is not part of the identity";
}

TEST(ContentObservation, MatchesSource) {
  const NativeSource file = source(1, 10);
  NativeSource link = file;  // the same file reached by another path
  NativeSource rewritten = file;
  // Only the stamp changes here; inode and volume stay, so the identity digest still agrees and
  // the modification time alone must cause the mismatch.
  rewritten.stamp.mtime = ContentTime{101, 0};
  // The reverse case: the stamp equals that of the first file, so only the identity can tell the
  // two apart.
  NativeSource other_file = source(2, 10);
  ContentObservation no_mtime = evidence(1, file);
  no_mtime.stamp.mtime.reset();
  ContentObservation no_identity = evidence(1, file);
  no_identity.source_identity.reset();
  NativeSource ctime_moved = file;
  ctime_moved.stamp.change_time = ContentTime{300, 0};

  // With no recorded source, the identity digest in the observation is compared with the current
  // file. A recorded source that names another file prevents the match even though the digest
  // agrees. Each failing row departs from a matching one in a single respect.
  struct Case {
    const char* what;
    ContentObservation observation;
    std::optional<NativeSource> recorded;
    NativeSource current;
    bool matches;
  } cases[] = {
      {"identity digest, unchanged", evidence(1, file), std::nullopt, file, true},
      {"identity digest, hard link", evidence(1, file), std::nullopt, link, true},
      {"recorded source, unchanged", evidence(1, file), file, file, true},
      {"rewritten in place", evidence(1, file), std::nullopt, rewritten, false},
      {"another file, same stamp", evidence(1, file), std::nullopt, other_file, false},
      {"recorded source differs", evidence(1, file), other_file, file, false},
      {"stale", evidence(1, file, true), std::nullopt, file, false},
      {"no modification time", no_mtime, std::nullopt, file, false},
      {"no identity and no recorded source", no_identity, std::nullopt, file, false},
      {"change time moved", evidence(1, file), std::nullopt, ctime_moved, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.observation.matches_source(c.recorded, c.current), c.matches) << c.what;
}

TEST(ContentState, StoringAdjustsCoverageAlongOnePathAndCountsEveryStore) {
  Snapshot s("/r");
  NodeId a = folder(s, "a");
  NodeId b = folder(s, "a/b");
  NodeId f = file(s, "a/b/f", 1);
  file(s, "a/g", 1);
  NodeId other = folder(s, "other");
  // Totals are read once before any evidence is stored, so the checks below cover how later stores
  // change them. The two included files are f and g.
  ASSERT_EQ(s.folder_coverage(kRootId)->included, 2u);
  EXPECT_FALSE(s.has_content_state());

  // Saving first makes the store below the only thing that can set the unsaved state.
  s.mark_saved();
  s.set_content_observation(f, evidence(1));
  EXPECT_TRUE(s.has_unsaved_changes());
  for (NodeId n : {b, a, kRootId}) EXPECT_EQ(s.folder_coverage(n)->full, 1u) << n;
  EXPECT_EQ(s.folder_coverage(other)->full, 0u);
  EXPECT_EQ(s.content_revision(), 1u);
  // Replacing current evidence with an equal value must not add a second file: full stays at 1
  // while the revision goes from 1 to 2.
  s.set_content_observation(f, evidence(1));
  EXPECT_EQ(s.folder_coverage(kRootId)->full, 1u);
  EXPECT_EQ(s.content_revision(), 2u) << "an equal store counts too";

  // Stale evidence replaces current evidence, so the file leaves the full count, which falls from
  // 1 to 0 up to the root.
  s.set_content_observation(f, evidence(2, 1, true));
  EXPECT_EQ(s.folder_coverage(kRootId)->full, 0u) << "stale evidence never counts";
  EXPECT_TRUE(s.has_content_state()) << "stale evidence is still content state";
  EXPECT_TRUE(s.content_observation(f)->stale);

  auto empty = s.folder_coverage(other);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->included, 0u);
  EXPECT_EQ(empty->full, 0u);
  EXPECT_FALSE(s.folder_coverage(f)) << "a file has no entry";
  // Removing b takes f with it, so the included count falls from 2 to 1 in a and in the root; g is
  // what remains.
  s.remove_node(b);
  EXPECT_FALSE(s.folder_coverage(b)) << "a removed folder loses its entry";
  EXPECT_EQ(s.folder_coverage(a)->included, 1u);
  EXPECT_EQ(s.folder_coverage(kRootId)->included, 1u);
}

TEST(ContentState, InclusionFollowsRulesAndExcludeHashFlags) {
  Snapshot s("/r");
  NodeId skip = folder(s, "skip");
  NodeId kept = file(s, "skip/kept", 1);
  file(s, "skip/dropped", 1);
  file(s, "link", 1, 0, flag::SYMLINK);
  s.set_flags(skip, s.flags(skip) | flag::EXCLUDE_HASH);
  // The totals are reset after the flag is changed directly, before they are read again. The
  // random test below keeps to the same order.
  s.reset_content_coverage();
  // kept counts through its own rule while dropped still follows the folder's flag, which gives 1
  // and not 2.
  s.set_content_state(kept, HashingRule::Include);
  EXPECT_EQ(s.folder_coverage(skip)->included, 1u) << "an own Include beats an ancestor's exclude-hash flag";
  EXPECT_EQ(s.folder_coverage(kRootId)->included, 1u) << "links never count";
  s.set_content_state(kept, HashingRule::Inherit);
  EXPECT_EQ(s.folder_coverage(skip)->included, 0u);
  // Both files in skip now count although the folder still has its flag. The link stays out
  // regardless of the rule.
  s.set_content_state(kRootId, HashingRule::Include);
  EXPECT_EQ(s.folder_coverage(skip)->included, 2u) << "an explicit rule above overrides the flags below it";
}

TEST(ContentState, StaleMarkingReachesHardlinksAndArchiveMembers) {
  Snapshot s("/r");
  NodeId plain = file(s, "plain", 1);
  NodeId x = s.add_file_node(test::name(s, "x"), kRootId, 4, 0, 0, true, 2, std::nullopt);
  NodeId y = s.add_file_node(test::name(s, "y"), kRootId, 4, 0, 0, true, 2, std::nullopt);
  // Both files resolve to the same number, 77, which makes them partners. The assertion below
  // stops the test if the link was not formed, as the partner check would then prove nothing.
  s.resolve_hardlink(x, 77);
  s.resolve_hardlink(y, 77);
  ASSERT_TRUE(s.flags(x) & flag::HARDLINK);
  NodeId archive = s.add_folder_node(test::name(s, "a.zip"), kRootId, flag::EXPANDED_ARCHIVE);
  NodeId member = s.add_file_node(test::name(s, "m"), archive, 1, 0, 0, false, 1, std::nullopt);
  s.bind_archive_member(member, {"m", 0, 0, archive});

  // Nothing to invalidate: no flag, no counter moves.
  uint64_t revision = s.content_revision();
  s.refresh_content_state(plain, false);
  s.refresh_content_state(archive, false);
  EXPECT_EQ(s.content_revision(), revision);
  EXPECT_EQ(s.content_generation(), 0u);

  s.set_content_observation(y, evidence(3, 4));
  s.set_content_observation(member, evidence(4));
  s.set_content_observation(archive, evidence(5));
  // The three stores above have each raised the revision, so it is read again before the refresh
  // is measured.
  revision = s.content_revision();
  // The refresh names x, which has no evidence, and must still reach y. The whole refresh counts
  // as one revision, however many nodes it touches.
  s.refresh_content_state(x, false);
  EXPECT_TRUE(is_stale(s, y)) << "a hardlink partner's evidence goes stale with it";
  EXPECT_FALSE(s.content_observation(x)) << "a node without evidence gets none";
  EXPECT_EQ(s.content_generation(), 1u);
  EXPECT_EQ(s.content_revision(), revision + 1);

  s.refresh_content_state(archive, false);
  EXPECT_TRUE(is_stale(s, archive));
  EXPECT_TRUE(is_stale(s, member)) << "members go with their archive, also without the subtree flag";
  EXPECT_FALSE(is_stale(s, plain));
}

TEST(ContentState, RuntimeIsToldAndTrackedNodesCount) {
  Snapshot s("/r");
  NodeId d = folder(s, "d");
  NodeId inflight = file(s, "d/inflight", 1);
  NodeId bound = file(s, "d/bound", 1);
  NodeId observed = file(s, "d/observed", 1);
  NodeId outside = file(s, "outside", 1);
  file(s, "d/bare", 1);
  EXPECT_TRUE(s.in_flight_read_nodes().empty());
  FakeRuntime& runtime = attach(s);
  EXPECT_FALSE(s.has_content_state()) << "an idle runtime is no content state";
  // A single read in flight is enough to count as content state, even though no evidence has been
  // stored yet.
  runtime.in_flight.insert(inflight);
  EXPECT_TRUE(s.has_content_state());
  EXPECT_EQ(s.in_flight_read_nodes(), std::vector<NodeId>{inflight});
  runtime.bound.insert(bound);
  s.set_content_observation(observed, evidence(1));
  s.set_content_observation(outside, evidence(2));

  // Each of the three expected nodes is reached for a different reason: a read in flight, a source
  // binding, and stored evidence. bare has none of these and outside is not below d, so neither is
  // passed to the runtime.
  s.refresh_content_state(d, true);
  ASSERT_EQ(runtime.invalidations.size(), 1u);
  std::vector<NodeId> expected{inflight, bound, observed};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(runtime.invalidations[0].first, expected);
  EXPECT_EQ(runtime.invalidations[0].second, 1u) << "the generation the snapshot moves to";
  EXPECT_EQ(s.content_generation(), 1u);
  EXPECT_FALSE(is_stale(s, outside));

  // The source binding decides whether a rescan's fresh source matches.
  NativeSource fresh = source(bound, 1);
  // No evidence was stored for this node, so the match rests on the runtime's binding,
  // source(bound, 1). Changing the fresh size from 1 to 2 breaks it.
  EXPECT_TRUE(s.content_evidence_matches(bound, &fresh));
  fresh.stamp.logical_size = 2;
  EXPECT_FALSE(s.content_evidence_matches(bound, &fresh));
}

TEST(ContentState, EvidenceMatchesAFreshSourceByIdentityAndStamp) {
  Snapshot s("/r");
  NodeId f = file(s, "f", 10);
  NodeId g = file(s, "g", 10);
  NodeId archive = s.add_folder_node(test::name(s, "a.zip"), kRootId, flag::EXPANDED_ARCHIVE);
  NativeSource disk = source(1, 10);
  s.set_content_observation(f, evidence(1, disk));
  // The archive gets the same evidence as f, so its row in the table fails because it is an
  // expanded archive and not because of the stamp or identity.
  s.set_content_observation(archive, evidence(1, disk));
  s.set_content_observation(g, evidence(1, disk, true));
  NativeSource touched = disk;
  touched.stamp.change_time = ContentTime{999, 0};
  NativeSource no_mtime = disk;
  no_mtime.stamp.mtime.reset();
  struct Case {
    const char* what;
    NodeId node;
    const NativeSource* fresh;
    bool matches;
  } cases[] = {
      {"same file and version", f, &disk, true},      {"no fresh source", f, nullptr, false},
      {"change time moved", f, &touched, false},      {"fresh source without mtime", f, &no_mtime, false},
      {"stale evidence", g, &disk, false},            {"expanded archive", archive, &disk, false},
  };
  for (const Case& c : cases) EXPECT_EQ(s.content_evidence_matches(c.node, c.fresh), c.matches) << c.what;
}

TEST(ContentState, ItemStillCurrent) {
  Snapshot s("/r");
  NodeId d = folder(s, "d");
  NodeId f = file(s, "d/f", 10);
  NodeId sibling = file(s, "d/g", 1);
  NodeId archive = s.add_folder_node(test::name(s, "a.zip"), kRootId, flag::EXPANDED_ARCHIVE);
  NodeId member = s.add_file_node(test::name(s, "m"), archive, 3, 0, flag::SINGLE_FILE_MEMBER, false, 1, std::nullopt);
  s.bind_archive_member(member, {"m", 4, 0, archive});
  // The record copies the epoch and counters as they are at the moment of the call. A record made
  // before a later edit therefore keeps the old values, which the last part of this test relies
  // on.
  auto record = [&](NodeId n) {
    ContentItemRecord r;
    r.epoch = s.epoch();
    r.revision = s.mutation_count();
    r.policy_revision = s.content_policy_revision();
    r.node = n;
    if (const ArchiveMemberBinding* b = s.archive_member_binding(n)) {
      r.member_container = b->container;
      r.member_index = b->entry_index;
    }
    // For an archive member the path is that of its container, since that is the file opened for
    // reading; the member itself is told apart by its entry index.
    r.current_path = s.full_path(r.member_container.value_or(n));
    r.read_path = "/mnt" + r.current_path;
    r.node_size = s.node(n).size;
    r.inside_archive = s.flags(n) & flag::SINGLE_FILE_MEMBER;
    return r;
  };
  const ContentItemRecord plain = record(f), bound = record(member);
  // The facts are, in order, the size read, whether it came back as a member, the member index and
  // the path read.
  const ContentReadFacts read{10, false, 0, plain.read_path};
  EXPECT_TRUE(content_item_still_current(plain, s, read));
  // The member's node has size 3 and the read reports 99, yet it is accepted because index 4 and
  // the path agree.
  EXPECT_TRUE(content_item_still_current(bound, s, {99, true, 4, bound.read_path})) << "member sizes need not match";

  struct Case {
    const char* what;
    ContentItemRecord item;
    ContentReadFacts read;
  };
  // A pass reading from the snapshot's own root names the full path by the
  // path read.
  ContentItemRecord by_read_path = plain, renamed_by_read_path = plain;
  // The recorded full path is emptied so that the check can only succeed by using the read path in
  // its place.
  by_read_path.current_path.clear();
  by_read_path.current_path_is_read_path = true;
  by_read_path.read_path = plain.current_path;
  EXPECT_TRUE(content_item_still_current(by_read_path, s, {10, false, 0, by_read_path.read_path}));
  renamed_by_read_path.current_path.clear();
  renamed_by_read_path.current_path_is_read_path = true;
  renamed_by_read_path.read_path = "/r/d/old";

  ContentItemRecord other_epoch = plain, renamed = plain, other_rules = plain;
  other_epoch.epoch += 1;
  renamed.current_path = "/r/d/old";
  other_rules.policy_revision += 1;
  // Each row changes one thing in a pair accepted above. In the renamed row named by its read
  // path, the facts repeat the recorded "/r/d/old", so the disagreement is only with the node's
  // present path in the tree.
  Case failing[] = {
      {"another epoch", other_epoch, read},
      {"path changed", renamed, read},
      {"path changed, named by the path read", renamed_by_read_path, {10, false, 0, "/r/d/old"}},
      {"rules changed", other_rules, read},
      {"size differs", plain, {11, false, 0, plain.read_path}},
      {"plain file came back as a member", plain, {10, true, 0, plain.read_path}},
      {"member came back with another index", bound, {3, true, 5, bound.read_path}},
      {"another path read", plain, {10, false, 0, "/elsewhere"}},
  };
  for (const Case& c : failing) EXPECT_FALSE(content_item_still_current(c.item, s, c.read)) << c.what;

  // What happens after the hand-out: the runtime invalidates the read, a
  // file removed from the node's folder, the whole folder removed.
  FakeRuntime& runtime = attach(s);
  // The earlier records were made without setting an invalidation value, so 7 no longer agrees
  // with plain. Setting the record to 7 makes it current again.
  runtime.invalidation = 7;
  EXPECT_FALSE(content_item_still_current(plain, s, read)) << "invalidated during the read";
  ContentItemRecord invalidated = plain;
  invalidated.invalidation = 7;
  EXPECT_TRUE(content_item_still_current(invalidated, s, read)) << "the value seen at hand-out";
  // A batch passes the runtime's value in itself: the check compares that value.
  EXPECT_TRUE(content_item_still_current(invalidated, s, read, 7));
  // The runtime still reports 7, which equals the record, so failing here shows that the passed
  // value 0 is used in place of the runtime's.
  EXPECT_FALSE(content_item_still_current(invalidated, s, read, 0)) << "invalidated as the caller saw it";
  EXPECT_FALSE(content_item_still_current(other_epoch, s, read, 0)) << "the other checks still apply";
  // f itself is untouched, but its folder has lost a file since the record was made, and that is
  // enough to reject the read.
  s.remove_node(sibling);
  EXPECT_FALSE(content_item_still_current(invalidated, s, read)) << "a file left its folder";
  // A record made after the removal carries the new revision and is accepted again. Its
  // invalidation has to be set by hand because record() leaves that field alone.
  ContentItemRecord later = record(f);
  later.invalidation = 7;
  EXPECT_TRUE(content_item_still_current(later, s, read));
  s.remove_node(d);
  EXPECT_FALSE(content_item_still_current(later, s, read)) << "removed with its folder";
}

// A completed read belongs to its node only while the node's full path is
// still the one the ticket recorded, character for character.
TEST(ContentState, ItemStillCurrentOnlyUnderTheRecordedPath) {
  // The roots cover a trailing slash, a lone slash and an empty string, the cases where joining or
  // comparing root and name could gain or lose a separator.
  for (const char* root : {"/r", "/r/", "/", ""}) {
    SCOPED_TRACE(root);
    Snapshot s(root);
    const NodeId deep = file(s, "d/e/f", 10);
    const NodeId top = file(s, "g", 10);
    // This name contains a slash itself, so a comparison that split the path at slashes would go
    // wrong on it.
    const NodeId odd = s.add_file_node(test::name(s, "h/"), s.node(deep).parent, 10, 0, 0, false, 1,
                                       std::nullopt);
    for (const NodeId n : {deep, top, odd}) {
      ContentItemRecord r;
      r.epoch = s.epoch();
      r.revision = s.mutation_count();
      r.policy_revision = s.content_policy_revision();
      r.node = n;
      // The same read path is used in the record and in the facts, so only the recorded full path
      // can decide the result.
      r.read_path = "/mnt/x";
      r.node_size = 10;
      const std::string path = s.full_path(n);
      const ContentReadFacts read{10, false, 0, r.read_path};
      r.current_path = path;
      EXPECT_TRUE(content_item_still_current(r, s, read)) << path;
      const std::string leaf = std::string(s.node_name_bytes(n));
      // The variants are near misses. For "/r/d/e/f" they include "/r/d/e/f/", "r/d/e/f",
      // "/r/d/e/", "/r/d/e//f" and "/rf", so a check of the prefix, the suffix or the length alone
      // would accept some of them.
      const std::string others[] = {
          path + "/",  path.substr(1), "/" + path, path.substr(0, path.size() - 1), "x" + path,
          path.substr(0, path.size() - leaf.size()) + "/" + leaf, std::string(root) + leaf, "",
      };
      for (const std::string& other : others) {
        // A variant can turn out to be the true path: with root "/" and leaf "g", root plus leaf
        // is "/g". Such a variant is skipped, as it should be accepted.
        if (other == path) continue;
        r.current_path = other;
        EXPECT_FALSE(content_item_still_current(r, s, read)) << path << " recorded as " << other;
      }
    }
  }
}

TEST(ContentState, RescanCandidateAndTransfer) {
  Snapshot s("/r");
  NodeId d = folder(s, "d");
  NodeId f = file(s, "d/f", 10);
  s.set_content_state(d, HashingRule::Exclude);
  s.set_content_observation(f, evidence(9, 10, true));
  auto c = content_rescan_candidate(s, f);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->relative_path, "d/f");
  EXPECT_EQ(c->observation, evidence(9, 10, true));
  EXPECT_FALSE(c->binding);
  // The candidate carries the rule as a number, and Exclude is expected as 2.
  EXPECT_EQ(content_rescan_candidate(s, d)->hashing_rule, 2u);

  Snapshot t("/t");
  auto pasted = t.paste_nodes(kRootId, s.export_subtree(d).nodes());
  ASSERT_TRUE(pasted);
  // d has f as its only child, so the first child of the pasted folder is the copy of f.
  NodeId copy = t.children(*pasted)[0];
  EXPECT_EQ(t.content_observation(copy), evidence(9, 10, true)) << "evidence travels, stale flag and all";

  // The file is removed only after the export, since the paste above needs it live. A removed node
  // yields no candidate, but its observation can still be read.
  s.remove_node(f);
  EXPECT_FALSE(content_rescan_candidate(s, f));
  EXPECT_TRUE(s.content_observation(f)) << "removal keeps the evidence";
}

// Folder totals recounted from scratch: included files and those with
// current evidence below every live folder reachable from the root.
void expect_coverage_matches_recount(const Snapshot& s, const char* step) {
  // A node with either flag is out of the totals, whether it was removed itself or lies below
  // something that was.
  constexpr uint32_t kNotLive = flag::REMOVED | flag::INHERITED_EXCLUDED;
  for (NodeId n = 0; n < s.node_count(); ++n) {
    const uint32_t flags = s.flags(n);
    if (!(flags & flag::FOLDER)) continue;
    bool live = !(flags & kNotLive);
    // The root is its own parent, which ends the walk. Every ancestor is checked because a
    // folder's own flags need not show that one above it has gone.
    for (NodeId up = n; live && s.node(up).parent != up; up = s.node(up).parent)
      live = !(s.flags(s.node(up).parent) & kNotLive);
    auto got = s.folder_coverage(n);
    if (!live) {
      EXPECT_FALSE(got) << step << ": removed folder " << n;
      continue;
    }
    uint32_t included = 0, full = 0;
    std::vector<NodeId> stack(s.children(n).begin(), s.children(n).end());
    while (!stack.empty()) {
      NodeId c = stack.back();
      stack.pop_back();
      const uint32_t cf = s.flags(c);
      // A node that is not live is dropped before its children are pushed, so its whole subtree
      // stays out of the count.
      if (cf & kNotLive) continue;
      if (cf & flag::FOLDER) {
        for (NodeId k : s.children(c)) stack.push_back(k);
        continue;
      }
      // Links and files that are not hashed count in neither total, so full can never exceed
      // included.
      if ((cf & flag::SYMLINK) || !s.effective_content_state(c).hashed) continue;
      ++included;
      if (auto o = s.content_observation(c); o && !o->stale) ++full;
    }
    // A failed assertion here returns from this helper only; the caller has to check for failure
    // itself to stop.
    ASSERT_TRUE(got) << step << ": folder " << n;
    EXPECT_EQ(got->included, included) << step << ": folder " << n;
    EXPECT_EQ(got->full, full) << step << ": folder " << n;
  }
}

TEST(ContentState, CoverageStaysEqualToARecountOverRandomEdits) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    // The seeds are fixed and the generator's output is set by the standard, so a reported seed
    // and step can be run again with the same picks.
    std::mt19937 rng(seed);
    // The remainder keeps picks the same across standard libraries, which a library distribution
    // would not promise. n must not be zero.
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    Snapshot s("/r");
    // The root is in the list from the start, so there is always a folder to pick as a parent.
    std::vector<NodeId> folders{kRootId};
    std::vector<NodeId> files;
    int counter = 0;
    auto add_folder = [&] {
      NodeId parent = folders[pick(folders.size())];
      // Removed ids stay in the lists, so a picked parent may be gone and is then skipped. The
      // other edits below can still hit removed nodes, and the totals must withstand that too.
      if (s.flags(parent) & flag::REMOVED) return;
      folders.push_back(s.add_folder_node(test::name(s, "d" + std::to_string(counter++)), parent, 0));
    };
    auto add_file = [&] {
      NodeId parent = folders[pick(folders.size())];
      if (s.flags(parent) & flag::REMOVED) return;
      files.push_back(s.add_file_node(test::name(s, "f" + std::to_string(counter++)), parent, 1, 0,
                                      pick(10) == 0 ? flag::SYMLINK : 0, false, 1, std::nullopt));
    };
    for (int i = 0; i < 12; ++i) add_folder();
    for (int i = 0; i < 40; ++i) add_file();
    // Totals are read before the edits begin, so the recounts compare against totals that have
    // lived through changes and not only against a first count.
    s.folder_coverage(kRootId);

    for (int step = 0; step < 300; ++step) {
      // The bounds split 0 to 99 into shares: 8 percent add a folder, 12 percent add a file, 30
      // percent store evidence, and so on. Reads of a single folder take the last 21 percent.
      const size_t op = pick(100);
      if (op < 8) {
        add_folder();
      } else if (op < 20) {
        add_file();
      } else if (op < 50) {
        // One store in four is stale, so files move both into and out of the full count.
        s.set_content_observation(files[pick(files.size())], evidence(1, 1, pick(4) == 0));
      } else if (op < 60) {
        s.refresh_content_state(files[pick(files.size())], false);
      } else if (op < 64) {
        s.refresh_content_state(folders[pick(folders.size())], true);
      } else if (op < 68) {
        const NodeId n = pick(2) ? folders[pick(folders.size())] : files[pick(files.size())];
        // The pick gives 0, 1 or 2, which covers the three hashing rules, and it can land on the
        // root.
        s.set_content_state(n, static_cast<HashingRule>(pick(3)));
      } else if (op < 72) {
        const NodeId d = folders[pick(folders.size())];
        s.set_flags(d, s.flags(d) ^ flag::EXCLUDE_HASH);
        // The flag was toggled directly, so the totals are dropped before the next read.
        s.reset_content_coverage();
      } else if (op < 76) {
        const NodeId n = pick(3) ? files[pick(files.size())] : folders[pick(folders.size())];
        if (n != kRootId && !(s.flags(n) & flag::REMOVED)) s.remove_node(n);
      } else if (op < 79) {
        // Removal the way a scan does it: detached, with only the listed folder recorded.
        const NodeId n = folders[pick(folders.size())];
        if (n != kRootId && !(s.flags(n) & flag::REMOVED)) {
          s.detach_node(n);
          // The parent is still read from the node after it has been detached, and the change is
          // recorded against that folder.
          s.record_mutation(s.node(n).parent);
        }
      } else {
        // Reading between edits mixes totals that are up to date with totals that have edits
        // pending.
        s.folder_coverage(folders[pick(folders.size())]);
      }
      // The recount runs at steps 24, 49 and so on up to 299, so the last edit of each seed is
      // checked as well.
      if (step % 25 == 24) {
        expect_coverage_matches_recount(s, ("seed " + std::to_string(seed) + " step " + std::to_string(step)).c_str());
        // Stopping at the first mismatch keeps later steps from repeating the same failure.
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace qv
