// Planning a content pass, handing its items out and recording what the
// readers bring back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <set>

#include "fssnap/content/content_pipeline.hpp"
#include "fssnap/content/runtime.hpp"
#include "fssnap/scanner.hpp"
#include "scan_fixture.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::node_at;
using testing::TempFolder;

// A cancel flag that is never set; reads that get it run to their end.
const std::atomic<bool> kCalm{false};

// Adds a file with a single link: the false and the 1 stand where the hard-linked files of the
// first plan test pass true and 2. The name is interned in the snapshot's own table.
NodeId add_file(Snapshot& s, NodeId parent, std::string_view name, uint64_t size, uint32_t flags = 0) {
  return s.add_file_node(*s.names().intern(name), parent, size, 0, flags, false, 1, std::nullopt);
}

// With primary set to false the target's files are not planned for reading; their stored evidence
// can still act as a partner for files of the primary target.
ContentTarget target_of(const SnapshotHandle& handle, bool primary = true) {
  ContentTarget t;
  t.snapshot = handle;
  t.primary = primary;
  return t;
}

// Looks at the items without handing any out, so the pipeline is left as it was. Items that still
// wait for others are included.
std::vector<NodeId> planned_nodes(const ContentPipeline& p) {
  std::vector<NodeId> out;
  for (const ContentWorkItem& item : p.remaining_items()) out.push_back(item.node);
  return out;
}

// The digest is made up and matches no real content. The observation is not marked stale, so
// planning accepts it as evidence for a file of this size.
ContentObservation current_evidence(uint64_t size) {
  ContentObservation o;
  o.stamp.logical_size = size;
  o.digest.fill(1);
  return o;
}

// ---- Planning ---------------------------------------------------------------------

TEST(ContentPlan, DuplicateFindingPlansOnlySizesWithTwoFiles) {
  auto s = std::make_unique<Snapshot>("/r");
  NodeId unique = add_file(*s, kRootId, "unique", 10);
  NodeId x = s->add_file_node(*s->names().intern("x"), kRootId, 20, 0, 0, true, 2, std::nullopt);
  NodeId y = s->add_file_node(*s->names().intern("y"), kRootId, 20, 0, 0, true, 2, std::nullopt);
  // The same number 5 for both makes x and y two names of one file. Their size of 20 then counts
  // one file, which is too few for a duplicate.
  s->resolve_hardlink(x, 5);
  s->resolve_hardlink(y, 5);
  NodeId p1 = add_file(*s, kRootId, "p1", 30);
  NodeId p2 = add_file(*s, kRootId, "p2", 30);
  // Has the size of p1 and p2 on purpose: if symbolic links were not left out, it would show up in
  // the plan beside them.
  add_file(*s, kRootId, "link", 30, flag::SYMLINK);
  SnapshotHandle handle(std::move(s));

  ContentPipeline dup = ContentPipeline::plan({target_of(handle)}, content_mode::duplicates);
  EXPECT_EQ(planned_nodes(dup), (std::vector<NodeId>{p1, p2})) << "two links of one file are one file";
  EXPECT_EQ(dup.stats().considered, 5u);
  EXPECT_EQ(dup.stats().excluded, 1u) << "the symbolic link";
  EXPECT_EQ(dup.stats().planned, 2u);
  EXPECT_EQ(dup.stats().full_reads_planned, 0u) << "duplicate finding samples first";

  // A full pass does not ask for partners, so the lonely size is planned and both names of the
  // linked file are listed as well.
  ContentPipeline full = ContentPipeline::plan({target_of(handle)}, content_mode::full);
  EXPECT_EQ(planned_nodes(full), (std::vector<NodeId>{unique, x, y, p1, p2}));
  EXPECT_EQ(full.stats().full_reads_planned, 5u);
  // The first pipeline is still in scope here, so the shared counter stands at two.
  EXPECT_EQ((*handle.read())->content_activity()->load(), 2u) << "each living pipeline counts";
}

TEST(ContentPlan, OfflineEvidenceIsAPartner) {
  auto primary = std::make_unique<Snapshot>("/p");
  // f finds a partner of 5000 bytes with current evidence in the offline snapshot. g has two files
  // of its size there, but one was never read and the other has stale evidence, so neither can be
  // compared with and g is not planned.
  NodeId f = add_file(*primary, kRootId, "f", 5000);
  add_file(*primary, kRootId, "g", 6000);
  auto offline = std::make_unique<Snapshot>("/o");
  NodeId known = add_file(*offline, kRootId, "known", 5000);
  add_file(*offline, kRootId, "unknown", 6000);
  NodeId stale = add_file(*offline, kRootId, "stale", 6000);
  offline->set_content_observation(known, current_evidence(5000));
  ContentObservation old = current_evidence(6000);
  old.stale = true;
  offline->set_content_observation(stale, old);
  SnapshotHandle p(std::move(primary)), o(std::move(offline));

  ContentPipeline plan = ContentPipeline::plan({target_of(p), target_of(o, false)}, content_mode::duplicates);
  EXPECT_EQ(planned_nodes(plan), std::vector<NodeId>{f});
  EXPECT_EQ(plan.stats().offline_observations, 1u);
  // Counts "unknown" and "stale": outdated evidence is treated like none.
  EXPECT_EQ(plan.stats().offline_unknown, 2u);
}

TEST(ContentPlan, ArchiveMembersFirstThenEveryGroup) {
  auto s = std::make_unique<Snapshot>("/r");
  NodeId zip = s->add_folder_node(*s->names().intern("a.zip"), kRootId, flag::EXPANDED_ARCHIVE);
  // The flag on this member is what puts it first; the plain file of size 8 has no partner and
  // would be dropped from an ordinary duplicate plan, but is kept waiting here.
  NodeId member = add_file(*s, zip, "m", 7, flag::SINGLE_FILE_MEMBER);
  s->bind_archive_member(member, {"m", 0, 0, zip});
  add_file(*s, kRootId, "lonely", 8);
  SnapshotHandle handle(std::move(s));
  ContentPipeline plan = ContentPipeline::plan({target_of(handle)}, content_mode::duplicates);
  EXPECT_EQ(plan.stats().planned, 1u) << "the member alone is read at first";
  EXPECT_EQ(plan.remaining_items().size(), 2u) << "every size group waits, unfiltered";
}

// Whether members of archives exist changes where the size groups wait,
// never which of them are read: without a single-file member to read first
// only sizes shared by two files are planned, in order.
TEST(ContentPlan, SizeGroupsAreFilteredUnlessASingleFileMemberComesFirst) {
  // The sizes are fixed below: a and b have 10 bytes, lonely has 20, the zip member 10 and the
  // single-file member 30. The flags decide which of the two members exist.
  struct Case {
    const char* name;
    bool zip_member;          // a bound member of a zip, sized like "a"
    bool single_file_member;  // a bound single-file member, sized like nothing else
    bool exclude_single;      // ... left out of the pass
    uint64_t planned;
    std::vector<std::string> sampled;   // in the sampling lanes
    std::vector<std::string> deferred;  // waiting for the members
  };
  // In the second case m joins a and b at 10 bytes, so three are planned. In the third only the
  // single-file member is planned and all plain files wait, lonely included. In the fourth that
  // member is excluded, so the plan is the same as without archives.
  const Case cases[] = {
      {"no archive", false, false, false, 2, {"a", "b"}, {}},
      {"a zip member is a partner", true, false, false, 3, {"a", "b", "m"}, {}},
      {"a single-file member first", false, true, false, 1, {"gz"}, {"a", "lonely", "b"}},
      {"an excluded single-file member", false, true, true, 2, {"a", "b"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = std::make_unique<Snapshot>("/r");
    // Translates node ids back to short names, so that a failing case prints names. The
    // single-file member is listed as "gz" although its node is called x.
    std::map<NodeId, std::string> names;
    names[add_file(*s, kRootId, "a", 10)] = "a";
    names[add_file(*s, kRootId, "lonely", 20)] = "lonely";
    names[add_file(*s, kRootId, "b", 10)] = "b";
    if (c.zip_member) {
      NodeId zip = s->add_folder_node(*s->names().intern("a.zip"), kRootId, flag::EXPANDED_ARCHIVE);
      NodeId m = add_file(*s, zip, "m", 10);
      s->bind_archive_member(m, {"m", 0, 0, zip});
      names[m] = "m";
    }
    if (c.single_file_member) {
      NodeId gz = s->add_folder_node(*s->names().intern("x.gz"), kRootId, flag::EXPANDED_ARCHIVE);
      NodeId m = add_file(*s, gz, "x", 30, flag::SINGLE_FILE_MEMBER);
      s->bind_archive_member(m, {"x", 0, 0, gz});
      names[m] = "gz";
    }
    SnapshotHandle handle(std::move(s));
    ContentTarget target = target_of(handle);
    // Excluding the archive's path takes the member below it out as well.
    if (c.exclude_single) target.excluded_paths = {"/r/x.gz"};
    ContentPipeline plan = ContentPipeline::plan({target}, content_mode::duplicates);
    EXPECT_EQ(plan.stats().planned, c.planned);
    // The lanes (plain files, then members) and after them what waits.
    std::vector<std::string> remaining;
    for (const ContentWorkItem& item : plan.remaining_items()) remaining.push_back(names[item.node]);
    // The comparison covers the order too: first what can be sampled now, then what is deferred.
    std::vector<std::string> expected = c.sampled;
    expected.insert(expected.end(), c.deferred.begin(), c.deferred.end());
    EXPECT_EQ(remaining, expected);
  }
}

TEST(ContentPlan, ExclusionsScopesAndOrder) {
  auto s = std::make_unique<Snapshot>("/home/u");
  NodeId cache = s->add_folder_node(*s->names().intern("cache"), kRootId, 0);
  NodeId c = add_file(*s, cache, "c", 1);
  NodeId a = add_file(*s, kRootId, "a", 1);
  NodeId b = add_file(*s, kRootId, "b", 1);
  SnapshotHandle handle(std::move(s));

  ContentTarget inside = target_of(handle);
  // The exclusion names the folder by its full path and removes the one file below it, c.
  inside.excluded_paths = {"/home/u/cache"};
  ContentPipeline some = ContentPipeline::plan({inside}, content_mode::full);
  EXPECT_EQ(planned_nodes(some), (std::vector<NodeId>{a, b}));
  EXPECT_EQ(some.stats().excluded, 1u);

  ContentTarget under = target_of(handle);
  // This path lies above the snapshot's root and ends in a slash; it must still cover /home/u and
  // with it all three files.
  under.excluded_paths = {"/home/"};
  ContentPipeline none = ContentPipeline::plan({under}, content_mode::full);
  EXPECT_TRUE(planned_nodes(none).empty());
  EXPECT_EQ(none.stats().excluded, 3u) << "a root inside an excluded path leaves everything out";

  ContentTarget old = target_of(handle);
  old.scope = std::vector<NodeId>{b, a};
  // One more than the current epoch, so the node ids of this scope cannot be taken to mean the
  // same nodes any more. Its two entries are counted as failed and not planned.
  old.scope_epoch = (*handle.read())->epoch() + 1;
  ContentTarget scoped = target_of(handle);
  scoped.scope = std::vector<NodeId>{b, a};
  scoped.scope_epoch = (*handle.read())->epoch();
  // The same snapshot is given three times, so b and a are planned once for the scoped target and
  // once more for the unscoped one. The scoped target keeps its b, a order, while the unscoped one
  // follows the node ids: c, a, b.
  ContentPipeline two = ContentPipeline::plan({scoped, target_of(handle), old}, content_mode::full);
  EXPECT_EQ(planned_nodes(two), (std::vector<NodeId>{b, a, c, a, b})) << "target by target, each in scope order";
  EXPECT_EQ(two.stats().failed, 2u) << "a scope of another epoch";
}

// ---- Hand-out and completion --------------------------------------------------------

// Reads a ticket the way a reader lane does, without the gate.
ContentReadOutcome read_ticket(ContentReadTicket& ticket) {
  ContentReader reader;
  std::atomic<uint64_t> bytes{0};
  ContentReadOutcome outcome;
  // A sampling ticket reads only the start of the file. The other branch reads it whole, either
  // straight away or after an earlier sample promoted the item.
  if (ticket.sampling) {
    auto sample = read_prefix_sample(reader, ticket.path, ticket.node_size, kCalm, bytes);
    if (!sample) {
      outcome.result = sample.error();
    } else {
      // The sample is put on the ticket's item, so it stays with the item if it comes back for a
      // full read.
      ticket.item.sample = std::make_shared<const ContentItemSample>(ContentItemSample{sample->prefix_digest, sample->source});
      // Set when the sample already covered the whole file, as for the four-byte files below; the
      // read then counts as complete and no second one is needed.
      if (sample->full)
        outcome.result = *sample->full;
      else
        outcome.result = ContentReadOutcome::Sampled{};
    }
  } else {
    // If the item was sampled before, the source seen then is passed along, so the full read can
    // be held against the same version of the file.
    auto full = read_full_contents(reader, ticket.path,
                                   ticket.item.sample ? std::optional(ticket.item.sample->source) : std::nullopt,
                                   kCalm, bytes);
    if (full)
      outcome.result = *full;
    else
      outcome.result = full.error();
  }
  // The count is copied after both branches, so bytes of a read that ended in an error are
  // reported too.
  outcome.bytes_read = bytes;
  return outcome;
}

// What one reader saw, answer by answer: "settled n", "stale n", "stored n",
// "promoted n", "failed n: text".
std::vector<std::string> drain(ContentPipeline& p) {
  // Takes items until the pipeline says it is finished. A promoted item comes back as a new
  // ticket, so one node can appear twice, first as "promoted" and later as "stored" or "settled".
  std::vector<std::string> seen;
  for (;;) {
    ContentNext next = p.next_item(true);
    if (std::holds_alternative<ContentNext::Finished>(next.value)) return seen;
    if (auto* s = std::get_if<ContentNext::Settled>(&next.value)) seen.push_back("settled " + std::to_string(s->node));
    if (auto* s = std::get_if<ContentNext::Stale>(&next.value)) seen.push_back("stale " + std::to_string(s->node));
    // Each ticket is completed before the next item is asked for, so there is no other reader's
    // work to wait for.
    if (std::holds_alternative<ContentNext::Wait>(next.value)) ADD_FAILURE() << "a lone reader never waits";
    auto* ticket = std::get_if<ContentReadTicket>(&next.value);
    // Settled and stale answers carry no ticket: nothing is to be read or completed for them.
    if (!ticket) continue;
    ContentReadOutcome outcome = read_ticket(*ticket);
    // Ticket and outcome are both given up here, so whatever a caller needs from them has to be
    // copied first.
    ContentCompletion done = p.complete_item(std::move(*ticket), std::move(outcome));
    if (auto* d = std::get_if<ContentCompletion::Stored>(&done.value)) seen.push_back("stored " + std::to_string(d->node));
    if (auto* d = std::get_if<ContentCompletion::Promoted>(&done.value))
      seen.push_back("promoted " + std::to_string(d->node));
    if (auto* d = std::get_if<ContentCompletion::Failed>(&done.value))
      seen.push_back("failed " + std::to_string(d->node) + ": " + d->error.text());
  }
}

class ContentHandOut : public ::testing::Test {
 protected:
  // Makes a new handle on each call, so a test that scans repeatedly starts without evidence each
  // time. It uses EXPECT because the fatal ASSERT form cannot be used in a function that returns a
  // value.
  SnapshotHandle scan() {
    SnapshotHandle handle = SnapshotHandle::make(t.path());
    testing::LogRecorder quiet;
    EXPECT_TRUE(scan_path(t.path(), handle, nullptr, nullptr));
    return handle;
  }
  // The read guard lasts until the end of the return expression, and what comes out is a plain id.
  NodeId id(const SnapshotHandle& h, std::string_view rel) { return node_at(**h.read(), rel); }
  std::string n(const SnapshotHandle& h, std::string_view rel) { return std::to_string(id(h, rel)); }

  TempFolder t;
};

TEST_F(ContentHandOut, SamplesPruneUniquePrefixesAndFullyReadSharedOnes) {
  // x1 and y1 share a size but differ from the first byte, so their samples settle them. s1 and s2
  // are equal for exactly the 4096 bytes a sample covers and differ in the three bytes after it,
  // which only a full read can show.
  const std::string common(4096, 'c');
  t.file("x1", std::string(5000, 'x'));
  t.file("y1", std::string(5000, 'y'));
  t.file("s1", common + "one");
  t.file("s2", common + "two");
  t.file("small1", "tiny");
  t.file("small2", "tiny");
  SnapshotHandle h = scan();
  ContentPipeline p = ContentPipeline::plan({target_of(h)}, content_mode::duplicates);
  // The checks below look for single entries and not for a fixed sequence, because the order in
  // which groups are completed is not the point here.
  std::vector<std::string> seen = drain(p);
  for (const char* rel : {"x1", "y1"}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), "promoted " + n(h, rel)), seen.end()) << rel;
    EXPECT_NE(std::find(seen.begin(), seen.end(), "settled " + n(h, rel)), seen.end()) << rel;
  }
  for (const char* rel : {"s1", "s2", "small1", "small2"})
    EXPECT_NE(std::find(seen.begin(), seen.end(), "stored " + n(h, rel)), seen.end()) << rel;
  const ContentPipelineStats& st = p.stats();
  EXPECT_EQ(st.prefix_rejected, 2u);
  EXPECT_EQ(st.promoted, 4u) << "the files of more than 4096 bytes";
  EXPECT_EQ(st.full_observations, 4u);
  // Four samples of 4096 bytes, two files of 4 bytes read whole as their samples, and full reads
  // of s1 and s2 that start again from the beginning: 16,384 + 8 + 8,198 = 24,590 bytes.
  EXPECT_EQ(st.bytes_read, 4u * 4096 + 2 * 4 + 2 * 4099) << "unique prefixes are never read in full";
  auto guard = h.read();
  EXPECT_FALSE((*guard)->content_observation(id(h, "x1")));
  // Both were stored, and their digests must differ because of the last three bytes.
  EXPECT_NE((*guard)->content_observation(id(h, "s1"))->digest, (*guard)->content_observation(id(h, "s2"))->digest);
  EXPECT_TRUE(std::holds_alternative<ContentNext::Finished>(p.next_item(true).value)) << "finished stays finished";
}

TEST_F(ContentHandOut, AFileWhoseSizeHasEvidenceElsewhereIsReadInFull) {
  t.file("f", std::string(5000, 'f'));
  SnapshotHandle h = scan();
  auto offline = std::make_unique<Snapshot>("/o");
  // The offline file has a digest of its whole content but was given no prefix sample. The sample
  // of f therefore cannot be ruled out against it, and f goes on to a full read although no other
  // file in its own snapshot has its size.
  NodeId known = add_file(*offline, kRootId, "known", 5000);
  offline->set_content_observation(known, current_evidence(5000));
  ContentPipeline p = ContentPipeline::plan({target_of(h), target_of(SnapshotHandle(std::move(offline)), false)},
                                            content_mode::duplicates);
  EXPECT_EQ(drain(p), (std::vector<std::string>{"promoted " + n(h, "f"), "stored " + n(h, "f")}));
}

TEST_F(ContentHandOut, InterruptedItemsGoBackToTheFrontAndCountNothing) {
  t.file("a", "1");
  t.file("b", "2");
  SnapshotHandle h = scan();
  ContentPipeline p = ContentPipeline::plan({target_of(h)}, content_mode::full);
  ContentNext first = p.next_item(false);
  auto& ticket = std::get<ContentReadTicket>(first.value);
  // Copied now because the ticket is moved into complete_item() below.
  const NodeId node = ticket.node;
  EXPECT_EQ((*h.read())->in_flight_read_nodes(), std::vector<NodeId>{node});
  // A copy and not a reference, so the counters can be compared after the item has gone back.
  const ContentPipelineStats before = p.stats();
  // An outcome left as constructed stands for an interrupted read: the item is queued again and no
  // counter of finished or failed work moves.
  ContentCompletion back = p.complete_item(std::move(ticket), ContentReadOutcome{});
  EXPECT_TRUE(std::holds_alternative<ContentCompletion::Requeued>(back.value));
  EXPECT_TRUE((*h.read())->in_flight_read_nodes().empty()) << "the dropped ticket ended its read";
  EXPECT_EQ(p.stats().failed, before.failed);
  EXPECT_EQ(p.stats().full_read_items_done, before.full_read_items_done);
  EXPECT_EQ(p.stats().reads_in_flight, 0u);
  ContentNext again = p.next_item(false);
  EXPECT_EQ(std::get<ContentReadTicket>(again.value).node, node) << "handed out again first";
}

TEST_F(ContentHandOut, OutdatedWorkIsNeitherReadNorRecorded) {
  t.file("a", "1");
  t.file("b", "2");
  t.file("c", "3");
  SnapshotHandle h = scan();
  ContentPipeline p = ContentPipeline::plan({target_of(h)}, content_mode::full);
  ContentNext first = p.next_item(false);
  auto& ticket = std::get<ContentReadTicket>(first.value);
  // The two files that were not handed out first; after the rule change both are expected to come
  // out as stale.
  std::vector<std::string> later;
  for (const char* rel : {"a", "b", "c"})
    if (id(h, rel) != ticket.node) later.push_back("stale " + n(h, rel));
  // Sorted by the number behind the six characters of "stale ", since sorting as text would put 10
  // before 9. This matches the order in which the pipeline hands the nodes out.
  std::sort(later.begin(), later.end(), [](const std::string& x, const std::string& y) {
    return std::stoul(x.substr(6)) < std::stoul(y.substr(6));
  });
  // The read itself succeeds, because the file is still on disk; the node is removed from the
  // snapshot only afterwards. The refusal must therefore come from complete_item().
  ContentReadOutcome outcome = read_ticket(ticket);
  (*h.write())->remove_node(ticket.node);
  ContentCompletion done = p.complete_item(std::move(ticket), std::move(outcome));
  ASSERT_TRUE(std::holds_alternative<ContentCompletion::Failed>(done.value)) << "removed during its read";
  EXPECT_EQ(std::get<ContentCompletion::Failed>(done.value).error.kind(), ContentReadError::Kind::Interrupted);
  EXPECT_EQ((*h.read())->content_observation_count(), 0u);

  (*h.write())->set_content_state(kRootId, HashingRule::Include);
  EXPECT_EQ(drain(p), later) << "the hashing rules changed after planning";
  // The one removed during its read and the two that were found stale before reading.
  EXPECT_EQ(p.stats().failed, 3u);
}

TEST_F(ContentHandOut, FailedReadsLeaveTheirOldEvidenceStaleUnlessReplaced) {
  t.file("gone", "1");
  t.file("kept", "2");
  SnapshotHandle h = scan();
  // The ids are looked up while both files are in place; the snapshot keeps its nodes after the
  // files are deleted from disk.
  const NodeId gone = id(h, "gone"), kept = id(h, "kept");
  (*h.read())->set_content_observation(gone, current_evidence(1));
  (*h.read())->set_content_observation(kept, current_evidence(1));
  ::unlink((t / "gone").c_str());
  ::unlink((t / "kept").c_str());
  // An integrity pass reads files again even though they have current evidence, which a
  // keep-updated pass would not do.
  ContentPipeline p = ContentPipeline::plan({target_of(h)}, content_mode::integrity);
  for (int i = 0; i < 2; ++i) {
    ContentNext next = p.next_item(false);
    auto& ticket = std::get<ContentReadTicket>(next.value);
    ContentReadOutcome read = read_ticket(ticket);
    ContentCompletion done = p.complete_item(std::move(ticket), std::move(read));
    EXPECT_EQ(std::get<ContentCompletion::Failed>(done.value).error.text(), "No such file or directory (os error 2)");
  }
  // Gets a different digest than the old evidence, so the two can be told apart. It is set after
  // the failed read and before the pass is finished, and the end of the pass must not mark it
  // stale.
  ContentObservation replacement = current_evidence(1);
  replacement.digest.fill(2);
  (*h.read())->set_content_observation(kept, replacement);
  // The pipeline is asked once more so that it reaches its end before the evidence is checked.
  EXPECT_TRUE(std::holds_alternative<ContentNext::Finished>(p.next_item(false).value));
  EXPECT_TRUE((*h.read())->content_observation(gone)->stale);
  EXPECT_FALSE((*h.read())->content_observation(kept)->stale) << "replaced meanwhile: left alone";
  EXPECT_EQ(p.stats().failed, 2u);
}

TEST_F(ContentHandOut, AFileThatChangedOnDiskSinceTheScanIsReportedChangedAndItsEvidenceGoesStale) {
  // Sampled first (its sample covers it whole) or read in full at once: either
  // way the file is not the size the snapshot lists, and its old evidence
  // must not stay current.
  for (uint8_t mode : {content_mode::duplicates, content_mode::full}) {
    t.file("a", "12345");
    // b has the same five bytes in length as a, without which the duplicates mode would not plan a
    // at all. It is read normally, so the failure count stays at one.
    t.file("b", "67890");
    SnapshotHandle h = scan();
    const NodeId a = id(h, "a");
    (*h.read())->set_content_observation(a, current_evidence(5));
    // Seven bytes on disk against the five that the scan listed, and written before planning: the
    // plan still goes by the snapshot.
    t.file("a", "1234567");
    ContentPipeline p = ContentPipeline::plan({target_of(h)}, mode);
    const std::vector<std::string> seen = drain(p);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "failed " + n(h, "a") + ": file changed during the read"), seen.end())
        << "mode " << int(mode);
    EXPECT_EQ(p.stats().failed, 1u) << "mode " << int(mode);
    auto o = (*h.read())->content_observation(a);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->stale) << "mode " << int(mode);
    // The old observation is kept with its size of 5 and marked stale; it is not overwritten with
    // the seven bytes that were read.
    EXPECT_EQ(o->stamp.logical_size, 5u) << "nothing recorded for the new version, mode " << int(mode);
  }
}

TEST_F(ContentHandOut, ABatchIsHandedOutAndRecordedAsItsItemsOneByOne) {
  // One folder each: a node removed from one folder leaves the others' current.
  for (const char* folder : {"1", "2", "3", "4"}) t.folder(folder);
  for (const char* rel : {"1/a", "2/b", "3/c", "4/d"}) t.file(rel, std::string("content ") + rel);
  SnapshotHandle h = scan();
  const NodeId a = id(h, "1/a");
  // The content of 1/a is "content 1/a", which has 11 bytes, so this evidence fits the file's
  // size.
  ContentObservation old = current_evidence(11);
  NativeSource old_source;
  old_source.stamp.logical_size = 11;
  (*h.read())->set_content_observation(a, old);
  // Only a gets evidence and a bound source in advance, so the tickets can be checked both with
  // and without earlier data.
  Runtime::bind_source(**h.read(), a, old_source);
  ContentPipeline p = ContentPipeline::plan({target_of(h)}, content_mode::full);
  std::vector<ContentPipeline::Claim> claims;
  // A claim takes an item out of the queue without building its ticket; prepare_tickets() then
  // builds the tickets for the whole batch together.
  for (int i = 0; i < 4; ++i) claims.push_back(std::get<ContentPipeline::Claim>(p.claim_item(false)));
  std::vector<std::optional<ContentReadTicket>> prepared = p.prepare_tickets(claims);
  std::vector<ContentReadTicket> tickets;
  // The optionals are dereferenced without a check because nothing has changed since the claims,
  // so none of the four can be stale.
  for (auto& ticket : prepared) tickets.push_back(std::move(*ticket));
  std::vector<NodeId> nodes;
  for (const ContentReadTicket& ticket : tickets) {
    nodes.push_back(ticket.node);
    EXPECT_EQ(ticket.existing, ticket.node == a ? std::optional(old) : std::nullopt) << ticket.path;
    EXPECT_EQ(ticket.recorded, ticket.node == a ? std::optional(old_source) : std::nullopt) << ticket.path;
  }
  // Both lists are sorted before they are compared, since the order of registered reads does not
  // matter.
  std::vector<NodeId> in_flight = (*h.read())->in_flight_read_nodes();
  std::sort(in_flight.begin(), in_flight.end());
  std::sort(nodes.begin(), nodes.end());
  EXPECT_EQ(in_flight, nodes) << "every ticket registered its read";

  // Of the three files without evidence, the first is removed from the
  // snapshot after its read and the second grows on disk before it: both
  // are told apart from the two current ones.
  using R = ContentPipeline::Recorded;
  // Starts with all four as current; the two exceptions are filled in at their positions, because
  // results are given in the order of the tickets.
  std::vector<R> expected(tickets.size(), R::current);
  std::vector<size_t> others;
  for (size_t i = 0; i < tickets.size(); ++i)
    if (tickets[i].node != a) others.push_back(i);
  ASSERT_EQ(others.size(), 3u);
  const size_t removed = others[0], grown = others[1];
  expected[removed] = R::outdated;
  expected[grown] = R::changed;
  std::vector<ContentReadOutcome> outcomes;
  for (size_t i = 0; i < tickets.size(); ++i) {
    // The file is rewritten just before its own read, so the read succeeds on the new content and
    // the mismatch with the snapshot is left for the recording to find.
    if (i == grown) t.file((*h.read())->relative_path(tickets[i].node), "grown since the scan");
    outcomes.push_back(read_ticket(tickets[i]));
  }
  (*h.write())->remove_node(tickets[removed].node);
  // The results are returned ticket by ticket, so one outdated and one changed item must not
  // affect their neighbours. The outcomes can still be used afterwards.
  EXPECT_EQ(p.record_outcomes(tickets, outcomes), expected);
  std::vector<size_t> current;
  for (size_t i = 0; i < tickets.size(); ++i) {
    const std::optional<ContentObservation> stored = (*h.read())->content_observation(tickets[i].node);
    // Evidence and source binding are checked together: a current item has both replaced, which
    // for a means its made-up values are gone, and a refused item has neither.
    const std::optional<NativeSource> bound = Runtime::source_binding(**h.read(), tickets[i].node);
    if (expected[i] == R::current) {
      current.push_back(i);
      const auto& evidence = std::get<SourceEvidence>(outcomes[i].result);
      EXPECT_EQ(stored, evidence.observation) << i;
      EXPECT_EQ(bound, evidence.source) << i;
    } else {
      EXPECT_FALSE(stored) << i;
      EXPECT_FALSE(bound) << i;
    }
  }

  // Evidence the nodes hold already is not written again.
  const uint64_t revision = (*h.read())->content_revision();
  std::vector<ContentReadTicket> again;
  std::vector<ContentReadOutcome> same;
  for (size_t i : current) {
    again.push_back(std::move(tickets[i]));
    same.push_back(outcomes[i]);
  }
  // Still reported as current although nothing is written: a and the one file of the other three
  // that was left alone.
  EXPECT_EQ(p.record_outcomes(again, same), (std::vector<R>{R::current, R::current}));
  EXPECT_EQ((*h.read())->content_revision(), revision);
}

// A batch whose claims went stale in places: the others keep their tickets,
// in claim order, also in lists that held the tickets of an earlier batch.
TEST_F(ContentHandOut, StaleClaimsOfABatchLeaveGapsOnlyWhereTheyStand) {
  for (const char* rel : {"a", "b", "c", "d"}) t.file(rel, std::string("content of ") + rel);
  // No gap, gaps in the middle and at the end, only the first, only the last, and a batch with
  // nothing left.
  const std::vector<std::set<size_t>> cases = {{}, {1, 3}, {0}, {3}, {0, 1, 2, 3}};
  for (const std::set<size_t>& removed : cases) {
    std::string name = "removed:";
    for (size_t i : removed) name += " " + std::to_string(i);
    SCOPED_TRACE(name);
    // The nodes are removed from the snapshot alone and the files stay on disk, so a fresh scan
    // gives each case all four again.
    SnapshotHandle h = scan();
    ContentPipeline p = ContentPipeline::plan({target_of(h)}, content_mode::full);
    std::vector<ContentPipeline::Claim> claims;
    for (int i = 0; i < 4; ++i) claims.push_back(std::get<ContentPipeline::Claim>(p.claim_item(false)));
    // The lane's lists, holding what an earlier batch left in them.
    std::vector<ContentReadTicket> tickets;
    // Index 7 cannot belong to a batch of four claims. If the list were added to instead of being
    // refilled, it would still be there after the call.
    std::vector<size_t> stale{7};
    // All claims are still current at this point. The call leaves four real tickets in the list,
    // which the second call has to replace.
    p.prepare_tickets_into(claims, tickets, stale);
    ASSERT_EQ(tickets.size(), 4u);
    EXPECT_TRUE(stale.empty());
    for (size_t i : removed) (*h.write())->remove_node(claims[i].item.node);

    std::vector<NodeId> expected_nodes;
    std::vector<size_t> expected_stale;
    for (size_t i = 0; i < claims.size(); ++i) {
      if (removed.contains(i))
        expected_stale.push_back(i);
      else
        expected_nodes.push_back(claims[i].item.node);
    }
    // The same claims are prepared again after the removals. With {1, 3} removed, the tickets are
    // those of claims 0 and 2 and the stale list is 1, 3.
    p.prepare_tickets_into(claims, tickets, stale);
    std::vector<NodeId> nodes;
    for (const ContentReadTicket& ticket : tickets) {
      nodes.push_back(ticket.node);
      // The path is compared as well as the node, since a ticket that reuses an old entry could
      // keep the earlier path.
      EXPECT_EQ(ticket.path, (*h.read())->full_path(ticket.node));
    }
    EXPECT_EQ(nodes, expected_nodes);
    EXPECT_EQ(stale, expected_stale);

    // This form keeps one place per claim and leaves it empty for a stale one, whereas the lists
    // above are closed up and name the gaps by index.
    std::vector<std::optional<ContentReadTicket>> prepared = p.prepare_tickets(claims);
    ASSERT_EQ(prepared.size(), claims.size());
    for (size_t i = 0; i < claims.size(); ++i) {
      EXPECT_EQ(prepared[i].has_value(), !removed.contains(i)) << i;
      if (prepared[i]) {
        EXPECT_EQ(prepared[i]->node, claims[i].item.node) << i;
      }
    }
  }
}

TEST_F(ContentHandOut, TicketsBuiltInLeftoverStringsNameOnlyTheirOwnFiles) {
  t.folder("sub");
  for (const char* rel : {"sub/a", "sub/bb"}) t.file(rel, std::string("content ") + rel);
  SnapshotHandle h = scan();
  const std::string root = (*h.read())->root_path();
  // Longer than any path built in this test, so remains of it would show at the end of a path that
  // was not fully replaced.
  const std::string longer(3 * root.size() + 40, 'x');
  // What lanes leave behind: nothing, fewer strings than the tickets need,
  // and leftovers both longer and shorter than the paths built in them.
  const std::vector<std::vector<std::string>> cases = {
      {}, {longer}, {longer, "y", root + "/sub/zzzzzzzzzzzz", std::string(root.size() + 4, 'z')}};
  for (const std::vector<std::string>& leftovers : cases) {
    // The snapshot is shared by all cases. A full plan hands out both files again even when an
    // earlier case has already recorded evidence for them.
    ContentPipeline p = ContentPipeline::plan({target_of(h)}, content_mode::full);
    std::vector<ContentPipeline::Claim> claims;
    for (int i = 0; i < 2; ++i) claims.push_back(std::get<ContentPipeline::Claim>(p.claim_item(false)));
    // A copy, because the call removes the strings it uses and the original list is needed for the
    // count.
    std::vector<std::string> spare = leftovers;
    std::vector<std::optional<ContentReadTicket>> prepared = p.prepare_tickets(claims, &spare);
    // Two tickets take up to four strings, so the lists of 0, 1 and 4 all end up empty; with too
    // few, the missing ones are made new.
    EXPECT_EQ(spare.size(), leftovers.size() - std::min<size_t>(leftovers.size(), 4)) << "each ticket takes two";
    std::vector<ContentReadTicket> tickets;
    std::vector<ContentReadOutcome> outcomes;
    std::set<std::string> paths;
    for (auto& ticket : prepared) {
      ASSERT_TRUE(ticket);
      const std::string expected = root + "/" + (*h.read())->relative_path(ticket->node);
      EXPECT_EQ(ticket->path, expected) << leftovers.size();
      // The read path is the ticket's second string and is built separately, so it is checked on
      // its own.
      EXPECT_EQ(ticket->record.read_path, expected) << leftovers.size();
      paths.insert(ticket->path);
      tickets.push_back(std::move(*ticket));
      outcomes.push_back(read_ticket(tickets.back()));
    }
    EXPECT_EQ(paths, (std::set<std::string>{root + "/sub/a", root + "/sub/bb"}));
    using R = ContentPipeline::Recorded;
    EXPECT_EQ(p.record_outcomes(tickets, outcomes), (std::vector<R>{R::current, R::current})) << leftovers.size();
  }
}

TEST_F(ContentHandOut, HardLinksTakeEvidenceReadEarlierInThePass) {
  t.file("a", "shared content");
  testing::make_hardlink(t / "a", t / "b");
  SnapshotHandle h = scan();
  // Both names are planned in this mode, so the second one can show that evidence is taken over
  // and not read again.
  ContentPipeline p = ContentPipeline::plan({target_of(h)}, content_mode::integrity);
  ContentNext first = p.next_item(false);
  auto& one = std::get<ContentReadTicket>(first.value);
  EXPECT_TRUE(one.hardlinked);
  EXPECT_FALSE(one.alias_table) << "nothing read yet";
  ContentReadOutcome read = read_ticket(one);
  // Recording the first name is what makes its evidence available to later tickets of the same
  // file; the alias table is missing before and present on the next ticket.
  p.complete_item(std::move(one), std::move(read));
  ContentNext second = p.next_item(false);
  auto& two = std::get<ContentReadTicket>(second.value);
  ASSERT_TRUE(two.alias_table);
  // The second name is only stat'ed. Both names lead to the same file, so its source is found in
  // the table under what the first read saw.
  auto source = stat_native_source(two.path);
  ASSERT_TRUE(source);
  auto hit = ContentPipeline::find_alias(two.alias_table, *source);
  ASSERT_TRUE(hit);
  // Checks through the second path that the file is still the version the evidence belongs to, and
  // returns evidence that can be recorded for this name.
  auto confirmed = reopen_unchanged_source(*hit, two.path);
  ASSERT_TRUE(confirmed);
  ContentReadOutcome outcome;
  outcome.result = *confirmed;
  // Tells the pipeline that the evidence was taken over. It is counted as alias evidence and also
  // as a full observation, hence 1 and 2 below.
  outcome.from_alias = true;
  p.complete_item(std::move(two), std::move(outcome));
  EXPECT_EQ(p.stats().alias_evidence, 1u);
  EXPECT_EQ(p.stats().full_observations, 2u);
  NativeSource other = *source;
  other.stamp.logical_size += 1;
  EXPECT_FALSE(ContentPipeline::find_alias(two.alias_table, other)) << "another version of the file";
}

}  // namespace
}  // namespace qv
