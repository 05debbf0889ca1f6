/*
 * Tests how listing batches are applied to a snapshot, using hand-made records and snapshots
 * rooted at "/r" in memory. Most tests build a batch with batch_for, apply it through the fixture
 * and then check nodes, totals and the subfolders asked for next. A batch copies the snapshot's
 * epoch and mutation count when it is made, so it has to be built after the changes it should know
 * about. Tests that look at single steps or at state kept between chunks call apply_scan_batch
 * directly, because the fixture loops until done and then resets the pending state.
 */
#include "fssnap/apply_scan_batch.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>

#include "fsclassify/classification_rules.hpp"
#include "fssnap/ignored_paths.hpp"
#include "fssnap/scan_timing.hpp"

namespace qv {
namespace {

// Records view their text; the tests' texts stay put until the end.
std::string_view stored(std::string text) {
  // A deque leaves its elements where they are when it grows at the end. A vector would move the
  // strings, and views of short texts kept inside the string objects would dangle.
  static std::deque<std::string> texts;
  return texts.emplace_back(std::move(text));
}

FileRecord file(std::string name, uint64_t size, int64_t time = 100, uint32_t flags = 0) {
  FileRecord f;
  f.name = stored(std::move(name));
  f.size = size;
  // Rounds up to whole blocks of 4096, the unit the expected folder sizes are made of: 1 and 10
  // give 4096, 5000 gives 8192, 9000 and 10000 give 12288.
  f.allocated = (size + 4095) / 4096 * 4096;
  f.time = time;
  f.flags = flags;
  return f;
}

// The path is built directly below "/r" even when the record is used for a deeper folder, so only
// tests of top-level folders can compare it.
FolderRecord folder(std::string name, uint32_t flags = flag::FOLDER) {
  return {stored(name), stored("/r/" + name), flags};
}

// A batch for `node` as the listing would send it for a folder work item
// made now.
ScanBatch batch_for(const Snapshot& s, NodeId node, bool final_chunk = true) {
  ScanBatch b;
  // The present epoch and mutation count make the batch current. Tests of rejection either alter
  // the epoch or change the snapshot after this point.
  b.epoch = s.epoch();
  b.mutation_count = s.mutation_count();
  b.node = node;
  b.has_children = !s.children(node).empty();
  b.final_chunk = final_chunk;
  // Only the final chunk carries a listing time; a partial one leaves it empty.
  b.listing_ms = final_chunk ? std::optional<uint64_t>(0) : std::nullopt;
  return b;
}

// Each test starts with a snapshot holding only its root, an empty pending state and fresh timing.
class ApplyBatch : public ::testing::Test {
 protected:
  // Applies until done, as the update thread does over several holds.
  ApplyOutcome apply(const ScanBatch& b, bool is_rescan = false, const IgnoredPaths* ignored = nullptr) {
    ApplyOutcome all;
    for (;;) {
      // Every round gets the same batch and the same pending state, which is how a later step
      // knows what earlier ones left over.
      auto outcome = apply_scan_batch(is_rescan, s, b, pending, timing, ignored);
      EXPECT_TRUE(outcome.has_value()) << outcome.error().display();
      if (!outcome) return all;
      all.applied = outcome->applied;
      // Steps may each report subfolders, so they are gathered; `applied` is simply that of the
      // last step.
      for (auto& r : outcome->subfolders) all.subfolders.push_back(std::move(r));
      if (outcome->done) break;
    }
    // Work left for one folder must not reach the next batch. Tests that need the state to survive
    // between calls therefore bypass this helper.
    pending = PendingFolder();
    return all;
  }
  // Gives the first live child of that name, or kNoNode. A removed node is passed over, so after a
  // removal this finds only a newer node of the same name.
  NodeId child(NodeId parent, std::string_view name) const {
    for (NodeId c : s.children(parent))
      if (s.node_name_bytes(c) == name && !is_removed(s.flags(c))) return c;
    return kNoNode;
  }
  // Compares nothing with fixed numbers: the snapshot checks its own totals and describes a
  // mismatch, which becomes the failure text.
  void expect_exact() {
    if (auto problem = s.verify_totals()) ADD_FAILURE() << *problem;
  }

  Snapshot s{"/r"};
  PendingFolder pending;
  ScanTiming timing;
};

TEST_F(ApplyBatch, NewFolderAppendsEverythingWithTotalsAndAsksForItsSubfolders) {
  ScanBatch b = batch_for(s, kRootId);
  b.files = {file("a", 10, 50), file("b", 5000, 70)};
  b.folders = {folder("sub"), folder(".hid", flag::FOLDER | flag::HIDDEN_NAME)};
  // Two kinds of entry error: one without the folder flag, which counts as a file below, and an
  // ignored folder, which is kept as a node but left out of the folder count.
  b.entry_errors = {{"bad", "Failed to get metadata: Permission denied", true, 0},
                    {"skip", std::string(kUserIgnored), false, flag::FOLDER}};
  b.skipped_folders = {{"mnt", flag::FOLDER, std::nullopt, SkipReason::CrossFilesystemMount}};
  ApplyOutcome out = apply(b);

  EXPECT_TRUE(out.applied);
  ASSERT_EQ(out.subfolders.size(), 2u);
  EXPECT_EQ(out.subfolders[0].node, child(kRootId, "sub"));
  EXPECT_EQ(out.subfolders[0].path(), "/r/sub");
  // The hidden state goes along with the request: 0 for "sub", 1 for ".hid", whose record carries
  // HIDDEN_NAME.
  EXPECT_EQ(out.subfolders[0].hidden, 0);
  EXPECT_TRUE(out.subfolders[0].full_listing);
  EXPECT_EQ(out.subfolders[1].hidden, 1);
  EXPECT_EQ(s.node(kRootId).size, 4096u + 8192u);
  EXPECT_EQ(s.node(kRootId).count, 3u);  // two files and the failed one
  // The newer of the two file times, 50 and 70.
  EXPECT_EQ(s.node(kRootId).modified, 70);
  EXPECT_EQ(s.folder_count(kRootId), 3u);  // sub, .hid and mnt; an ignored folder does not count
  EXPECT_EQ(*s.error_text(child(kRootId, "skip")), kUserIgnored);
  EXPECT_NE(s.skipped_directory(child(kRootId, "mnt")), nullptr);
  // A first listing marks nothing as newly added; only a rescan does, as the next test checks. The
  // loop starts at 1 to leave out the root.
  for (NodeId id = 1; id < s.node_count(); ++id) EXPECT_FALSE(s.flags(id) & flag::NEWLY_ADDED) << id;
  EXPECT_TRUE(s.flags(child(kRootId, "sub")) & flag::PENDING);
  expect_exact();
}

TEST_F(ApplyBatch, RescanKeepsIdsUpdatesChangedFilesAddsAndRemoves) {
  ScanBatch first = batch_for(s, kRootId);
  first.files = {file("grows", 100), file("same", 10), file("gone", 9000)};
  first.folders = {folder("sub")};
  apply(first);
  const NodeId sub = child(kRootId, "sub");
  ScanBatch inner = batch_for(s, sub);
  inner.files = {file("deep", 1)};
  apply(inner);
  // The ids are taken before the rescan, so that the checks can tell an updated node from a new
  // one of the same name.
  const NodeId grows = child(kRootId, "grows"), same = child(kRootId, "same"), gone = child(kRootId, "gone");

  ScanBatch again = batch_for(s, kRootId);
  again.files = {file("grows", 10000, 300), file("same", 10), file("new", 1)};
  again.folders = {folder("sub")};
  ApplyOutcome out = apply(again, /*is_rescan=*/true);

  EXPECT_EQ(child(kRootId, "grows"), grows);
  EXPECT_EQ(s.node(grows).size, 10000u);
  EXPECT_EQ(s.node(grows).modified, 300);
  EXPECT_FALSE(s.flags(grows) & flag::NEWLY_ADDED);
  EXPECT_EQ(child(kRootId, "same"), same);
  // The removed node is still readable by its old id and carries the removed mark, whereas child()
  // would no longer find it.
  EXPECT_TRUE(is_removed(s.flags(gone)));
  const NodeId added = child(kRootId, "new");
  ASSERT_NE(added, kNoNode);
  EXPECT_TRUE(s.flags(added) & flag::NEWLY_ADDED);
  // A full listing asks for every known subfolder again.
  ASSERT_EQ(out.subfolders.size(), 1u);
  EXPECT_EQ(out.subfolders[0].node, sub);
  // "grows" now takes 12288; "same", "new" and "deep" inside "sub" take 4096 each. The 12288 of
  // "gone" must have been taken off again.
  EXPECT_EQ(s.node(kRootId).size, 12288u + 4096u + 4096u + 4096u);
  EXPECT_EQ(s.node(kRootId).modified, 300);
  expect_exact();
}

TEST_F(ApplyBatch, KnownFileListedNormallyLosesItsErrorTextAndFlag) {
  ScanBatch first = batch_for(s, kRootId);
  // The file is first known only through its failed metadata, so it has a node with an error text
  // but no size.
  first.entry_errors = {{"f", "Failed to get metadata: Input/output error", true, 0}};
  apply(first);
  const NodeId f = child(kRootId, "f");
  ASSERT_TRUE(s.flags(f) & flag::HAS_ERROR);

  ScanBatch again = batch_for(s, kRootId);
  again.files = {file("f", 20)};
  apply(again, true);
  // The node is repaired in place: same id, with both the flag and the text gone, since one
  // without the other would leave a half-cleared error.
  EXPECT_EQ(child(kRootId, "f"), f);
  EXPECT_FALSE(s.flags(f) & flag::HAS_ERROR);
  EXPECT_EQ(s.error_text(f), nullptr);
  // 20 bytes take one block, and nothing of the failed entry adds to it.
  EXPECT_EQ(s.node(kRootId).size, 4096u);
  expect_exact();
}

TEST_F(ApplyBatch, IncompleteListingRemovesNothing) {
  ScanBatch first = batch_for(s, kRootId);
  first.files = {file("a", 1), file("b", 1)};
  apply(first);
  ScanBatch again = batch_for(s, kRootId);
  again.files = {file("a", 1)};
  again.listing_error = "Failed to read entry: Input/output error";
  // The listing broke off, so the absence of "b" does not prove that it is gone. Removing it would
  // lose a file that may still exist.
  again.listing_incomplete = true;
  apply(again, true);
  EXPECT_NE(child(kRootId, "b"), kNoNode);
  // The listing's failure is recorded on the listed folder itself, not on a child.
  EXPECT_EQ(*s.error_text(kRootId), "Failed to read entry: Input/output error");
  expect_exact();
}

TEST_F(ApplyBatch, ManyVanishedChildrenAreRemovedOverSeveralSteps) {
  // Must be more than one step's removals and no more than two, or the expected pair of steps
  // below no longer holds.
  constexpr size_t kCount = 20000;
  ScanBatch first = batch_for(s, kRootId);
  for (size_t i = 0; i < kCount; ++i) first.files.push_back(file("f" + std::to_string(i), 1));
  apply(first);

  // A final batch without entries says that every known child has vanished.
  ScanBatch empty = batch_for(s, kRootId);
  auto step1 = apply_scan_batch(true, s, empty, pending, timing, nullptr);
  ASSERT_TRUE(step1);
  EXPECT_FALSE(step1->done);
  // The first step removes kRemovalsPerStep children and leaves the others queued in the pending
  // state.
  EXPECT_EQ(pending.to_remove.size(), kCount - kRemovalsPerStep);
  // The same batch is passed again; the queue in `pending` lets this call carry on where the first
  // stopped.
  auto step2 = apply_scan_batch(true, s, empty, pending, timing, nullptr);
  ASSERT_TRUE(step2);
  EXPECT_TRUE(step2->done);
  EXPECT_EQ(s.node(kRootId).count, 0u);
  EXPECT_EQ(s.node(kRootId).size, 0u);
  expect_exact();
}

TEST_F(ApplyBatch, FileNamedLikeAnExpandedArchiveUpdatesOnlyItsSize) {
  ScanBatch first = batch_for(s, kRootId);
  first.folders = {folder("pack.zip", flag::FOLDER)};
  apply(first);
  const NodeId archive = child(kRootId, "pack.zip");
  // Turns the plain folder into an expanded archive by hand, with one member below it that the
  // listing of the disk cannot name.
  s.node_mut(archive).flags |= flag::EXPANDED_ARCHIVE;
  s.add_file_node(*s.names().intern("member"), archive, 7, 0, 0, false, 1, std::nullopt);

  ScanBatch again = batch_for(s, kRootId);
  again.files = {file("pack.zip", 9000)};
  apply(again, true);
  EXPECT_EQ(child(kRootId, "pack.zip"), archive);
  // The archive keeps its id, its member and its file length of 9000, while the root is charged
  // the allocated 12288.
  EXPECT_EQ(s.node(archive).size, 9000u);
  EXPECT_EQ(s.children(archive).size(), 1u);
  EXPECT_EQ(s.node(kRootId).size, 12288u);
  EXPECT_EQ(s.node(kRootId).count, 1u);
}

TEST_F(ApplyBatch, KnownSubfolderIsListedAgainOnlyWhenItNeedsTo) {
  ScanBatch first = batch_for(s, kRootId);
  first.folders = {folder("plain"), folder("hides"), folder("was_skipped")};
  apply(first);
  // Skipped in the snapshot, yet the refresh below lists it as an ordinary folder.
  s.mark_skipped(child(kRootId, "was_skipped"), SkippedDirectory{SkipReason::CrossFilesystemMount, std::nullopt});

  ScanBatch refresh = batch_for(s, kRootId);
  // Without a full listing, a known subfolder is asked for only with a reason: "hides" has become
  // hidden and "was_skipped" is no longer skipped. "plain" is unchanged and stays out.
  refresh.full_listing = false;
  refresh.folders = {folder("plain"), folder("hides", flag::FOLDER | flag::HIDDEN_NAME), folder("was_skipped")};
  ApplyOutcome out = apply(refresh, true);
  std::vector<NodeId> listed;
  for (const SubfolderRecord& r : out.subfolders) listed.push_back(r.node);
  EXPECT_EQ(listed, (std::vector<NodeId>{child(kRootId, "hides"), child(kRootId, "was_skipped")}));
  // Being listed normally also clears the old skip mark.
  EXPECT_EQ(s.skipped_directory(child(kRootId, "was_skipped")), nullptr);
}

TEST_F(ApplyBatch, SkippedErrorOnAKnownFolderEmptiesIt) {
  ScanBatch first = batch_for(s, kRootId);
  first.folders = {folder("odd")};
  apply(first);
  const NodeId odd = child(kRootId, "odd");
  ScanBatch inner = batch_for(s, odd);
  inner.files = {file("x", 5000)};
  apply(inner);

  ScanBatch again = batch_for(s, kRootId);
  // The folder flag makes this an error on the known folder "odd", not on a file of that name.
  again.entry_errors = {{"odd", "Skipped: unsupported file type", false, flag::FOLDER}};
  apply(again, true);
  // The node survives with its id and takes the error text, but its contents and the 8192 they
  // took are dropped.
  EXPECT_EQ(child(kRootId, "odd"), odd);
  EXPECT_TRUE(s.children(odd).empty());
  EXPECT_EQ(s.node(odd).size, 0u);
  EXPECT_EQ(*s.error_text(odd), "Skipped: unsupported file type");
}

TEST_F(ApplyBatch, RejectedFinalChunkAsksForTheNearestListableFolder) {
  ScanBatch first = batch_for(s, kRootId);
  first.folders = {folder("a")};
  apply(first);
  const NodeId a = child(kRootId, "a");
  ScanBatch inner = batch_for(s, a);
  inner.folders = {folder("b")};
  apply(inner);
  const NodeId b = child(a, "b");

  // The batch was made before its folder was removed and revived.
  ScanBatch late = batch_for(s, b);
  // Both changes come after the batch was made, so its copied counts are out of date and it must
  // be refused.
  s.record_mutation(b);
  s.record_structural_mutation();
  ApplyOutcome again = apply(late);
  EXPECT_FALSE(again.applied);
  // A refused final chunk would leave the folder unlisted, so the outcome asks for "b" again, in
  // full.
  ASSERT_EQ(again.subfolders.size(), 1u);
  EXPECT_EQ(again.subfolders[0].node, b);
  EXPECT_TRUE(again.subfolders[0].full_listing);

  // An unsuitable folder hands the listing to its parent ...
  s.mark_skipped(b, SkippedDirectory{SkipReason::Link, std::nullopt});
  // This batch is current; it is refused because "b" itself is now marked as skipped.
  ScanBatch to_skipped = batch_for(s, b);
  ApplyOutcome parent = apply(to_skipped);
  ASSERT_EQ(parent.subfolders.size(), 1u);
  EXPECT_EQ(parent.subfolders[0].node, a);
  // The parent "a" has to look at "b" afresh, which takes no full listing of everything below it.
  EXPECT_FALSE(parent.subfolders[0].full_listing);

  // ... and an unsuitable root leaves nothing to list; a partial chunk never asks.
  s.set_error(kRootId, std::string(kUserIgnored));
  EXPECT_TRUE(apply(batch_for(s, b)).subfolders.empty());
  // The root is made suitable again, so the empty result below comes from the partial, cancelled
  // chunk and not from the ignored root.
  s.clear_error(kRootId);
  ScanBatch partial = batch_for(s, b, /*final_chunk=*/false);
  partial.cancelled = true;
  EXPECT_TRUE(apply(partial).subfolders.empty());
}

TEST_F(ApplyBatch, RejectedChunkFailsTheRestOfItsFolder) {
  ScanBatch chunk = batch_for(s, kRootId, false);
  // One epoch ahead of the snapshot, so this chunk is refused.
  chunk.epoch = s.epoch() + 1;
  auto first = apply_scan_batch(false, s, chunk, pending, timing, nullptr);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->applied);
  ScanBatch last = batch_for(s, kRootId);
  last.files = {file("x", 1)};
  // This chunk is current on its own and would be applied alone. It is refused because `pending`,
  // shared by both calls, remembers the failed one; applying it would show a folder with only part
  // of its entries.
  auto second = apply_scan_batch(false, s, last, pending, timing, nullptr);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->applied);
  EXPECT_TRUE(s.children(kRootId).empty());
}

TEST_F(ApplyBatch, IndexNamingANodeOutsideTheTableFailsBeforeTouchingIt) {
  pending.existing_children.emplace();
  // Plants a bad index entry: "x" points to node 99999 while the table holds only the root.
  pending.existing_children->insert(*s.names().intern("x"), false, 99999);
  ScanBatch b = batch_for(s, kRootId);
  b.files = {file("x", 1)};
  auto outcome = apply_scan_batch(true, s, b, pending, timing, nullptr);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(), "Missing node for id 99999");
  // The id is checked before any change, so the failure leaves no new node and no size behind.
  EXPECT_EQ(s.node_count(), 1u);
  EXPECT_EQ(s.node(kRootId).size, 0u);
}

TEST_F(ApplyBatch, HardlinksInOneFolderCountTheirSpaceOnce) {
  ScanBatch b = batch_for(s, kRootId);
  for (const char* name : {"one", "two"}) {
    FileRecord f = file(name, 10000, 5, flag::HARDLINK);
    f.link_count = 2;
    // The same inode and a link count of 2 on both records make them two names of one file.
    f.inode = 77;
    b.files.push_back(f);
  }
  apply(b);
  // 10000 bytes take 12288 once; counting each name would give 24576.
  EXPECT_EQ(s.node(kRootId).size, 12288u);
  EXPECT_EQ(s.hardlink_group_of(child(kRootId, "one")), 2u);
  expect_exact();
}

TEST_F(ApplyBatch, IgnoredFolderInARescanIsEmptiedAndMarked) {
  ScanBatch first = batch_for(s, kRootId);
  first.folders = {folder("cache")};
  apply(first);
  const NodeId cache = child(kRootId, "cache");
  ScanBatch inner = batch_for(s, cache);
  inner.files = {file("blob", 8000)};
  apply(inner);

  // The path becomes ignored only after the folder was listed, so its contents are already in the
  // snapshot.
  IgnoredPaths ignored({"cache"});
  // The batch is for the ignored folder itself and still brings "blob", which must not be added
  // again.
  ScanBatch again = batch_for(s, cache);
  again.files = {file("blob", 8000)};
  apply(again, true, &ignored);
  EXPECT_EQ(*s.error_text(cache), kUserIgnored);
  // The 8192 of "blob" leave the root's total too, and the folder no longer counts as one.
  EXPECT_EQ(s.node(kRootId).size, 0u);
  EXPECT_EQ(s.folder_count(kRootId), 0u);
  expect_exact();
}

// Names hashed by the listing are only trusted under this snapshot's own
// keys: a batch hashed for another pool (a replaced snapshot's, say) is
// interned with fresh hashes, so a known name keeps its id either way.
TEST_F(ApplyBatch, NamesHashedByTheListingFindTheirKnownIds) {
  ScanBatch first = batch_for(s, kRootId);
  first.files = {file("known.txt", 1)};
  first.folders = {folder("sub"), folder("other")};
  apply(first);
  const NameId known = s.node(child(kRootId, "known.txt")).name;
  // No further names may be stored from here on: a name interned twice under different hashes
  // would raise this number.
  const size_t names_before = s.names().size();

  NamePool foreign;
  struct Case {
    const char* folder;
    NameHashKeys keys;
  };
  // The first case hashes with this snapshot's own keys, the second with those of an unrelated
  // pool.
  for (const Case& c : {Case{"sub", s.names().hash_keys()}, Case{"other", foreign.hash_keys()}}) {
    ScanBatch b = batch_for(s, child(kRootId, c.folder));
    b.name_keys = c.keys;
    FileRecord f = file("known.txt", 1);
    // The hashes agree with the keys named in the batch, so in the second case only the comparison
    // with the snapshot's keys can tell that they are of no use here.
    f.name_hash = c.keys.hash(f.name);
    FolderRecord d = folder("sub");
    d.name_hash = c.keys.hash(d.name);
    b.files = {f};
    b.folders = {d};
    apply(b);
    EXPECT_EQ(s.node(child(child(kRootId, c.folder), "known.txt")).name, known) << c.folder;
    EXPECT_EQ(s.node(child(child(kRootId, c.folder), "sub")).name, s.node(child(kRootId, "sub")).name) << c.folder;
  }
  EXPECT_EQ(s.names().size(), names_before);
  expect_exact();
}

// A folder listed without children gets its behaviour flags from the names
// its listing let through the rules' name filter, checked while the batch
// is applied: every folder must end up with the flags its rules give, as
// when every child's name is looked up, whatever kind of record carried the
// name, in whichever chunk, and also when the rules change between chunks.
TEST(ApplyBatchBehaviour, ListedNamesGiveTheFlagsTheRulesGive) {
  // Compiles a document with a single rule that asks for both collapse and exclude_hash on the
  // nodes it matches. Only the match part differs between cases.
  auto rules_with = [](const std::string& match) {
    std::string doc =
        "schema: quorvan.classification/v1\nclasses:\n  a: {label: A}\nrules:\n"
        "  - {id: r, description: d, evidence: declared, emit: {classes: [a], scope: node, behavior: {collapse: "
        "true, exclude_hash: true}}, match: " +
        match + "}\n";
    auto compiled = ClassificationRules::compile(doc);
    EXPECT_TRUE(compiled) << compiled.error().display();
    return std::make_shared<const ClassificationRules>(std::move(*compiled));
  };
  const std::vector<std::string> matches = {
      // A file name one level down, in any letter case.
      "{kind: directory, entries: [{path: {glob: [pyvenv.cfg], case: ascii-insensitive}, match: {kind: file}}]}",
      // The folder's own name and an entry of it.
      "{kind: directory, name: {glob: [.git], case: ascii-insensitive}, entries: [{path: {glob: [HEAD]}, match: "
      "{kind: file}}]}",
      // A name two levels down.
      "{kind: directory, entries: [{path: {glob: ['Contents/Info.plist']}, match: {kind: file}}]}",
      // No literal name: every folder is evaluated.
      "{kind: directory, name: {glob: ['p*']}}",
  };
  for (const std::string& match : matches) {
    for (bool change_between_chunks : {false, true}) {
      SCOPED_TRACE(match + (change_between_chunks ? " (rules changed)" : ""));
      Snapshot s("/r");
      s.classification().set_rules(rules_with(match));
      ScanTiming timing;
      std::map<NodeId, PendingFolder> pending;
      auto apply = [&](const ScanBatch& b) {
        // Each folder has its own pending state, kept between its chunks and dropped after the
        // final one.
        auto outcome = apply_scan_batch(false, s, b, pending[b.node], timing, nullptr);
        // A failed ASSERT leaves only this lambda, not the test around it.
        ASSERT_TRUE(outcome && outcome->done);
        if (b.final_chunk) pending.erase(b.node);
      };
      ScanBatch top = batch_for(s, kRootId);
      top.folders = {folder("proj"), folder("app"), folder(".GIT")};
      apply(top);
      // The nodes are found by position, so these indexes follow the order of the records in
      // `top`.
      const NodeId app = s.children(kRootId)[1];
      const NodeId git = s.children(kRootId)[2];
      ScanBatch contents = batch_for(s, app);
      contents.folders = {folder("Contents")};
      apply(contents);
      ScanBatch info = batch_for(s, s.children(app)[0]);
      info.files = {file("Info.plist", 1), file("notes", 1)};
      apply(info);
      ScanBatch head = batch_for(s, git);
      head.files = {file("HEAD", 1)};
      apply(head);

      const NodeId proj = s.children(kRootId)[0];
      ScanBatch first = batch_for(s, proj, false);
      // The odd letter case checks that the name filter honours rules that ignore case.
      first.files = {file("readme", 1), file("Pyvenv.CFG", 1)};
      apply(first);
      // Takes the next match in the list and wraps from the last to the first: index 3 gives (3 +
      // 1) % 4 = 0. The 4 is the length of `matches` and must follow it. Names from the first
      // chunk were filtered under the old rules, so the final flags must not rest on that result.
      if (change_between_chunks) s.classification().set_rules(rules_with(matches[(&match - matches.data() + 1) % 4]));
      ScanBatch last = batch_for(s, proj);
      // The first chunk has already added children, so batch_for would say true here.
      last.has_children = false;  // as the folder's work item said
      last.folders = {folder("pkg"), folder(".git")};
      // "HEAD" arrives as a failed entry and "Contents" as a skipped folder, so that names on
      // these records are seen by the filter too.
      last.entry_errors = {{stored("HEAD"), "Permission denied", true, 0, false}};
      last.skipped_folders = {{stored("Contents"), flag::FOLDER, std::nullopt, SkipReason::CrossFilesystemMount, false}};
      apply(last);

      // After a change of rules only the folder listed since is up to date.
      auto rules = s.classification().effective_rules();
      const std::vector<NodeId> folders =
          change_between_chunks ? std::vector<NodeId>{proj} : std::vector<NodeId>{kRootId, proj, app, git};
      for (NodeId f : folders) {
        // The expected flags come from evaluating the rules on the finished node, independent of
        // the filter used while applying.
        BehaviorFlags b = rules->behavior_of_node(s, f);
        EXPECT_EQ((s.flags(f) & flag::COLLAPSE) != 0, b.collapse) << s.full_path(f);
        EXPECT_EQ((s.flags(f) & flag::EXCLUDE_HASH) != 0, b.exclude_hash) << s.full_path(f);
      }
    }
  }
}

TEST(RollUpEntryTotals, StopsBytesAtAnExpandedArchiveButNotCountsOrTimes) {
  Snapshot s("/r");
  NodeId a = s.add_folder_node(*s.names().intern("a"), kRootId, 0);
  // The chain is root, "a", "arc", "in", with the archive in the middle so that there are folders
  // on both sides of it.
  NodeId arc = s.add_folder_node(*s.names().intern("arc"), a, flag::EXPANDED_ARCHIVE);
  NodeId in = s.add_folder_node(*s.names().intern("in"), arc, 0);
  roll_up_entry_totals(s, in, 100, 2, 40);
  EXPECT_EQ(s.node(in).size, 100u);
  // An archive's size is that of its file, so the 100 bytes of its contents stop below it. The
  // count of 2 and the time 40 go on to the root.
  EXPECT_EQ(s.node(arc).size, 0u);
  EXPECT_EQ(s.node(kRootId).size, 0u);
  EXPECT_EQ(s.node(kRootId).count, 2u);
  EXPECT_EQ(s.node(kRootId).modified, 40);
  // Time only: the walk stops where a folder is already as new.
  s.node_mut(a).modified = 90;
  // 60 raises "arc" from 40 and stops at "a", which already has 90. The root stays at 40 although
  // 60 is newer, which proves that the walk never reached it.
  roll_up_entry_totals(s, in, 0, 0, 60);
  EXPECT_EQ(s.node(arc).modified, 60);
  EXPECT_EQ(s.node(a).modified, 90);
  EXPECT_EQ(s.node(kRootId).modified, 40);
}

}  // namespace
}  // namespace qv
