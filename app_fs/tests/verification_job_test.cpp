// Verification over real folders: one change at a time against a fresh
// baseline, cycles and their resumption from the journal, the stored
// report, state and latest record, and the failures.
#include "app_fs/integrity_work/verification_job.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "../../fssnap/tests/archive_fixture.hpp"
#include "app_fs/integrity_work/baseline_creation_job.hpp"
#include "fssnap/content/blake3_hasher.hpp"
#include "fssnap/content/integrity/baseline_source.hpp"
#include "fssnap/content/integrity/integrity_document.hpp"
#include "fssnap/content/integrity/integrity_identity.hpp"
#include "fssnap/content/integrity/integrity_journal.hpp"
#include "fssnap/content/integrity/integrity_store.hpp"
#include "fssnap/content/integrity/verification_state_file.hpp"
#include "qvtest/fifo_unblocker.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::TempFolder;

// Keeps the logged lines in order, without their level, and lets a test act from inside a progress
// call, so that a cancel falls at an exact count.
struct RecordingSink : IntegrityJobSink {
  std::vector<std::string> lines;
  std::function<void(uint64_t)> on_progress;
  void progress(uint64_t done, uint64_t) override {
    // The hook may be unset, and calling an empty std::function would throw
    // std::bad_function_call.
    if (on_progress) on_progress(done);
  }
  void log(uint8_t, std::string text) override { lines.push_back(std::move(text)); }
};

// A test first fills root, then calls create(), makes its change and calls verify(). The store
// lies beside root and not inside it, so its own documents are not among the streams under audit.
// t is declared first because root and store are initialised from it.
struct Fixture {
  TempFolder t;
  std::string root = t.folder("root");
  std::string store = t / "store";
  std::shared_ptr<const Baseline> baseline;
  std::vector<std::vector<std::string>> expand;

  // Reads expand at the time of the call, so a test sets it beforehand. A failed ASSERT returns
  // from this method only: baseline then stays as it was and the calling test goes on.
  void create() {
    BaselineCreationRequest r;
    r.root_path = root;
    r.store = store;
    r.storage_locations = {store};
    r.expanded_archive_paths = expand;
    IntegrityJobSink sink;
    BaselineCreationEnd end = create_baseline_job(r, sink);
    ASSERT_TRUE(end.result) << end.result.error().display();
    baseline = std::make_shared<const Baseline>(end.result->baseline);
  }
  // Names the baseline held at the time of the call. The control is left at what VerifyRequest
  // brings itself, and a test that cancels or pauses keeps the request in order to reach it.
  VerifyRequest request() const {
    VerifyRequest r;
    r.store = store;
    r.root_path = root;
    r.baseline = baseline;
    r.storage_locations = {store};
    return r;
  }
  // Runs with a sink of its own when none is given. A test that needs the log lines or the
  // progress hook passes one.
  VerificationEnd verify(RecordingSink* sink = nullptr) const {
    RecordingSink own;
    return verify_baseline_job(request(), sink ? *sink : own);
  }
};

// "<status> <stream> <note>" per record, in report order.
std::vector<std::string> rows(const Report& r) {
  // The blank before the note is written even when there is no note, which is why the expected
  // rows read "Match a.txt " with a blank at the end.
  std::vector<std::string> out;
  for (const VerificationRecord& x : r.records)
    out.push_back(std::string(verification_status_name(x.status)) + " " + stream_text(x.stream) + " " +
                  x.note.value_or(""));
  return out;
}

// Gives the first record whose stream text is equal, or nullptr. The pointer leads into r.records,
// so it holds only while the report lives unchanged.
const VerificationRecord* record_of(const Report& r, std::string_view stream) {
  for (const VerificationRecord& x : r.records)
    if (stream_text(x.stream) == stream) return &x;
  return nullptr;
}

void set_mtime(const std::string& path, time_t seconds) {
  // Sets the access and the modification time alike, with zero nanoseconds, so two calls with the
  // same seconds leave equal times on a rewritten file.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Each case has its own fixture, so no change or cycle carries over to the next. Rows follow the
// baseline's order with new streams after them: c.txt comes after z.zip although its name sorts
// before it.
TEST(Verification, OneChangeAtATime) {
  const std::string enoent = "No such file or directory (os error 2)";
  struct Case {
    const char* name;
    std::function<void(Fixture&)> change;
    std::vector<std::string> rows;
    bool stamp_of_b = false;  // the record of b.txt has the stamp flag
    std::string outcome = "task-issues";
  };
  const std::vector<Case> cases = {
      {"unchanged", [](Fixture&) {}, {"Match a.txt ", "Match b.txt ", "Match z.zip "}, true, "task-completed"},
      {"same size and time, other bytes",
       [](Fixture& f) {
         // "XYZ" is three bytes like "xyz", and the time is put back to 1,000,000 s, so the stamp
         // still agrees. Only reading the bytes shows the change, hence Changed together with a
         // true stamp flag.
         f.t.file("root/b.txt", "XYZ");
         set_mtime(f.t / "root/b.txt", 1'000'000);
       },
       {"Match a.txt ", "Changed b.txt ", "Match z.zip "},
       true},
      {"deleted", [](Fixture& f) { std::filesystem::remove(f.t / "root/b.txt"); },
       {"Match a.txt ", "Missing b.txt " + enoent, "Match z.zip "}},
      {"added", [](Fixture& f) { f.t.file("root/c.txt", "c"); },
       {"Match a.txt ", "Match b.txt ", "Match z.zip ", "New c.txt "},
       true},
      // A substitute the read cannot open is still a change, never an exclusion.
      {"fifo",
       [](Fixture& f) {
         // mkfifo fails on a name that exists, so the file has to go first.
         std::filesystem::remove(f.t / "root/b.txt");
         ASSERT_EQ(::mkfifo((f.t / "root/b.txt").c_str(), 0600), 0);
       },
       {"Match a.txt ", "Changed b.txt Replaced by a FIFO", "Match z.zip "}},
      {"symbolic link to other content",
       [](Fixture& f) {
         // The target stands beside root, outside the audited tree. "../forged" is resolved from
         // the folder holding the link, so root/b.txt leads to it.
         f.t.file("forged", "forged");
         std::filesystem::remove(f.t / "root/b.txt");
         f.t.symlink("../forged", "root/b.txt");
       },
       {"Match a.txt ", "Changed b.txt Replaced by a symbolic link", "Match z.zip "}},
      {"folder", [](Fixture& f) {
         // A folder in the file's place counts as absence: the row is the same as for the deleted
         // file, not a Changed row as for a FIFO or a link.
         std::filesystem::remove(f.t / "root/b.txt");
         f.t.folder("root/b.txt");
       },
       {"Match a.txt ", "Missing b.txt " + enoent, "Match z.zip "}},
      {"root replaced",
       [](Fixture& f) {
         // Renaming keeps the old folder in existence, so the new one cannot be given its inode
         // number. The new a.txt holds the same "abc" and is still expected to be Unavailable:
         // matching content does not make up for another root.
         std::filesystem::rename(f.root, f.t / "old");
         f.t.folder("root");
         f.t.file("root/a.txt", "abc");
       },
       {"Unavailable a.txt Source root unavailable", "Unavailable b.txt Source root unavailable",
        "Unavailable z.zip Source root unavailable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.t.file("root/a.txt", "abc");
    f.t.file("root/b.txt", "xyz");
    // Set before the baseline is made, so that the baseline records this time and a case can
    // restore it later.
    set_mtime(f.t / "root/b.txt", 1'000'000);
    // expand stays empty here, so the archive is one stream, z.zip, and its member m has no row.
    testing::write_zip(f.t / "root/z.zip", {{"m", "1"}});
    f.create();
    c.change(f);
    VerificationEnd end = f.verify();
    ASSERT_TRUE(end.result) << end.result.error().display();
    const Report& r = end.result->report;
    EXPECT_EQ(rows(r), c.rows);
    EXPECT_EQ(end.outcome, c.outcome);
    // Holds for the replaced root too: each baseline stream got a record, if only an Unavailable
    // one.
    EXPECT_FALSE(r.incomplete);
    // record_of may give nullptr, which the next line would dereference.
    ASSERT_TRUE(record_of(r, "b.txt"));
    EXPECT_EQ(record_of(r, "b.txt")->stamp_matches_expected, c.stamp_of_b);
    // The one case whose fault lies with the whole source: a single issue is listed and
    // source_mismatch is set, where the other cases show their change in the rows alone.
    const bool replaced = std::string_view(c.name) == "root replaced";
    EXPECT_EQ(r.issues.size(), replaced ? 1u : 0u);
    if (replaced) {
      EXPECT_EQ(r.issues[0].message, root_unavailable_issue);
    }
    EXPECT_EQ(r.source_mismatch, replaced);
  }
}

TEST(Verification, MemberGoneFromAnExpandedArchiveIsMissing) {
  Fixture f;
  testing::write_zip(f.t / "root/z.zip", {{"one", "1"}, {"two", "2"}});
  // One archive path made of one component. With it the members are the streams and z.zip has no
  // row of its own.
  f.expand = {{"z.zip"}};
  f.create();
  // "one" keeps entry index 0 in the rewritten archive and still matches, so only entry 1 is lost.
  testing::write_zip(f.t / "root/z.zip", {{"one", "1"}});
  VerificationEnd end = f.verify();
  ASSERT_TRUE(end.result) << end.result.error().display();
  EXPECT_EQ(rows(end.result->report),
            (std::vector<std::string>{"Match z.zip / one [entry 0] ",
                                      "Missing z.zip / two [entry 1] No such file or directory (os error 2)"}));
}

TEST(Verification, ExpandedArchiveReplacedByALinkChangesItsMembers) {
  Fixture f;
  testing::write_zip(f.t / "root/z.zip", {{"one", "1"}});
  // The copy has the same bytes as the archive, so following the link would find the member
  // unchanged. The Changed row therefore comes from the link itself and not from a difference in
  // content.
  std::filesystem::copy_file(f.t / "root/z.zip", f.t / "copy.zip");
  f.expand = {{"z.zip"}};
  f.create();
  std::filesystem::remove(f.t / "root/z.zip");
  f.t.symlink("../copy.zip", "root/z.zip");
  VerificationEnd end = f.verify();
  ASSERT_TRUE(end.result) << end.result.error().display();
  // The link is not followed to list the members: it is a stream of its own.
  EXPECT_EQ(rows(end.result->report),
            (std::vector<std::string>{"Changed z.zip / one [entry 0] Replaced by a symbolic link",
                                      "Excluded z.zip Hashing policy or unsupported source"}));
  EXPECT_EQ(end.outcome, "task-issues");
}

// A member of an archive the fresh scan cannot expand any more is not
// confirmed absent: the archive's issue lies on its path.
TEST(Verification, MemberUnderAnInventoryIssueIsUnavailable) {
  Fixture f;
  testing::write_zip(f.t / "root/z.zip", {{"one", "1"}});
  f.expand = {{"z.zip"}};
  f.create();
  f.t.file("root/z.zip", "not an archive any more");
  VerificationEnd end = f.verify();
  ASSERT_TRUE(end.result) << end.result.error().display();
  const VerificationRecord* member = record_of(end.result->report, "z.zip / one [entry 0]");
  // On failure this prints the rows, since a null pointer alone would not show what was reported
  // instead.
  ASSERT_TRUE(member) << ::testing::PrintToString(rows(end.result->report));
  EXPECT_EQ(member->status, VerificationStatus::Unavailable);
  // The note is the same text a Missing member gets, so the status alone tells the two apart.
  EXPECT_EQ(member->note, "No such file or directory (os error 2)");
  // back() on an empty vector is undefined, so the test must stop here if there is no issue.
  ASSERT_FALSE(end.result->report.issues.empty());
  EXPECT_EQ(stored_path_text(end.result->report.issues.back().path), "z.zip");
}

TEST(Verification, StoresReportLatestRecordAndState) {
  Fixture f;
  f.t.file("root/a.txt", "abc");
  f.t.file("root/b.txt", "xyz");
  f.create();
  f.t.file("root/b.txt", "changed");
  RecordingSink sink;
  VerificationEnd end = f.verify(&sink);
  ASSERT_TRUE(end.result) << end.result.error().display();
  const VerifiedRoot& v = end.result.value();
  // The matching a.txt leaves no line; only the change is logged.
  EXPECT_EQ(sink.lines, std::vector<std::string>{"Changed: b.txt"});
  // "abc" is 3 bytes and "changed" is 7. The count is of what was read now, not of the 3 bytes
  // b.txt had in the baseline.
  EXPECT_EQ(v.report.read_bytes, 3u + 7u);
  EXPECT_EQ(v.report.baseline, baseline_identity(*f.baseline));
  // The stored path text has no leading slash, so it is cut from the real path before comparing.
  EXPECT_EQ(stored_path_text(v.report.audited_root), f.root.substr(1));
  // The report under its identity, latest naming it, the state as returned.
  auto stored = read_integrity_document<Report>(report_path(f.store, v.report_identity));
  ASSERT_TRUE(stored) << stored.error().display();
  EXPECT_EQ(*stored, v.report);
  // This identity, derived from the baseline's identity and its source, locates the latest record
  // here, and the state and journal in the tests below.
  const std::string pair = *derive_integrity_identity(v.report.baseline, f.baseline->source);
  EXPECT_EQ(*read_integrity_document<std::string>(latest_path(f.store, pair)), v.report_identity);
  auto state = read_verification_state(f.store, *f.baseline, f.baseline->source);
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, v.state);
  EXPECT_EQ(state->cycle, 1u);
  // Nothing pending means the cycle is finished, so a further run would begin the next one.
  EXPECT_TRUE(state->pending.empty());
  // Items stand in baseline order: 0 is a.txt, 1 is b.txt.
  EXPECT_EQ(state->items[0].last_status, VerificationStatus::Match);
  EXPECT_TRUE(state->items[0].last_success.has_value());
  EXPECT_EQ(state->items[1].last_status, VerificationStatus::Changed);
  EXPECT_TRUE(state->items[1].changed_evidence.has_value());
}

TEST(Verification, CancelledCycleResumesAndTheNextCycleCutsTheJournal) {
  Fixture f;
  // Each file holds its own one-letter name, so the bytes read equal the number of streams read.
  for (const char* name : {"a", "b", "c", "d"}) f.t.file(std::string("root/") + name, name);
  f.create();
  const std::string journal =
      journal_path(f.store, *derive_integrity_identity(baseline_identity(*f.baseline), f.baseline->source));
  // Cancelled after two streams: a partial report without New streams.
  f.t.file("root/new", "n");
  // The request is kept in a variable because the hook cancels through its control while the job
  // runs on it.
  VerifyRequest first = f.request();
  RecordingSink sink;
  sink.on_progress = [&](uint64_t done) {
    // The hook runs within the job's own call, so the cancel comes right after a and b, with no
    // dependence on timing.
    if (done == 2) first.control->cancel();
  };
  VerificationEnd cancelled = verify_baseline_job(first, sink);
  ASSERT_TRUE(cancelled.result) << cancelled.result.error().display();
  EXPECT_EQ(cancelled.outcome, "task-cancelled");
  EXPECT_TRUE(cancelled.result->report.incomplete);
  EXPECT_EQ(rows(cancelled.result->report), (std::vector<std::string>{"Match a ", "Match b "}));
  // Baseline indexes of the streams still to do, highest first: 3 is d and 2 is c.
  EXPECT_EQ(cancelled.result->state.pending, (std::vector<uint64_t>{3, 2}));
  // b changes meanwhile: the rerun reuses a, reads b again, then c and d.
  f.t.file("root/b", "B");
  VerificationEnd resumed = f.verify();
  ASSERT_TRUE(resumed.result) << resumed.result.error().display();
  EXPECT_EQ(rows(resumed.result->report),
            (std::vector<std::string>{"Match a ", "Changed b ", "Match c ", "Match d ", "New new "}));
  // The new stream is also one byte and is not in the sum: it is listed without being read. The
  // reused a adds nothing either.
  EXPECT_EQ(resumed.result->report.read_bytes, 3u);  // b, c, d
  EXPECT_EQ(resumed.result->state.cycle, 1u);
  // The journal's file name without its extension is the identity the inspection asks for.
  auto before = inspect_integrity_journal(journal, std::filesystem::path(journal).stem().string());
  ASSERT_TRUE(before);
  // Two records come from the cancelled run and three from the resumed one. b has two, as the
  // journal is appended to within a cycle, and the New stream has none.
  EXPECT_EQ(before->records.size(), 5u);  // a, b, b, c, d
  // The next run starts cycle 2 and cuts the journal back to its header first.
  VerificationEnd next = f.verify();
  ASSERT_TRUE(next.result);
  EXPECT_EQ(next.result->state.cycle, 2u);
  auto after = inspect_integrity_journal(journal, std::filesystem::path(journal).stem().string());
  ASSERT_TRUE(after);
  // One record for each of the four baseline streams; had the journal not been cut back, the five
  // of cycle 1 would still be there.
  EXPECT_EQ(after->records.size(), 4u);
  for (const VerificationRecord& r : after->records) EXPECT_EQ(r.cycle, 2u);
}

TEST(Verification, PauseWhileEnumeratingRecordsNothingUnavailable) {
  Fixture f;
  for (int k = 0; k < 50; ++k) f.t.file("root/f" + std::to_string(k), "x");
  f.create();
  VerifyRequest r = f.request();
  // Paused before the job starts, so the pause is already in force while the folder is being
  // listed.
  r.control->set_paused(true);
  // The job runs on the test's own thread and would wait for ever, so another thread has to lift
  // the pause.
  std::thread resume([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    r.control->set_paused(false);
  });
  RecordingSink sink;
  VerificationEnd end = verify_baseline_job(r, sink);
  // Joined before the first ASSERT: returning from the test with a joinable thread would end the
  // process through std::terminate.
  resume.join();
  ASSERT_TRUE(end.result) << end.result.error().display();
  EXPECT_EQ(end.outcome, "task-completed");
  EXPECT_EQ(end.result->report.records.size(), 50u);
  for (const VerificationRecord& x : end.result->report.records) EXPECT_EQ(x.status, VerificationStatus::Match);
}

TEST(Verification, EmptyBaselineListsTheRootsStreamsAsNew) {
  Fixture f;
  f.create();
  VerificationEnd quiet = f.verify();
  ASSERT_TRUE(quiet.result);
  EXPECT_EQ(quiet.outcome, "task-completed");
  f.t.file("root/x", "x");
  VerificationEnd found = f.verify();
  ASSERT_TRUE(found.result);
  EXPECT_EQ(rows(found.result->report), std::vector<std::string>{"New x "});
  EXPECT_EQ(found.outcome, "task-issues");
  // The quiet run counted as cycle 1 although it had no stream to check.
  EXPECT_EQ(found.result->state.cycle, 2u);
}

// Each failure names the file it is about.
TEST(Verification, Failures) {
  // The blocks below share one fixture and its store, so their order matters: each must release or
  // replace the journal and state it leaves behind before the next begins.
  Fixture f;
  f.t.file("root/a", "a");
  f.create();
  const std::string pair = *derive_integrity_identity(baseline_identity(*f.baseline), f.baseline->source);
  const std::string journal_file = journal_path(f.store, pair);
  {
    // Another verification of the pair holds the journal.
    auto held = open_integrity_journal(f.store, *f.baseline, f.baseline->source);
    // held has to live until the run below is over; leaving the block gives the journal up for the
    // next one.
    ASSERT_TRUE(held);
    VerificationEnd end = f.verify();
    ASSERT_FALSE(end.result);
    EXPECT_EQ(end.result.error().display(), journal_file + ": Integrity audit is already in use");
    EXPECT_EQ(end.outcome, "task-failed");
  }
  {
    // A FIFO in the journal's place is refused, not waited on.
    std::filesystem::remove(journal_file);
    ASSERT_EQ(::mkfifo(journal_file.c_str(), 0600), 0);
    // Set up before the run, so that blocked() can tell whether the run waited on the FIFO.
    testing::FifoUnblocker watch(journal_file);
    VerificationEnd end = f.verify();
    EXPECT_FALSE(watch.blocked());
    ASSERT_FALSE(end.result);
    EXPECT_EQ(end.result.error().display(), journal_file + ": Not a regular file");
    std::filesystem::remove(journal_file);
  }
  {
    VerificationState full = fresh_verification_state(baseline_identity(*f.baseline), f.baseline->source, 1);
    // A fresh state has nothing pending, so the run needs a new cycle. One more than UINT64_MAX
    // would wrap to 0, and the run is expected to fail and name the state file.
    full.cycle = UINT64_MAX;
    ASSERT_TRUE(write_verification_state(f.store, full));
    VerificationEnd end = f.verify();
    ASSERT_FALSE(end.result);
    EXPECT_EQ(end.result.error().display(), state_path(f.store, pair) + ": Verification cycle overflow");
  }
  {
    // A journal record of the current cycle for a stream the baseline lacks.
    VerificationState state = fresh_verification_state(baseline_identity(*f.baseline), f.baseline->source, 1);
    // Cycle 1 with stream 0 still pending is an unfinished cycle, so the run resumes it and has to
    // take account of the journal's records of cycle 1, the stray one among them.
    state.cycle = 1;
    state.pending = {0};
    ASSERT_TRUE(write_verification_state(f.store, state));
    auto journal = open_integrity_journal(f.store, *f.baseline, f.baseline->source);
    ASSERT_TRUE(journal);
    VerificationRecord stray;
    stray.cycle = 1;
    stray.stream = StreamPath::file(StoredPath::of_texts({"other"}));
    ASSERT_TRUE(journal->append(stray));
    { IntegrityJournal closed = std::move(*journal); }
    // The journal was moved into an object that has already gone out of scope. Were it still open,
    // this run would fail as already in use, like the first block.
    VerificationEnd end = f.verify();
    ASSERT_FALSE(end.result);
    EXPECT_EQ(end.result.error().display(), journal_file + ": Journal stream is absent from its baseline");
  }
  // Takes the stray record away, so the last block does not meet the previous failure.
  std::filesystem::remove(journal_file);
  {
    VerifyRequest r = f.request();
    // A copy, because the fixture's baseline is shared and const. Its changed version gives it
    // another identity, so the expected path is built from the copy.
    auto broken = std::make_shared<Baseline>(*f.baseline);
    broken->version = 2;
    r.baseline = broken;
    RecordingSink sink;
    VerificationEnd end = verify_baseline_job(r, sink);
    ASSERT_FALSE(end.result);
    const std::string named =
        baseline_path(f.store, baseline_identity(*broken)) + ": Unsupported integrity baseline version";
    EXPECT_EQ(end.result.error().display(), named);
    // The failure is both returned and logged, once and in the same words.
    EXPECT_EQ(sink.lines, std::vector<std::string>{named});
  }
}

// A state lost in a crash after it was set aside starts past the journal.
TEST(Verification, MissingStateStartsPastTheJournaledCycles) {
  Fixture f;
  f.t.file("root/a", "a");
  f.create();
  ASSERT_TRUE(f.verify().result);
  ASSERT_TRUE(f.verify().result);  // cycle 2 journaled
  const std::string pair = *derive_integrity_identity(baseline_identity(*f.baseline), f.baseline->source);
  std::filesystem::remove(state_path(f.store, pair));
  VerificationEnd end = f.verify();
  ASSERT_TRUE(end.result) << end.result.error().display();
  // The journal still holds cycle 2, so the run takes 3; starting again at 1 would reuse a number
  // already passed.
  EXPECT_EQ(end.result->state.cycle, 3u);
  const std::string journal = journal_path(f.store, pair);
  auto contents = inspect_integrity_journal(journal, std::filesystem::path(journal).stem().string());
  ASSERT_TRUE(contents);
  // One file gives one record: the record of cycle 2 was cut away once it had served to find the
  // next cycle.
  ASSERT_EQ(contents->records.size(), 1u);
  EXPECT_EQ(contents->records[0].cycle, 3u);
}

// A state or latest record that cannot be read does not stop the audit of
// an intact baseline: it is moved aside, named in an issue line, and the
// run goes on from a fresh state past every journaled cycle.
TEST(Verification, UnreadableStateOrLatestRecordIsSetAside) {
  enum class Which { state, latest };
  struct Case {
    const char* name;
    Which which;
    // path is the document chosen by which; the baseline and store serve the case that writes a
    // whole state.
    std::function<void(const Baseline&, const std::string& store, const std::string& path)> damage;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"cut-off state", Which::state,
       [](const Baseline&, const std::string&, const std::string& path) { std::ofstream(path) << "FHI1"; },
       "Truncated integrity document"},
      {"state of another baseline", Which::state,
       [](const Baseline& b, const std::string& store, const std::string&) {
         // Goes to the same path and carries this baseline's identity, but is made for 0 streams
         // where the baseline has two files. The document is well formed and is refused for not
         // fitting.
         ASSERT_TRUE(write_verification_state(store, fresh_verification_state(baseline_identity(b), b.source, 0)));
       },
       "Verification state belongs to another baseline"},
      {"FIFO as state", Which::state,
       [](const Baseline&, const std::string&, const std::string& path) {
         std::filesystem::remove(path);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       },
       "Not a regular file"},
      {"latest naming no report", Which::latest,
       [](const Baseline&, const std::string&, const std::string& path) {
         // The document itself can be read; the string in it is refused because it is no valid
         // identity.
         ASSERT_TRUE(write_integrity_document<std::string>(path, "../../x"));
       },
       "Invalid integrity document identity"},
      {"FIFO as latest", Which::latest,
       [](const Baseline&, const std::string&, const std::string& path) {
         std::filesystem::remove(path);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       },
       "Not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.t.file("root/a", "a");
    f.t.file("root/b", "b");
    f.create();
    ASSERT_TRUE(f.verify().result);  // cycle 1 journaled, state and latest written
    const std::string pair = *derive_integrity_identity(baseline_identity(*f.baseline), f.baseline->source);
    const std::string path = c.which == Which::state ? state_path(f.store, pair) : latest_path(f.store, pair);
    c.damage(*f.baseline, f.store, path);
    // Taken after the damage, since some cases put a new file in place, and with lstat, which
    // opens nothing and so cannot wait on a FIFO.
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);

    testing::FifoUnblocker watch(path);
    RecordingSink sink;
    VerificationEnd end = f.verify(&sink);
    EXPECT_FALSE(watch.blocked());
    ASSERT_TRUE(end.result) << end.result.error().display();
    // Both files match, so the document set aside is by itself enough for this outcome.
    EXPECT_EQ(end.outcome, "task-issues");
    EXPECT_EQ(rows(end.result->report), (std::vector<std::string>{"Match a ", "Match b "}));
    // The same in both kinds of case: with the state lost the number follows the journaled cycle
    // 1, and with it intact it follows the finished cycle 1.
    EXPECT_EQ(end.result->state.cycle, 2u);
    ASSERT_EQ(end.result->set_aside.size(), 1u);
    const std::string& line = end.result->set_aside[0];
    const std::string prefix = path + ": " + c.error + "; set aside as ";
    // The substr calls below need the prefix to be there; on a shorter line they would throw
    // std::out_of_range.
    ASSERT_TRUE(line.starts_with(prefix)) << line;
    EXPECT_TRUE(line.substr(prefix.size()).starts_with(path + ".unreadable-")) << line;
    EXPECT_EQ(std::count(sink.lines.begin(), sink.lines.end(), line), 1);
    // What stood there is kept aside as it was; fresh documents took its place.
    struct stat aside {};
    ASSERT_EQ(::lstat(line.substr(prefix.size()).c_str(), &aside), 0);
    // An equal inode shows that the file was renamed and not copied, so even a FIFO is kept
    // without being opened.
    EXPECT_EQ(aside.st_ino, before.st_ino);
    EXPECT_TRUE(read_verification_state(f.store, *f.baseline, f.baseline->source));
    EXPECT_EQ(*read_integrity_document<std::string>(latest_path(f.store, pair)), end.result->report_identity);
    // The next run finds nothing to set aside.
    VerificationEnd next = f.verify();
    ASSERT_TRUE(next.result);
    // The earlier issue is not reported again, so the outcome is back to completed.
    EXPECT_EQ(next.outcome, "task-completed");
  }
}

}  // namespace
}  // namespace qv
