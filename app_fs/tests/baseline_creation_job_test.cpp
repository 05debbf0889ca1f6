// Baseline creation over real folders: what the baseline holds, the
// creation record and lock, resumption from the journal, and the outcomes.
#include "app_fs/integrity_work/baseline_creation_job.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "../../fssnap/tests/archive_fixture.hpp"
#include "fssnap/content/blake3_hasher.hpp"
#include "fssnap/content/integrity/baseline_source.hpp"
#include "fssnap/content/integrity/integrity_document.hpp"
#include "fssnap/content/integrity/integrity_identity.hpp"
#include "fssnap/content/integrity/integrity_inventory.hpp"
#include "fssnap/content/integrity/integrity_journal.hpp"
#include "fssnap/content/integrity/integrity_lock.hpp"
#include "fssnap/content/integrity/integrity_store.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::TempFolder;

// Keeps what a job reports so that a test can compare it afterwards. on_progress runs inside the
// job's own call, which lets a test cancel or pause at an exact point. Outcomes are kept as a
// list, so a job that finished twice would show.
struct RecordingSink : IntegrityJobSink {
  std::vector<std::string> lines;
  std::vector<std::string> outcomes;
  std::function<void(uint64_t)> on_progress;
  void progress(uint64_t done, uint64_t) override {
    if (on_progress) on_progress(done);
  }
  void log(uint8_t, std::string text) override { lines.push_back(std::move(text)); }
  void finish(std::string_view outcome) override { outcomes.emplace_back(outcome); }
};

// One root folder and a store path beside it. The order of the members matters: t comes first
// because root and store are initialized from it. Only root is created here; the store is left to
// the job.
struct Fixture {
  TempFolder t;
  std::string root = t.folder("root");
  std::string store = t / "store";

  BaselineCreationRequest request() const {
    BaselineCreationRequest r;
    r.root_path = root;
    r.store = store;
    r.storage_locations = {store};
    return r;
  }
  // Derives the identity from the root's volume and object ids, not from its path, so the root has
  // to exist. The same value leads to both the creation record and the creation lock.
  std::string creation_id() const {
    auto source = baseline_source_for_root(root, true);
    return creation_identity(source->volume_id, source->object_id);
  }
  bool record_exists() const { return std::filesystem::exists(creation_intent_path(store, creation_id())); }
};

ContentDigest digest_of(std::string_view s) {
  return blake3_digest(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// Finds an entry by its displayed path, or returns null. The pointer goes into b.entries and is
// valid only as long as that baseline is.
const BaselineEntry* entry_at(const Baseline& b, std::string_view text) {
  for (const BaselineEntry& e : b.entries)
    if (stream_text(e.stream) == text) return &e;
  return nullptr;
}

TEST(BaselineCreation, CompleteBaselineOfAFolder) {
  Fixture f;
  f.t.file("root/a.txt", "abc");
  f.t.folder("root/d");
  f.t.file("root/d/b.txt", "");
  f.t.symlink("a.txt", "root/link");
  RecordingSink sink;
  BaselineCreationEnd end = create_baseline_job(f.request(), sink);
  ASSERT_TRUE(end.result) << end.result.error().display();
  EXPECT_EQ(end.outcome, "task-completed");
  EXPECT_EQ(sink.outcomes, std::vector<std::string>{"task-completed"});
  const Baseline& b = end.result->baseline;
  EXPECT_TRUE(end.result->complete);
  EXPECT_EQ(b.method, baseline_method_finished);
  EXPECT_TRUE(b.issues.empty());
  // Three entries come from a.txt, d/b.txt and the link; the folder d has none of its own.
  ASSERT_EQ(b.entries.size(), 3u);
  ASSERT_TRUE(entry_at(b, "a.txt") && entry_at(b, "a.txt")->expected);
  EXPECT_EQ(entry_at(b, "a.txt")->expected->digest, digest_of("abc"));
  EXPECT_FALSE(entry_at(b, "a.txt")->expected->source_identity);  // stored form
  // An empty file still gets a digest, that of zero bytes, so it is not mistaken for one that was
  // not read.
  EXPECT_EQ(entry_at(b, "d/b.txt")->expected->digest, digest_of(""));
  // The link is listed with a reason but not followed, although its target is hashed under its own
  // name.
  EXPECT_TRUE(entry_at(b, "link")->excluded);
  EXPECT_EQ(entry_at(b, "link")->note, std::string(reason_not_hashed));
  // Stored under its identity, the record gone, the path logged.
  auto stored = read_baseline(f.store, end.result->identity);
  ASSERT_TRUE(stored) << stored.error().display();
  EXPECT_EQ(*stored, b);
  // The creation record only serves resumption, so a completed baseline leaves none behind.
  EXPECT_FALSE(f.record_exists());
  EXPECT_EQ(sink.lines, std::vector<std::string>{baseline_path(f.store, end.result->identity)});
}

TEST(BaselineCreation, EmptyRootIsCompleteAndTheStoreInsideIsLeftOut) {
  Fixture f;
  BaselineCreationRequest r = f.request();
  // With the store below the root, the job would otherwise take in its own files. The second run
  // matters most, because by then the first has left a stored baseline there.
  r.store = f.root + "/.store";
  r.storage_locations = {r.store};
  RecordingSink sink;
  BaselineCreationEnd end = create_baseline_job(r, sink);
  ASSERT_TRUE(end.result) << end.result.error().display();
  EXPECT_TRUE(end.result->baseline.entries.empty());
  EXPECT_EQ(end.outcome, "task-completed");
  // A second creation lists the store's files as nothing either.
  BaselineCreationEnd again = create_baseline_job(r, sink);
  ASSERT_TRUE(again.result);
  EXPECT_TRUE(again.result->baseline.entries.empty());
}

// Each failure names the root or the store file it is about.
TEST(BaselineCreation, Failures) {
  Fixture f;
  f.t.file("root/a", "a");
  RecordingSink sink;
  {
    BaselineCreationRequest r = f.request();
    // Cancelling before the start gives an error and no result, unlike a cancel during hashing,
    // which gives a partial baseline.
    r.control->cancel();
    BaselineCreationEnd end = create_baseline_job(r, sink);
    ASSERT_FALSE(end.result);
    EXPECT_EQ(end.result.error().text(), "Baseline creation cancelled before enumeration completed");
    EXPECT_EQ(end.outcome, "task-cancelled");
  }
  {
    BaselineCreationRequest r = f.request();
    // The root is a folder on disk, so a request that says otherwise must fail instead of being
    // adapted.
    r.root_is_folder = false;
    BaselineCreationEnd end = create_baseline_job(r, sink);
    ASSERT_FALSE(end.result);
    EXPECT_EQ(end.result.error().display(), f.root + ": Integrity root type changed");
    EXPECT_EQ(end.outcome, "task-failed");
  }
  {
    // Another creation of the root holds the lock.
    ASSERT_TRUE(create_folder_chain(f.store + "/work"));
    const std::string lock = creation_lock_path(f.store, f.creation_id());
    // The lock is held until the end of the block, in this same process, so the job must be turned
    // away even by a holder of its own process.
    auto held = IntegrityLock::acquire(lock, "held");
    ASSERT_TRUE(held);
    BaselineCreationEnd end = create_baseline_job(f.request(), sink);
    ASSERT_FALSE(end.result);
    EXPECT_EQ(end.result.error().display(), lock + ": Baseline creation is already in use");
    EXPECT_EQ(sink.lines.back(), lock + ": Baseline creation is already in use");
  }
}

// Cancels after two of four files and runs again. The first run must keep its record and journal,
// and the second must take over a, whose file is unchanged, and read the rest.
TEST(BaselineCreation, CancelledCreationResumesWithoutReadingAgain) {
  Fixture f;
  for (const char* name : {"a", "b", "c", "d"}) f.t.file(std::string("root/") + name, name);
  BaselineCreationRequest first = f.request();
  RecordingSink sink;
  sink.on_progress = [&](uint64_t done) {
    if (done == 2) first.control->cancel();
  };
  BaselineCreationEnd cut = create_baseline_job(first, sink);
  ASSERT_TRUE(cut.result) << cut.result.error().display();
  EXPECT_EQ(cut.outcome, "task-cancelled");
  EXPECT_FALSE(cut.result->complete);
  // Files not reached are left out of the entries, and a single issue says that the creation was
  // interrupted.
  EXPECT_EQ(cut.result->baseline.entries.size(), 2u);
  ASSERT_EQ(cut.result->baseline.issues.size(), 1u);
  EXPECT_EQ(cut.result->baseline.issues[0].message, creation_interrupted_issue);
  EXPECT_TRUE(f.record_exists());

  // b changes (same size, new times); the rerun reads b, c and d only.
  f.t.file("root/b", "B");
  RecordingSink quiet;
  // A new request is needed, because the control inside the first one stays cancelled.
  BaselineCreationEnd done = create_baseline_job(f.request(), quiet);
  ASSERT_TRUE(done.result) << done.result.error().display();
  EXPECT_EQ(done.outcome, "task-completed");
  EXPECT_FALSE(f.record_exists());
  EXPECT_EQ(entry_at(done.result->baseline, "b")->expected->digest, digest_of("B"));

  // The intent's journal: a and b from the first run, b again, c and d.
  std::vector<std::string> journaled;
  for (const auto& entry : std::filesystem::directory_iterator(f.store + "/work")) {
    // Other files in the work folder are skipped; the stem of a journal's name is the identity it
    // is checked against.
    if (entry.path().extension() != ".fhj") continue;
    auto contents = inspect_integrity_journal(entry.path().string(), entry.path().stem().string());
    ASSERT_TRUE(contents) << contents.error().display();
    for (const VerificationRecord& r : contents->records) journaled.push_back(stream_text(r.stream));
  }
  // Five records are two from the first run and three from the second. One a shows that it was not
  // read again, and two b's show that the changed file was. A second journal would add records or
  // change their order.
  EXPECT_EQ(journaled, (std::vector<std::string>{"a", "b", "b", "c", "d"}));
}

// Whether this process has `path` open.
bool holds_open(const std::string& path) {
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(fd.path(), ec) == path) return true;
  }
  return false;
}

// A pause between the members of an expanded archive lets go of the
// archive kept open for the next member, as a cancel does.
TEST(BaselineCreation, APauseClosesTheArchiveKeptOpenBetweenMembers) {
  Fixture f;
  const std::string zip = f.t / "root/z.zip";
  testing::write_zip(zip, {{"one", "1"}, {"two", "22"}});
  BaselineCreationRequest r = f.request();
  r.expanded_archive_paths = {{"z.zip"}};
  RecordingSink sink;
  // Set on the job's thread and read by the test's, hence atomic. It also makes sure that the
  // pause is requested only once.
  std::atomic<bool> paused{false};
  // Paused right after the first member was read through the archive.
  sink.on_progress = [&](uint64_t) {
    // Progress alone is not enough: the pause must come while the archive is really open, or the
    // later check for closing would prove nothing.
    if (!paused && holds_open(zip)) {
      paused = true;
      r.control->set_paused(true);
    }
  };
  BaselineCreationEnd end;
  // The job blocks while paused, so it needs a thread of its own. end is written there and may be
  // read only after the join.
  std::thread job([&] { end = create_baseline_job(r, sink); });
  bool closed = false;
  // The deadline lets a job that never closes the archive fail the test instead of hanging it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!closed && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    closed = paused && !holds_open(zip);
  }
  // This has to be an EXPECT. Leaving the test early would destroy a thread that is still
  // joinable, which ends the whole process.
  EXPECT_TRUE(closed) << "the archive stays open while the job is paused";
  r.control->set_paused(false);
  job.join();
  ASSERT_TRUE(end.result) << end.result.error().display();
  EXPECT_EQ(end.outcome, "task-completed");
  // Members are numbered from 0, so the second one is entry 1. Its digest shows that the archive
  // was opened again properly after the pause.
  const BaselineEntry* two = entry_at(end.result->baseline, "z.zip / two [entry 1]");
  ASSERT_TRUE(two && two->expected);
  EXPECT_EQ(two->expected->digest, digest_of("22"));
}

TEST(BaselineCreation, ChangedPolicyStartsANewIntent) {
  Fixture f;
  f.t.file("root/a", "a");
  f.t.file("root/b", "b");
  BaselineCreationRequest first = f.request();
  RecordingSink sink;
  sink.on_progress = [&](uint64_t done) {
    // Stopping after one of two files leaves an unfinished intent that a second creation could
    // pick up.
    if (done == 1) first.control->cancel();
  };
  ASSERT_TRUE(create_baseline_job(first, sink).result);
  BaselineCreationRequest second = f.request();
  // Excluding b changes what the baseline would hold, so records made under the earlier policy
  // must not be carried on.
  second.policy_entries = {{{"b"}, HashingRule::Exclude, false, false, std::nullopt}};
  RecordingSink quiet;
  BaselineCreationEnd end = create_baseline_job(second, quiet);
  ASSERT_TRUE(end.result) << end.result.error().display();
  EXPECT_TRUE(entry_at(end.result->baseline, "b")->excluded);
  size_t journals = 0;
  for (const auto& entry : std::filesystem::directory_iterator(f.store + "/work"))
    journals += entry.path().extension() == ".fhj";
  // The old journal stays beside the new one. Had the second run resumed the first, there would be
  // only one.
  EXPECT_EQ(journals, 2u);
}

}  // namespace
}  // namespace qv
