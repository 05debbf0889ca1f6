// Duplicates by content: which evidence vouches for a file, how the
// appearances of one physical file count once, the group order, and the
// batched locking of the content path.
#include <gtest/gtest.h>

#include "../src/analysis/content_duplicate_search.hpp"
#include "duplicate_fixture.hpp"
#include "fssnap/content/runtime.hpp"

namespace qv {
namespace {

using testing::add_hashed;
using testing::add_link;
using testing::add_path;
using testing::describe;
using testing::evidence;
using testing::find_in;
using testing::FinderOptions;
using testing::make_request;
using Lines = std::vector<std::string>;
using Sources = std::vector<std::pair<uint16_t, SnapshotHandle>>;

// Builds snapshots whose files carry hand-made digests and compares the content groups found with
// expected text lines. The first tests run the whole finder and read groups in list order,
// covering evidence, physical identity, scope and ordering. The later ones drive the search by its
// steps, collect, then validate, then final_check, and change the snapshot in between to see which
// step notices. A changed rule or refreshed state voids the run, while changed evidence costs just
// the affected node.
FinderOptions by_content(bool show_hidden = true) {
  FinderOptions o;
  o.strategy = DuplicateStrategy::Content;
  o.show_hidden = show_hidden;
  return o;
}

// A missing result becomes a line of its own, so that it can't be mistaken for an answer with no
// groups, which gives an empty list.
Lines list_order(const Sources& sources, const FinderOptions& o) {
  DuplicateResult r = find_in(sources, o);
  if (!r) return {"no result"};
  return describe(*r, sources, true);
}

TEST(DuplicatesByContent, EvidenceDecidesWhoTakesPart) {
  auto s = std::make_unique<Snapshot>("/r");
  add_hashed(*s, "one/a.txt", 10, 0x11);
  add_hashed(*s, "two/a.txt", 10, 0x11);
  // Two hard links of one file, alone: no group.
  for (const char* p : {"h/x", "h/y"}) s->set_content_observation(add_link(*s, p, 20, 77), evidence(20, 0x22));
  // Two hard links and a copy: three members, one copy wasted.
  for (const char* p : {"k/x", "k/y"}) s->set_content_observation(add_link(*s, p, 30, 88), evidence(30, 0x33));
  // x and y are one physical file and z is another, so the group lists three members but wastes
  // 30, not 60.
  add_hashed(*s, "k/z", 30, 0x33);
  // Stale evidence never vouches.
  add_hashed(*s, "s/p", 40, 0x44);
  ContentObservation stale = evidence(40, 0x44);
  stale.stale = true;
  // Digest and size equal those of s/p, so the stale mark is the one thing that keeps the two from
  // forming a group.
  s->set_content_observation(add_path(*s, "s/q", 40), stale);
  // Evidence of another size: a plain file takes no part, an archive member does.
  for (const char* p : {"m/p", "m/q"}) s->set_content_observation(add_path(*s, p, 50), evidence(51, 0x55));
  const NodeId archive = add_path(*s, "arc.zip", 0, flag::EXPANDED_ARCHIVE, true);
  uint64_t entry = 0;
  for (const char* p : {"arc.zip/u", "arc.zip/v"}) {
    const NodeId member = add_path(*s, p, 60, flag::SINGLE_FILE_MEMBER);
    // p + 8 skips the prefix "arc.zip/", leaving the name inside the archive, and the counter
    // gives the two members different entry numbers.
    s->bind_archive_member(member, {p + 8, entry++, 0, archive});
    s->set_content_observation(member, evidence(61, 0x66));
  }
  // Excluded from hashing by a rule on its folder.
  add_hashed(*s, "ok/f", 70, 0x77);
  add_hashed(*s, "ex/f", 70, 0x77);
  // This leaves ok/f as the only holder of its digest, and a single file makes no group.
  s->set_content_state(*s->lookup_path("ex"), HashingRule::Exclude);
  add_hashed(*s, ".h/f", 80, 0x88, flag::HIDDEN_NAME);
  add_hashed(*s, "vis/f", 80, 0x88);
  for (const char* p : {"n/d.txt", "n/b.txt", "n/c.txt", "n/a.txt"}) add_hashed(*s, p, 90, 0x99);
  // Folders and links never carry content.
  add_hashed(*s, "l1", 0, 0xaa, flag::SYMLINK);
  add_hashed(*s, "l2", 0, 0xaa, flag::SYMLINK);
  SnapshotHandle h(std::move(s));
  const Sources sources{{0, h}};

  // A header shows the first four digest bytes in hex, up to three distinct names with a count for
  // the rest, and the wasted bytes. Both files of the first group are named a.txt, so the name
  // appears once.
  const Lines common{"group\t11111111 · a.txt\t10",
                     "0:one/a.txt",
                     "0:two/a.txt",
                     "group\t33333333 · x, y, z\t30",
                     "0:k/x",
                     "0:k/y",
                     "0:k/z",
                     "group\t66666666 · u, v\t61",
                     "0:arc.zip/u",
                     "0:arc.zip/v"};
  Lines shown = common;
  for (const char* l : {"group\t88888888 · f\t80", "0:.h/f", "0:vis/f"}) shown.push_back(l);
  for (const char* l : {"group\t99999999 · a.txt, b.txt, c.txt +1\t270", "0:n/a.txt", "0:n/b.txt", "0:n/c.txt",
                        "0:n/d.txt"})
    shown.push_back(l);
  EXPECT_EQ(list_order(sources, by_content()), shown);
  Lines hidden = common;
  // The last five lines are the header and four members of the 99999999 group. The 88888888 group
  // goes entirely, because without its hidden file one member is left.
  for (size_t i = shown.size() - 5; i < shown.size(); ++i) hidden.push_back(shown[i]);
  EXPECT_EQ(list_order(sources, by_content(false)), hidden);

  DuplicateResult r = find_in(sources, by_content());
  ASSERT_TRUE(r);
  // Each term is the size times the distinct files beyond the first; the last is 3 × 90 = 270.
  EXPECT_EQ(r->groups.total_wasted, 10u + 30 + 61 + 80 + 270);
  const DuplicateGroup& g = r->groups.groups->front();
  EXPECT_EQ(g.key.kind, DuplicateGroupKey::content);
  EXPECT_EQ(g.key.digest, evidence(10, 0x11).digest);
  EXPECT_EQ(g.size, 10u);
  EXPECT_EQ(r->key.stamps[0].content_observations, (*h.read())->content_revision());
}

TEST(DuplicatesByContent, OneFileSeenTwiceCountsOnce) {
  // Two snapshots of one folder: the same full path is one file.
  auto a = std::make_unique<Snapshot>("/same");
  auto b = std::make_unique<Snapshot>("/same//");
  add_hashed(*a, "f", 5, 0xaa);
  add_hashed(*b, "f", 5, 0xaa);
  // One file under two paths, known by its native identity.
  const NodeId p = add_hashed(*a, "p", 6, 0xbb);
  const NodeId q = add_hashed(*a, "q", 6, 0xbb);
  NativeSource source;
  source.volume = 1;
  source.file_id = NativeSource::file_id_of_inode(9);
  Runtime::bind_source(*a, p, source);
  // The source is changed between the two bindings, so p and q match by volume and file id
  // although their stamps differ.
  source.stamp.logical_size = 6;  // the content stamp takes no part
  Runtime::bind_source(*a, q, source);
  SnapshotHandle ha(std::move(a)), hb(std::move(b));
  EXPECT_EQ(list_order({{1, ha}, {0, hb}}, by_content()), Lines{});

  auto c = std::make_unique<Snapshot>("/other");
  add_hashed(*c, "g", 5, 0xaa);
  SnapshotHandle hc(std::move(c));
  // The two f entries are one file and g is a second, so one copy of 5 bytes is wasted. Slot 1 is
  // listed ahead of slot 0 because it was passed first.
  EXPECT_EQ(list_order({{1, ha}, {0, hb}, {2, hc}}, by_content()),
            (Lines{"group\taaaaaaaa · f, g\t5", "1:f", "0:f", "2:g"}))
      << "three members, two distinct files; equal paths keep collection order";
}

TEST(DuplicatesByContent, ScopeLimitsTheNodes) {
  auto s = std::make_unique<Snapshot>("/r");
  const NodeId a = add_hashed(*s, "a", 3, 0x01);
  const NodeId b = add_hashed(*s, "b", 3, 0x01);
  const NodeId c = add_hashed(*s, "c", 3, 0x01);
  // Read before the snapshot moves into its handle; a scope applies only to the epoch it was
  // chosen in.
  const uint64_t epoch = s->epoch();
  SnapshotHandle h(std::move(s));
  struct Case {
    ContentDuplicateScope scope;
    Lines expected;
  };
  // The first case is an empty scope, which admits no nodes. That differs from a null scope, as in
  // the other tests, which doesn't limit the search. In the last case a is left alone, since the
  // id of b is listed under slot 7.
  const Case cases[] = {
      {{}, {}},
      {testing::scope_of({{0, epoch, {a, c}}}), {"group\t01010101 · a, c\t3", "0:a", "0:c"}},
      {testing::scope_of({{0, epoch + 1, {a, b}}}), {}},          // chosen in another state of the snapshot
      {testing::scope_of({{0, epoch, {a}}, {7, epoch, {b}}}), {}},  // b of another source
  };
  for (const Case& k : cases) {
    FinderOptions o = by_content();
    o.scope = std::make_shared<const ContentDuplicateScope>(k.scope);
    EXPECT_EQ(list_order({{0, h}}, o), k.expected) << k.scope.size();
  }
}

TEST(DuplicatesByContent, MembersInPathOrderGroupsByKeyText) {
  auto s = std::make_unique<Snapshot>("/r");
  // Same first digest bytes: the key texts differ by names, then size.
  for (const char* p : {"z/b", "a/b"}) add_hashed(*s, p, 2, 0x5e);
  for (const char* p : {"y/a", "x/a"}) add_hashed(*s, p, 9, 0x5e);
  for (const char* p : {"w/b", "v/b"}) add_hashed(*s, p, 1, 0x5e);
  SnapshotHandle h(std::move(s));
  FinderOptions o = by_content();
  o.direction = SortDirection::descending;
  // Descending order turns the members around, y before x, but not the groups in list order: a
  // comes before b, and the two b groups follow by size, 1 then 2. Equal digests with different
  // sizes stay separate groups.
  EXPECT_EQ(list_order({{0, h}}, o), (Lines{"group\t5e5e5e5e · a\t9", "0:y/a", "0:x/a", "group\t5e5e5e5e · b\t1",
                                            "0:w/b", "0:v/b", "group\t5e5e5e5e · b\t2", "0:z/b", "0:a/b"}));
}

// Fixture with 1500 pairs under one shared digest, told apart by size alone: i = 6 and i = 7 give
// d0/f3 and d1/f3, both of size 11.
class ContentSearchSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = std::make_unique<Snapshot>("/r");
    // More files than one batch holds, in pairs.
    for (int i = 0; i < 3000; ++i) add_hashed(*s, "d" + std::to_string(i % 2) + "/f" + std::to_string(i / 2), 8 + i / 2, 0x10);
    handle = SnapshotHandle(std::move(s));
    FinderOptions o = by_content();
    request = make_request({{3, handle}}, o);
    key = request.key;
  }
  SnapshotHandle handle;
  DuplicateRequest request;
  DuplicateRequestKey key;
};

TEST_F(ContentSearchSteps, AllBatchesCollected) {
  ContentDuplicateSearch search(request, key);
  ASSERT_TRUE(search.collect());
  ASSERT_TRUE(search.validate());
  ASSERT_TRUE(search.final_check());
  EXPECT_EQ(search.groups().size(), 1500u);
}

// A rule change on a single file after collection is enough to void the whole run, and validate is
// the step that reports it.
TEST_F(ContentSearchSteps, HashingRuleChangedBetweenBatchesGivesNoResult) {
  ContentDuplicateSearch search(request, key);
  ASSERT_TRUE(search.collect());
  {
    auto w = handle.write();
    (*w)->set_content_state(*(*w)->lookup_path("d0/f7"), HashingRule::Exclude);
  }
  EXPECT_FALSE(search.validate());
}

// Here the change comes after validate has passed, so final_check is the last point that can still
// reject the outcome.
TEST_F(ContentSearchSteps, RefreshedContentStatesGiveNoResult) {
  ContentDuplicateSearch search(request, key);
  ASSERT_TRUE(search.collect());
  ASSERT_TRUE(search.validate());
  {
    auto w = handle.write();
    (*w)->refresh_content_state(*(*w)->lookup_path("d0"), true);
  }
  EXPECT_FALSE(search.final_check());
}

// The new evidence keeps the size 11 and changes the digest. d1/f3 drops out, d0/f3 has no partner
// left, and 1499 of the 1500 groups remain. A read guard is enough for setting an observation.
TEST_F(ContentSearchSteps, EvidenceChangedSinceCollectionDropsItsNode) {
  ContentDuplicateSearch search(request, key);
  ASSERT_TRUE(search.collect());
  {
    auto r = handle.read();
    (*r)->set_content_observation(*(*r)->lookup_path("d1/f3"), evidence(11, 0x20));
  }
  ASSERT_TRUE(search.validate());
  ASSERT_TRUE(search.final_check());
  EXPECT_EQ(search.groups().size(), 1499u);
}

}  // namespace
}  // namespace qv
