// The content status of node rows on a small snapshot with fake content
// jobs and fake integrity totals, and the hash indicator made from it.
#include "app_fs/render_ctx/content_status.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app_fs/content_work/content_job.hpp"
#include "app_fs/integrity_work/integrity_report_rows.hpp"
#include "app_fs/integrity_work/integrity_view.hpp"
#include "app_fs/render_ctx/row_render_context.hpp"
#include "fssnap/content/blake3_hasher.hpp"
#include "fssnap/content/content_job_state.hpp"
#include "fssnap/content/task_control.hpp"
#include "fsutils/format.hpp"
#include "qvtest/plain_text.hpp"
#include "qvtest/tree_fixture.hpp"

namespace qv {
namespace {

using test::file;
using test::folder;

// The ages in the expected texts are measured back from this fixed time, so the results don't
// depend on the clock of the machine.
constexpr int64_t kNow = 1'700'000'000;
// Not 0, so a lookup that ignored the slot and used a default one would miss the states the jobs
// keep under this slot.
constexpr uint16_t kSlot = 2;

// An observation of 10 bytes, the size of the fixture's files. The digest repeats one byte, so its
// hex text is easy to predict and two files get different digests by passing different fills.
// Without `at` the time stays unset, which is a case of its own in the status text.
ContentObservation evidence(uint8_t fill, std::optional<int64_t> at, bool stale = false) {
  ContentObservation o;
  o.stamp.logical_size = 10;
  if (at) o.observed_at = ContentTime{*at, 0};
  o.digest.fill(fill);
  o.stale = stale;
  return o;
}

// The members are initialised in the order they are declared: `s` has to come before the nodes,
// because each node initialiser adds to it. Three files lie below `dir`, so its coverage totals
// count to 3; `loose` sits at the root and is not part of them.
struct Fixture {
  Snapshot s{"/data/root"};
  NodeId dir = folder(s, "dir");
  NodeId a = file(s, "dir/a", 10);
  NodeId b = file(s, "dir/b", 10);
  NodeId c = file(s, "dir/c", 10);
  NodeId empty = folder(s, "empty");
  NodeId loose = file(s, "loose", 10);
  std::vector<ContentJob> jobs;
  IntegrityViews integrity;

  // The inputs are put together again on each call, so a test can change `jobs`, `integrity` or
  // the snapshot and see the effect in the next status.
  ContentStatus status(NodeId id) {
    return content_coverage_tooltip({jobs, &integrity, kNow}, id, kSlot, s);
  }
  std::string text(NodeId id) { return test::plain(status(id).text); }
  // A job whose plan covers the slot at `epoch` (the snapshot's by default).
  ContentJob job(std::optional<uint64_t> epoch = std::nullopt) {
    // Control and state are held by shared pointers, so the copy returned to the test and the one
    // kept in `jobs` act on the same job. This stays true when the vector grows and moves its
    // elements.
    ContentJob j{std::make_shared<TaskControl>(), std::make_shared<ContentJobState>()};
    j.state->target_epochs[kSlot] = epoch.value_or(s.epoch());
    jobs.push_back(j);
    return j;
  }
};

TEST(ContentStatus, RuleAlone) {
  Fixture f;
  ContentStatus plain = f.status(f.loose);
  EXPECT_EQ(test::plain(plain.text), "Include in content hashing");
  EXPECT_TRUE(plain.included);
  EXPECT_FALSE(plain.rule_here);
  EXPECT_EQ(plain.content_mark, 0);
  // 255 means that no integrity totals were found for the node. It differs from 0, which is a mark
  // that found totals can have.
  EXPECT_EQ(plain.integrity_mark, 255);
  EXPECT_EQ(hash_status_view(plain), std::nullopt);

  // The rule is set on the folder only. The file below must take it over in `included`, while
  // `rule_here` stays false for it and is true just for the folder itself.
  f.s.set_content_state(f.dir, HashingRule::Exclude);
  ContentStatus below = f.status(f.a);
  EXPECT_EQ(test::plain(below.text), "Hash excluded");
  EXPECT_FALSE(below.included);
  EXPECT_FALSE(below.rule_here);
  EXPECT_EQ(hash_status_view(below), std::nullopt);  // inherits its folder's rule: nothing to show

  ContentStatus here = f.status(f.dir);
  EXPECT_TRUE(here.rule_here);
  EXPECT_FALSE(here.included);
  // Stops the test when there is no view, since the next line reads through the optional.
  ASSERT_TRUE(hash_status_view(here));
  EXPECT_EQ(hash_status_view(here)->icon, 0);

  // Evidence of an excluded file: excluded first, never the include item.
  f.s.set_content_observation(f.a, evidence(1, kNow - 90));
  std::string text = f.text(f.a);
  // A reverse search limited to position 0 matches only at the start, so this checks the beginning
  // of the text and leaves the age and digest lines after it open.
  EXPECT_EQ(text.rfind("Hash excluded · Full observation\n", 0), 0u) << text;
  EXPECT_EQ(text.find("Include in content hashing"), std::string::npos);
}

TEST(ContentStatus, Evidence) {
  Fixture f;
  f.s.set_content_observation(f.a, evidence(0xab, kNow - 90));
  // The time given here plays no part, as only the digest is used. Each byte 0xab becomes the two
  // digits "ab".
  std::string hex = digest_hex(evidence(0xab, 0).digest);
  EXPECT_EQ(hex, "abababababababababababababababababababababababababababababababab");
  ContentStatus current = f.status(f.a);
  EXPECT_EQ(test::plain(current.text), "Full observation\nFull observation · " + format_age(kNow - 90, kNow) + "\n" + hex);
  EXPECT_EQ(current.content_mark, 2);

  // Only the stale flag differs from the observation before. Age and digest are still shown, but
  // the wording changes and the mark falls from 2 to 0.
  f.s.set_content_observation(f.a, evidence(0xab, kNow - 90, true));
  ContentStatus stale = f.status(f.a);
  EXPECT_EQ(test::plain(stale.text), "Stale hash\nStale hash · " + format_age(kNow - 90, kNow) + "\n" + hex);
  EXPECT_EQ(stale.content_mark, 0);

  f.s.set_content_observation(f.a, evidence(0xab, std::nullopt));
  EXPECT_EQ(f.text(f.a), "Full observation\nFull observation · Read age unknown\n" + hex);
}

TEST(ContentStatus, FolderCoverage) {
  Fixture f;
  // Without content state and without a job, no coverage at all.
  EXPECT_EQ(f.text(f.dir), "Include in content hashing");

  // Two of the three files below `dir` are observed, which leaves 3 - 2 = 1 remaining. One missing
  // file is enough to keep the folder's mark at 0 and its first line at the include text.
  f.s.set_content_observation(f.a, evidence(1, kNow));
  f.s.set_content_observation(f.b, evidence(2, kNow));
  ContentStatus part = f.status(f.dir);
  EXPECT_EQ(test::plain(part.text), "Include in content hashing\nIncluded files: 2 full, 0 partial, 1 remaining (3 total)");
  EXPECT_EQ(part.content_mark, 0);

  // The last file brings the remainder to 0, and only now does the folder get the heading and the
  // mark 2 of a fully observed file.
  f.s.set_content_observation(f.c, evidence(3, kNow));
  ContentStatus whole = f.status(f.dir);
  EXPECT_EQ(test::plain(whole.text), "Full observation\nIncluded files: 3 full, 0 partial, 0 remaining (3 total)");
  EXPECT_EQ(whole.content_mark, 2);
  EXPECT_EQ(hash_status_view(whole)->tint, 2);

  EXPECT_EQ(f.text(f.empty), "Include in content hashing");  // nothing included below it

  // The three observations were stored before this call, yet the folder shows neither coverage nor
  // mark once a scan has begun.
  f.s.begin_scan();
  ContentStatus scanning = f.status(f.dir);
  EXPECT_EQ(test::plain(scanning.text), "Include in content hashing");
  EXPECT_EQ(scanning.content_mark, 0);
}

TEST(ContentStatus, CoverageWhileAJobTargetsTheSnapshot) {
  Fixture f;
  // This job stays in the list when the matching one is added below, so a job with the wrong epoch
  // must be passed over without hiding the one that fits.
  f.job(f.s.epoch() + 1);  // another epoch: not this snapshot any more
  EXPECT_EQ(f.text(f.dir), "Include in content hashing");
  f.job();
  EXPECT_EQ(f.text(f.dir), "Include in content hashing\nIncluded files: 0 full, 0 partial, 3 remaining (3 total)");
}

TEST(ContentStatus, JobStates) {
  struct Case {
    ContentNodeState state;
    bool running;
    bool paused;
    const char* text;
  };
  // Queued, sampling and reading are shown only while the job runs, and pausing replaces their
  // text only then: reading with `running` false gives the plain include text even though `paused`
  // is true. Sampled, failed, unsupported and rejected outlast the job. Stored adds no text of its
  // own.
  const Case cases[] = {
      {ContentNodeState::queued, true, false, "Hash queued"},
      {ContentNodeState::queued, true, true, "Paused"},
      {ContentNodeState::queued, false, false, "Include in content hashing"},
      {ContentNodeState::sampling, true, false, "Reading prefixes"},
      {ContentNodeState::sampling, true, true, "Paused"},
      {ContentNodeState::reading, true, false, "Reading full content"},
      {ContentNodeState::reading, false, true, "Include in content hashing"},
      {ContentNodeState::sampled, false, false, "Partial hash (prefix)"},
      {ContentNodeState::stored, true, false, "Include in content hashing"},
      {ContentNodeState::failed, false, false, "Hash failed"},
      {ContentNodeState::unsupported, false, false, "Hash unsupported"},
      {ContentNodeState::rejected, false, false, "Prefix differs · full hash unknown"},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, because jobs add up in the list and the states of earlier cases
    // would join the text.
    Fixture f;
    ContentJob job = f.job();
    job.state->running = c.running;
    job.control->set_paused(c.paused);
    job.state->node_states.set({f.loose, kSlot}, c.state);
    ContentStatus status = f.status(f.loose);
    EXPECT_EQ(test::plain(status.text), c.text) << int(c.state);
    EXPECT_EQ(status.content_mark, c.state == ContentNodeState::sampled ? 1 : 0) << int(c.state);
    // The view exists even where the text is the plain include text, as for a queued node whose
    // job has stopped. Without a job the same node has no view.
    EXPECT_TRUE(hash_status_view(status)) << int(c.state);  // a job knows the node
  }
}

TEST(ContentStatus, SeveralJobsAndTheirLimits) {
  Fixture f;
  f.s.set_content_observation(f.loose, evidence(1, kNow - 30));
  const ContentNodeKey key{f.loose, kSlot};
  f.job().state->node_states.set(key, ContentNodeState::sampled);
  f.job().state->node_states.set(key, ContentNodeState::failed);
  ContentJob other_slot = f.job();
  // The map is replaced, not extended, so this job covers slot 3 alone. Its state is stored under
  // the key of slot 2 and still must not appear in the text.
  other_slot.state->target_epochs = {{kSlot + 1, f.s.epoch()}};
  other_slot.state->node_states.set(key, ContentNodeState::unsupported);
  ContentJob busy = f.job();
  busy.state->node_states.set(key, ContentNodeState::rejected);
  ContentJob paused = f.job();
  paused.control->set_paused(true);
  paused.state->reads_in_progress.insert(key);

  // The busy job's lock is held by another thread while the status is built.
  std::promise<void> held, done;
  // `held` reports that the lock is taken and `done` keeps it taken until the status is built. A
  // status that waited for this lock would hang the test, because `done` is set only after the
  // call returns. The busy job's rejected state is therefore left out of the text.
  std::thread holder([&] {
    std::lock_guard lock(busy.state->mutex);
    held.set_value();
    done.get_future().wait();
  });
  held.get_future().wait();
  ContentStatus status = f.status(f.loose);
  done.set_value();
  holder.join();

  // Observation, prefix and failure are joined on the first line. The job for the other slot and
  // the locked one add nothing to it.
  EXPECT_EQ(test::plain(status.text), "Full observation · Partial hash (prefix) · Hash failed\nFull observation · " +
                                          format_age(kNow - 30, kNow) + "\n" + digest_hex(evidence(1, 0).digest));
  EXPECT_EQ(status.content_mark, 2);  // current evidence outranks a prefix
  EXPECT_FALSE(status.reading);       // only a paused job reads it

  ContentJob reader = f.job();
  reader.state->reads_in_progress.insert(key);
  ContentStatus read = f.status(f.loose);
  EXPECT_TRUE(read.reading);
  // The key is still in `reads_in_progress`, so the entry alone doesn't count as reading: the job
  // has to be running as well.
  reader.state->running = false;
  EXPECT_FALSE(f.status(f.loose).reading);
}

TEST(ContentStatus, IntegrityTotals) {
  struct Case {
    FolderIntegrity totals;
    uint8_t mark;
  };
  // The first value is the time of the oldest verification, unset here. A count in the fourth or
  // fifth place gives mark 2, which wins over the 3 given by the sixth: {5, 3, 1, 0, 1, 0} has
  // both and gets 2. With 5 and 5 the mark is 1, while 5 and 3 with nothing else counted stays at
  // 0.
  const Case cases[] = {
      {{std::nullopt, 5, 5, 0, 0, 0, 0}, 1}, {{std::nullopt, 5, 4, 0, 1, 0, 0}, 2},
      {{std::nullopt, 5, 3, 1, 0, 1, 0}, 2}, {{std::nullopt, 5, 4, 0, 0, 1, 0}, 3},
      {{std::nullopt, 5, 3, 0, 0, 0, 0}, 0}, {{std::nullopt, 0, 0, 0, 0, 0, 2}, 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    auto view = std::make_shared<IntegrityView>();
    view->folders[integrity_path_key("dir")] = c.totals;
    f.integrity["/data/root/"] = view;  // a trailing separator names the same root
    ContentStatus status = f.status(f.dir);
    EXPECT_EQ(status.integrity_mark, c.mark);
    // A view must exist for mark 0 too, although the node has no job, no observation and no rule
    // of its own. Found totals are reason enough.
    EXPECT_EQ(hash_status_view(status)->badge, c.mark);
    EXPECT_EQ(test::plain(status.text),
              "Include in content hashing\n" + test::plain(integrity_coverage_text(c.totals)) +
                  "\nNever successfully verified");
  }

  Fixture f;
  auto view = std::make_shared<IntegrityView>();
  // Totals can belong to a single file as well as to a folder. The time is one hour before `kNow`,
  // which replaces the "Never successfully verified" line by an age.
  view->folders[integrity_path_key("dir/a")] = {kNow - 3600, 1, 1, 0, 0, 0, 0};
  view->details[integrity_path_key("dir/a")] = "abc\ndef";
  view->details[integrity_path_key("dir/b")] = "only a detail";
  f.integrity["/data/root"] = view;
  ContentStatus a = f.status(f.a);
  EXPECT_EQ(a.integrity_mark, 1);
  EXPECT_EQ(test::plain(a.text), "Include in content hashing\n" +
                                     test::plain(integrity_coverage_text(view->folders.begin()->second)) +
                                     "\nOldest successful verification: " + format_age(kNow - 3600, kNow) +
                                     "\nExpected / Observed\nabc\ndef");
  ContentStatus b = f.status(f.b);  // a detail without totals shows nothing
  EXPECT_EQ(b.integrity_mark, 255);
  EXPECT_EQ(test::plain(b.text), "Include in content hashing");
  // The same view under another root must not reach this snapshot, even though the relative paths
  // in it match.
  f.integrity.clear();
  f.integrity["/data/other"] = view;
  EXPECT_EQ(f.status(f.a).integrity_mark, 255);
}

TEST(ContentStatus, HashIndicator) {
  struct Case {
    ContentStatus status;
    std::optional<HashStatusView> view;
  };
  // The first two rows differ only in the third value, which alone makes a view appear. In the
  // fifth row the content mark is 0 but the view's tint is 1, so the tint is not always a copy of
  // the mark. The integrity mark is passed on unchanged as the last value.
  const Case cases[] = {
      {{"t", true, false, false, 0, 255, false}, std::nullopt},
      {{"t", true, true, false, 0, 255, false}, HashStatusView{"t", 0, false, false, 0, 255}},
      {{"t", true, false, false, 2, 255, true}, HashStatusView{"t", 1, true, false, 2, 255}},
      {{"t", true, false, false, 1, 255, true}, HashStatusView{"t", 1, false, false, 1, 255}},
      {{"t", true, false, true, 0, 255, true}, HashStatusView{"t", 0, true, true, 1, 255}},
      {{"t", true, false, false, 0, 2, true}, HashStatusView{"t", 0, false, false, 0, 2}},
  };
  // Both sides are optionals, so a missing view is compared directly and never read through.
  for (const Case& c : cases) EXPECT_EQ(hash_status_view(c.status), c.view) << c.status.content_mark;
}

TEST(ContentStatus, RowsCarryTheIndicator) {
  Fixture f;
  f.s.set_content_observation(f.a, evidence(1, kNow));
  std::vector<SourceSnapshot> sources{SourceSnapshot{kSlot, &f.s}};
  RowRenderInputs in;
  in.sources = sources;
  in.now = kNow;
  in.content_jobs = f.jobs;
  auto row = row_render_context(in, f.s, f.a, kSlot);
  ASSERT_TRUE(row && row->hash_status);
  EXPECT_EQ(row->hash_status->tint, 2);
  // `loose` has no observation, job or rule, so its row exists but carries no indicator.
  EXPECT_EQ(row_render_context(in, f.s, f.loose, kSlot)->hash_status, std::nullopt);
}

}  // namespace
}  // namespace qv
