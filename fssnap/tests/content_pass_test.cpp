// Whole content passes as the application runs them: several reader lanes,
// pause and resume, keeping evidence current across rescans.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <tbb/parallel_for.h>

#include "fssnap/content/blake3_hasher.hpp"
#include "fssnap/archive_scan.hpp"
#include "fssnap/content/content_pass.hpp"
#include "fssnap/native_source.hpp"
#include "fssnap/scanner.hpp"
#include "scan_fixture.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::node_at;
using testing::TempFolder;

// Hashes the expected bytes in one call, as a reference that does not depend on how a pass splits,
// samples or batches its reads.
ContentDigest digest_of(std::string_view bytes) {
  return blake3_digest({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// The members are initialised in the order they are declared, and the handle is made from the
// folder's path, so t has to stay ahead of handle.
class ContentPass : public ::testing::Test {
 protected:
  // The assertion returns from this helper only: after a failed scan the test body goes on, with
  // the failure recorded.
  void scan() { ASSERT_TRUE(scan_path(t.path(), handle, nullptr, nullptr)); }
  // Passes run one after another share the fixture's snapshot, so a later pass finds the evidence
  // an earlier one stored. The options are taken by value, which lets a test use the same set
  // twice.
  ContentPassResult run(uint8_t mode, ContentPassOptions options = {}) {
    ContentTarget target;
    target.snapshot = handle;
    return run_content_pass({target}, mode, std::move(options));
  }
  // The observation is returned by value, so it can be used after the read guard is gone. A node
  // without evidence gives an empty optional, which callers have to check before they dereference
  // it.
  std::optional<ContentObservation> evidence(std::string_view rel) {
    auto guard = handle.read();
    return (*guard)->content_observation(node_at(**guard, rel));
  }

  TempFolder t;
  SnapshotHandle handle = SnapshotHandle::make(t.path());
  testing::LogRecorder log;
};

TEST_F(ContentPass, LargeFilesAtThePassEndKeepTheirDigestsOnEveryLane) {
  // The last files of a pass are hashed in pieces on the shared thread
  // pool, whichever lane holds them: each must still come out whole.
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 8; ++i) {
    std::string bytes(3u << 20, '\0');
    // k * 131 alone repeats every 256 bytes; the k / 4096 * 7 term shifts each 4096-byte block
    // against its neighbour, and i * 29 keeps the eight files apart. In file 0, for example, byte
    // 0 is 0 and byte 4096 is 7.
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>((k * 131 + k / 4096 * 7 + i * 29) & 0xff);
    files.emplace_back("big" + std::to_string(i), std::move(bytes));
    t.file(files.back().first, files.back().second);
  }
  scan();
  // The pool's threads up and waiting, as after a scan of a large tree.
  tbb::parallel_for(0, 64, [](int) { std::this_thread::sleep_for(1ms); });
  ContentPassOptions options;
  options.lanes = 4;
  // One MiB, while each file has three, so all eight files are above the threshold.
  options.split_threshold = 1u << 20;
  ContentPassResult r = run(content_mode::full, options);
  EXPECT_EQ(r.stats.full_observations, files.size());
  EXPECT_EQ(r.stats.failed, 0u);
  for (const auto& [rel, bytes] : files) {
    auto o = evidence(rel);
    ASSERT_TRUE(o) << rel;
    EXPECT_EQ(o->digest, digest_of(bytes)) << rel;
  }
}

TEST_F(ContentPass, FullPassOnSeveralLanesRecordsEveryFile) {
  std::vector<std::pair<std::string, std::string>> files;
  t.folder("d");
  for (int i = 0; i < 60; ++i) {
    // Even numbers go to the root and odd ones to d, as in "f0" and "d/f1", so the lanes get files
    // from two folders.
    std::string rel = (i % 2 ? "d/f" : "f") + std::to_string(i);
    // The sizes run from 0 for f0 to 58,823 for d/f59 and are all different. Files that share a
    // letter, such as d/f1 and d/f27, therefore still have different contents, and a digest stored
    // for the wrong node would show.
    files.emplace_back(rel, std::string(static_cast<size_t>(i) * 997, static_cast<char>('a' + i % 26)));
    t.file(rel, files.back().second);
  }
  scan();
  // The test keeps its own reference to the job state, so the node states can still be examined
  // after the pass has returned.
  auto state = std::make_shared<ContentJobState>();
  ContentPassOptions options;
  options.lanes = 4;
  options.job_state = state;
  ContentPassResult r = run(content_mode::full, options);
  EXPECT_EQ(r.stats.full_observations, 60u);
  EXPECT_EQ(r.stats.failed, 0u);
  for (const auto& [rel, bytes] : files) {
    auto o = evidence(rel);
    ASSERT_TRUE(o) << rel;
    EXPECT_EQ(o->digest, digest_of(bytes)) << rel;
  }
  std::lock_guard lock(state->mutex);
  EXPECT_EQ(state->node_states.size(), 60u);
  for (const auto& [key, s] : state->node_states.entries()) EXPECT_EQ(s, ContentNodeState::stored);
  EXPECT_TRUE(state->reads_in_progress.empty());
  // Comparing the whole list also checks that the line was logged exactly once, not once per lane.
  EXPECT_EQ(log.starting_with("Reader lanes: "), std::vector<std::string>{"Reader lanes: 4"});
  EXPECT_EQ(log.starting_with("Full observations: "), std::vector<std::string>{r.stats.line()});
}

TEST(ContentPassLanes, DefaultLeavesAQuarterOfTheProcessorsFreeButNeverRunsWithoutALane) {
  struct Case {
    unsigned processors;
    size_t lanes;
  };
  // The count is three quarters of the processors, rounded down and kept between 1 and 16: 3 gives
  // 2.25 and so 2, 21 gives 15.75 and so 15, 22 gives 16.5 and so 16, and 64 would give 48 but
  // stops at 16.
  const Case cases[] = {
      {0, 3},    // unknown: taken as four
      {1, 1},    // three quarters round down to none: one lane all the same
      {2, 1},  {3, 2},  {4, 3},  {8, 6},  {16, 12},
      {21, 15}, {22, 16}, {64, 16},  // at most sixteen
  };
  for (const Case& c : cases) EXPECT_EQ(default_reader_lanes(c.processors), c.lanes) << c.processors << " processors";
}

TEST_F(ContentPass, APassThatAsksForNoLaneCountRunsTheDefault) {
  t.file("a", "same");
  t.file("b", "same");
  scan();
  ContentPassResult r = run(content_mode::duplicates);
  EXPECT_EQ(r.stats.full_observations, 2u);
  // hardware_concurrency() may return 0 when the number is not known; the expected value goes
  // through the same function as the pass, so the test holds on such a machine too.
  const size_t lanes = default_reader_lanes(std::thread::hardware_concurrency());
  EXPECT_EQ(log.starting_with("Reader lanes: "), std::vector<std::string>{"Reader lanes: " + std::to_string(lanes)});
}

// Lanes take several small files at once and record them together: files
// that changed, vanished or turned into something else after the scan fail
// alone, and every other file of the same batches keeps its own evidence.
TEST_F(ContentPass, FilesChangedAfterTheScanFailAloneInTheirBatch) {
  std::map<std::string, std::string> files;
  for (const char* d : {"d", "e"}) t.folder(d);
  for (int i = 0; i < 48; ++i) {
    // Multiples of three go to e and the rest to d, which is why the changes below name d/f2 and
    // d/f4 but e/f6.
    const std::string rel = std::string(i % 3 ? "d/f" : "e/f") + std::to_string(i);
    // Four sizes from 1000 to 4000 bytes, each shared by twelve of these files, so duplicate
    // finding has a reason to read every one of them. The letter changes with i % 5, so files of
    // one size do not all have the same content.
    files[rel] = std::string(static_cast<size_t>(1 + i % 4) * 1000, static_cast<char>('a' + i % 5));
    t.file(rel, files[rel]);
  }
  t.file("d/empty1");
  t.file("e/empty2");
  // The two empty files are partners of each other by size 0, and they are expected to get
  // evidence like the rest.
  files["d/empty1"] = files["e/empty2"] = "";
  if (::link((t / "d/f1").c_str(), (t / "e/link1").c_str()) != 0) FAIL() << "cannot link";
  files["e/link1"] = files["d/f1"];
  scan();

  struct Change {
    const char* rel;
    std::function<void(const std::string& path)> apply;
  };
  // One file grows, one vanishes and one becomes a named pipe. The first lambda cuts the temporary
  // folder's path and the slash after it off again, because t.file() takes a relative name.
  const Change changes[] = {
      {"d/f2", [&](const std::string& p) { t.file(p.substr(t.path().size() + 1), "grown" + files["d/f2"]); }},
      {"d/f4", [](const std::string& p) { ::unlink(p.c_str()); }},
      {"e/f6",
       [](const std::string& p) {
         ::unlink(p.c_str());
         ::mkfifo(p.c_str(), 0644);
       }},
  };
  auto state = std::make_shared<ContentJobState>();
  ContentPassOptions options;
  options.lanes = 2;
  options.job_state = state;
  // The changes are made once the plan exists, so the pass still holds items for the three files
  // as the scan saw them and meets the new state only when it reads.
  options.after_plan = [&](ContentPipeline&) {
    for (const Change& c : changes) c.apply(t / c.rel);
  };
  ContentPassResult r = run(content_mode::duplicates, options);
  // The two counters are added up because the test leaves open which of them each changed file
  // falls under; together they must account for the three changes and nothing else.
  EXPECT_EQ(r.stats.failed + r.stats.unsupported, std::size(changes));

  auto guard = handle.read();
  for (const auto& [rel, bytes] : files) {
    const NodeId node = node_at(**guard, rel);
    // The lambda is called on the spot so that the job state's mutex is held for this one lookup
    // and released before the checks. This pass with its single target keeps its states in slot 0.
    const std::optional<ContentNodeState> s = [&] {
      std::lock_guard lock(state->mutex);
      return state->node_states.find({node, 0});
    }();
    const bool changed =
        std::any_of(std::begin(changes), std::end(changes), [&](const Change& c) { return rel == c.rel; });
    const std::optional<ContentObservation> o = (*guard)->content_observation(node);
    if (changed) {
      EXPECT_FALSE(o) << rel;
      EXPECT_TRUE(s == ContentNodeState::failed || s == ContentNodeState::unsupported) << rel;
    } else {
      ASSERT_TRUE(o) << rel;
      EXPECT_EQ(o->digest, digest_of(bytes)) << rel;
      EXPECT_EQ(s, ContentNodeState::stored) << rel;
    }
  }
}

// A lane hashes the samples of its batch together: each file keeps the
// digest of its own bytes and the identity of its own source, also among
// files of one size that differ only in their last byte; of larger files,
// only those whose first 4096 bytes have a partner are read in full.
TEST_F(ContentPass, SamplesHashedTogetherKeepTheirOwnEvidence) {
  std::map<std::string, std::string> files;
  t.folder("d");
  // The sizes lie around 64, 1024 and 4096 bytes. Up to 4096 the sample covers the whole file;
  // 5000 and 9000 are the two sizes that need a second, full read.
  for (size_t size : {0, 1, 63, 64, 65, 1024, 1025, 4095, 4096, 5000, 9000}) {
    std::string bytes(size, '\0');
    for (size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>((k * 7 + size) & 0xff);
    std::string other_tail = bytes, other_head = bytes;
    if (size > 0) {
      // Inverting a byte always changes it, so the tail variant differs from the others in its
      // last byte and the head variant in its first. For 5000 bytes the tail variant still shares
      // its first 4096 bytes with "a" and "b" and is read in full, while the head variant has no
      // partner. With size 0 there is no byte to change and all four files are equal.
      other_tail.back() = static_cast<char>(~bytes.back());
      other_head.front() = static_cast<char>(~bytes.front());
    }
    for (const auto& [name, b] : {std::pair{"a", &bytes}, {"b", &bytes}, {"tail", &other_tail}, {"head", &other_head}}) {
      const std::string rel = "d/" + std::to_string(size) + name;
      files[rel] = *b;
      t.file(rel, *b);
    }
  }
  scan();
  ContentPassOptions options;
  options.lanes = 2;
  ContentPassResult r = run(content_mode::duplicates, options);
  EXPECT_EQ(r.stats.failed, 0u);
  EXPECT_EQ(r.stats.prefix_rejected, 2u) << "the head variants of 5000 and 9000 bytes";
  for (const auto& [rel, bytes] : files) {
    // The head variants of 4096 bytes and less are not listed here: their sample is already the
    // whole file, so they get a digest although no other file shares their content.
    const bool rejected = rel == "d/5000head" || rel == "d/9000head";
    auto o = evidence(rel);
    ASSERT_EQ(o.has_value(), !rejected) << rel;
    if (rejected) continue;
    EXPECT_EQ(o->digest, digest_of(bytes)) << rel;
    // The file has not been touched since the pass, so its identity taken now must match the one
    // stored with the digest.
    auto source = stat_native_source(t / rel);
    ASSERT_TRUE(source) << rel;
    EXPECT_EQ(o->source_identity, content_source_identity(*source)) << rel;
  }
}

TEST_F(ContentPass, PausedReadsAreHandedOutAgainAfterTheResume) {
  for (int i = 0; i < 20; ++i) t.file("f" + std::to_string(i), std::string(300000, static_cast<char>(i)));
  scan();
  auto control = std::make_shared<TaskControl>();
  std::atomic<int> items{0};
  std::jthread resumer;
  ContentPassOptions options;
  options.lanes = 1;
  options.control = control;
  options.on_item = [&] {
    // The comparison is with exactly 3, so the pause happens once although the callback goes on
    // counting for later items.
    if (++items == 3) {
      control->set_paused(true);
      // The resume comes from another thread, so the callback can return at once and the pass gets
      // to see the pause. The thread holds its own reference to the control, and the jthread is
      // joined when the test ends.
      resumer = std::jthread([control] {
        std::this_thread::sleep_for(30ms);
        control->set_paused(false);
      });
    }
  };
  ContentPassResult r = run(content_mode::full, options);
  EXPECT_EQ(r.stats.full_observations, 20u);
  EXPECT_EQ(r.stats.failed, 0u);
  EXPECT_FALSE(r.cancelled);
}

TEST_F(ContentPass, KeepingEvidenceCurrentReadsOnlyWhatChanged) {
  t.file("a", "same!");
  t.file("b", "same!");
  // "other" has five bytes like "same!", so a, b and c form one size group even though c has
  // different content.
  t.file("c", "other");
  t.file("lonely", "a size of its own");
  scan();
  ContentPassResult first = run(content_mode::keep_updated);
  EXPECT_EQ(first.stats.full_observations, 3u) << "every file that shares its size";
  EXPECT_TRUE(evidence("a"));
  EXPECT_FALSE(evidence("lonely"));
  EXPECT_EQ(run(content_mode::keep_updated).stats.planned, 0u) << "nothing changed";

  t.file("c", "same!");
  // The old digest is copied before the rescan, because the later pass replaces the evidence it
  // came from.
  const ContentDigest old = evidence("c")->digest;
  // The new content has five bytes as well, so the rescan has to recognise the new version by
  // something other than the size.
  scan();
  EXPECT_TRUE(evidence("c")->stale) << "the rescan found another version";
  ContentPassResult again = run(content_mode::keep_updated);
  EXPECT_EQ(again.stats.full_observations, 1u) << "the changed file";
  EXPECT_EQ(again.stats.reused_observations, 2u) << "its partners are unchanged";
  EXPECT_NE(evidence("c")->digest, old);
  EXPECT_EQ(evidence("c")->digest, evidence("a")->digest);
  EXPECT_FALSE(evidence("c")->stale);
}

TEST_F(ContentPass, AStoppedKeepUpdatedPassLeavesItsWorkForTheNext) {
  t.file("a", "xx");
  t.file("b", "yy");
  scan();
  auto control = std::make_shared<TaskControl>();
  // The cancel is set before the pass starts, so no file is read at all.
  control->cancel();
  ContentPassOptions options;
  options.control = control;
  ContentPassResult stopped = run(content_mode::keep_updated, options);
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_EQ(stopped.stats.full_observations, 0u);
  // This pass gets fresh options without the cancelled control, so the earlier cancel cannot reach
  // it.
  ContentPassResult next = run(content_mode::keep_updated);
  EXPECT_EQ(next.stats.full_observations, 2u) << "the nodes the stopped pass did not handle are read now";
}

TEST_F(ContentPass, ArchiveMembersAreReadWithTheApplicationsPasswords) {
  t.folder("src");
  t.file("src/a.txt", "same member content");
  t.file("src/b.txt", "other member text!!");
  t.file("twin.txt", "same member content");
  // Needs the zip program. The command changes into src first so that the members are stored as
  // a.txt and b.txt, without a folder in front.
  ASSERT_EQ(std::system(("cd '" + t.path() + "/src' && zip -q -P pw ../enc.zip a.txt b.txt").c_str()), 0);
  scan();
  // This store serves the archive scan alone; the pass below gets a separate one, which is how the
  // members can be listed and yet not be readable.
  ArchiveSecrets scan_secrets;
  scan_secrets.set_password(t / "enc.zip", "pw");
  NodeId archive;
  {
    // The braces end the read guard before the handle is passed to the archive scan.
    auto guard = handle.read();
    archive = node_at(**guard, "enc.zip");
  }
  ASSERT_TRUE(run_archive_scan(t / "enc.zip", handle, nullptr, scan_secrets, archive, false));

  // The application's store does not know the password yet: both members
  // fail, the archive is queued once.
  auto secrets = std::make_shared<ArchiveSecrets>();
  ContentPassOptions options;
  options.lanes = 3;
  options.archive_secrets = secrets;
  ContentPassResult first = run(content_mode::full, options);
  EXPECT_EQ(first.stats.failed, 2u);
  EXPECT_EQ(first.stats.full_observations, 3u);  // the plain files
  // Taking the pending archives also empties the list, so the same call after the second pass
  // shows whether anything new was queued.
  EXPECT_EQ(secrets->take_pending(), std::vector<std::string>{t / "enc.zip"});
  const auto lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const testing::LogRecorder::Line& l) {
                            return l.level == task_log_level::issue && l.subject == t / "enc.zip/a.txt";
                          }),
            1)
      << "one issue line with the member's path as its subject";

  // The options still point to this store, so setting the password here is all the second pass
  // needs.
  secrets->set_password(t / "enc.zip", "pw");
  ContentPassResult second = run(content_mode::full, options);
  EXPECT_EQ(second.stats.failed, 0u);
  EXPECT_EQ(second.stats.full_observations, 2u);
  EXPECT_EQ(second.stats.reused_observations, 3u);
  EXPECT_EQ(evidence("enc.zip/a.txt")->digest, digest_of("same member content"));
  EXPECT_EQ(evidence("enc.zip/b.txt")->digest, digest_of("other member text!!"));
  EXPECT_TRUE(secrets->take_pending().empty());
}

// A filesystem gate that refuses the first `refusals` attempts and then
// grants; a refused read waits until its cancel flag (the pass's attention
// flag) is set. With `error` every attempt fails.
struct FakeGate : ContentReadGate {
  // Several lanes can call the gate at once; the mutex covers the count of refusals and the list
  // of paths.
  std::mutex mutex;
  int refusals = 0;
  std::optional<std::string> error;
  // Holds one path per registration in the order they came, so an item that is handed out twice
  // appears twice.
  std::vector<std::string> registered;
  // Runs on the waiting lane before it starts to wait, which lets a test cause the very event that
  // ends the wait.
  std::function<void()> on_wait;

  std::unique_ptr<Job> register_read(const std::string& path) override {
    std::lock_guard lock(mutex);
    registered.push_back(path);
    return std::make_unique<Job>();
  }
  Result<bool> try_acquire(Job&) override {
    std::lock_guard lock(mutex);
    if (error) return fail(*error);
    // The count is compared before it is lowered. With refusals = 1 the first attempt tests 1 <= 0
    // and is refused, the second tests 0 <= 0 and is granted, and later attempts are granted with
    // negative counts.
    return refusals-- <= 0;
  }
  Result<bool> wait(Job&, const std::atomic<bool>& cancel) override {
    if (on_wait) on_wait();
    while (!cancel.load()) std::this_thread::sleep_for(1ms);
    // False says that the wait ended through the cancel flag and not because the read was granted.
    // The mutex is not held while waiting, so other calls are not blocked.
    return false;
  }
};

TEST_F(ContentPass, PausingAReadThatWaitsForTheGateHandsItOutAgainAfterTheResume) {
  for (int i = 0; i < 3; ++i) t.file("f" + std::to_string(i), std::string(10 + i, 'x'));
  scan();
  auto control = std::make_shared<TaskControl>();
  FakeGate gate;
  gate.refusals = 1;
  std::jthread resumer;
  gate.on_wait = [&] {
    // The pause is set from inside the wait, so it surely falls while the read is waiting for the
    // gate. With a single refusal this hook is expected to run once, and a second thread then
    // lifts the pause.
    control->set_paused(true);
    resumer = std::jthread([control] {
      std::this_thread::sleep_for(30ms);
      control->set_paused(false);
    });
  };
  std::mutex statuses_mutex;
  std::vector<std::optional<std::string>> statuses;
  ContentPassOptions options;
  options.lanes = 1;
  options.control = control;
  options.gate = &gate;
  options.on_status = [&](std::optional<std::string> status) {
    std::lock_guard lock(statuses_mutex);
    statuses.push_back(std::move(status));
  };
  ContentPassResult r = run(content_mode::full, options);
  EXPECT_EQ(r.stats.full_observations, 3u);
  EXPECT_EQ(r.stats.failed, 0u) << "an interrupted wait counts nothing";
  EXPECT_FALSE(r.cancelled);
  // Three files plus the second registration of the interrupted one. The count is asserted before
  // the elements are used.
  ASSERT_EQ(gate.registered.size(), 4u);
  EXPECT_EQ(gate.registered[0], gate.registered[1]) << "the interrupted item is handed out again first";
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), std::optional<std::string>("task-waiting-filesystem")),
            statuses.end());
  // The last status is the empty one, so the waiting message does not remain after the pass.
  EXPECT_EQ(statuses.back(), std::nullopt);
}

TEST_F(ContentPass, AGateErrorEndsThePassAsFailedAndLeavesItsWorkForTheNext) {
  t.file("a", "xx");
  t.file("b", "yy");
  scan();
  FakeGate gate;
  // With an error set the gate refuses no one politely: each attempt fails, on whichever of the
  // two lanes makes it.
  gate.error = "the gate broke";
  ContentPassOptions options;
  options.lanes = 2;
  options.gate = &gate;
  ContentPassResult failed = run(content_mode::keep_updated, options);
  EXPECT_TRUE(failed.gate_failed);
  EXPECT_TRUE(failed.cancelled) << "the lane cancels the whole pass";
  EXPECT_EQ(failed.stats.full_observations, 0u);
  bool logged = false;
  for (const auto& line : log.lines()) logged |= line.level == task_log_level::issue && line.text == "the gate broke";
  EXPECT_TRUE(logged);
  // The second pass runs without a gate and reads both files, so the failed one has not marked
  // them as handled.
  EXPECT_EQ(run(content_mode::keep_updated).stats.full_observations, 2u);
}

}  // namespace
}  // namespace qv
