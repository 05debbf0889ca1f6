// Content identification over real files: what is read, what is stored,
// and every way a file can fail to be identified.
#include "app_fs/classification_work/content_identification.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "classification_work_fixture.hpp"
#include "fsclassify/content_probes.hpp"
#include "fssnap/scanner.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using qv::testing::TempFolder;
using test::RecordingReport;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'p');

SnapshotHandle scan(const std::string& root) {
  SnapshotHandle h = SnapshotHandle::make(root);
  Status scanned = scan_path(root, h, nullptr, nullptr);
  EXPECT_TRUE(scanned) << scanned.error().display();
  return h;
}

IdentificationWorkItem item_for(const SnapshotHandle& h) {
  auto r = h.read();
  return {h, identification_nodes(**r), (*r)->epoch()};
}

const ClassificationObservation* observation_of(const Snapshot& s, NodeId id) {
  auto it = s.classification_observations().find(id);
  return it == s.classification_observations().end() ? nullptr : &it->second;
}

size_t stored_count(const SnapshotHandle& h) { return (*h.read())->classification_observations().size(); }

// The probe index of the PNG signature in the built-in rules.
size_t png_probe() {
  auto rules = ClassificationRules::built_in();
  FileProbeInput f;
  f.name = "x";
  f.size = kPng.size();
  f.chunks.push_back({0, std::vector<uint8_t>(kPng.begin(), kPng.end())});
  std::vector<uint8_t> results = evaluate_content_probes(*rules, f);
  auto it = std::find(results.begin(), results.end(), 2);
  EXPECT_NE(it, results.end());
  return static_cast<size_t>(it - results.begin());
}

struct Job {
  std::shared_ptr<RecordingReport> task = std::make_shared<RecordingReport>();
  std::shared_ptr<TaskControl> control = std::make_shared<TaskControl>();
  std::shared_ptr<FilesystemGate> gate = std::make_shared<FilesystemGate>();
  std::shared_ptr<ChangedSnapshots> changed = std::make_shared<ChangedSnapshots>();
  std::shared_ptr<IdentificationFailure> failure = std::make_shared<IdentificationFailure>();
  std::shared_ptr<IdentificationCounts> counts = std::make_shared<IdentificationCounts>();
  std::shared_ptr<test::CountingRepaint> repaints = std::make_shared<test::CountingRepaint>();
  std::optional<Receiver<std::monostate>> finished;
  std::thread worker;
  std::function<std::chrono::steady_clock::time_point()> clock;  // null: the steady clock

  void start(std::vector<IdentificationWorkItem> items) {
    auto [sender, receiver] = make_bounded_channel<std::monostate>(1);
    finished.emplace(std::move(receiver));
    IdentificationInput in;
    in.items = std::move(items);
    in.finished = std::move(sender);
    in.changed = changed;
    in.control = control;
    in.task = task;
    in.gate = gate;
    in.repaint = repaints;
    in.failure = failure;
    in.counts = counts;
    in.clock = clock;
    worker = std::thread(identify_contents_job, std::move(in));
  }
  bool ended() { return finished->try_recv().error() == RecvError::disconnected; }
  void join() {
    worker.join();
    EXPECT_TRUE(ended());
    EXPECT_GE(repaints->now.load(), 1);
  }
  void run(std::vector<IdentificationWorkItem> items) {
    start(std::move(items));
    join();
  }
  size_t changed_count() {
    std::lock_guard lock(changed->mutex);
    return changed->list.size();
  }
};

TEST(ContentIdentification, StoresProbeResultsAndManifestFacts) {
  TempFolder dir;
  dir.folder("proj");
  dir.file("proj/Cargo.toml", "[workspace]\nmembers = []\n");
  dir.file("image.dat", kPng);
  dir.file("notes.txt", "hello");
  dir.folder("other");
  dir.file("other/Cargo.toml", "[package\n");  // does not read
  SnapshotHandle h = scan(dir.path());
  Job job;
  job.run({item_for(h)});
  EXPECT_EQ(job.task->end(), TaskOutcome::completed);
  EXPECT_TRUE(job.task->texts(true).empty());
  ASSERT_EQ(job.task->texts(false).size(), 1u);
  EXPECT_EQ(job.task->texts(false)[0].rfind(dir / "other/Cargo.toml: Cargo manifest not read: ", 0), 0u)
      << job.task->texts(false)[0];
  EXPECT_EQ(job.changed_count(), 1u);
  EXPECT_EQ(job.task->done(), item_for(h).nodes.size());
  EXPECT_EQ(job.counts->files_read, 4u);
  EXPECT_EQ(job.counts->stored, 4u);

  auto r = h.read();
  const Snapshot& s = **r;
  auto rules = ClassificationRules::built_in();
  const ClassificationObservation* png = observation_of(s, *s.lookup_path("image.dat"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->probe_keys, rules->probe_keys());  // shared, not copied
  EXPECT_EQ(png->probes.at(png_probe()), 2);
  EXPECT_EQ(png->size, kPng.size());
  EXPECT_EQ(png->modified, s.node(*s.lookup_path("image.dat")).modified);
  EXPECT_FALSE(png->binding);
  EXPECT_TRUE(png->facts.empty());
  const ClassificationObservation* manifest = observation_of(s, *s.lookup_path("proj/Cargo.toml"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->facts, (std::map<std::string, FactValue>{{"cargo.has-package", FactValue{false}},
                                                                {"cargo.has-workspace", FactValue{true}}}));
  const ClassificationObservation* broken = observation_of(s, *s.lookup_path("other/Cargo.toml"));
  ASSERT_TRUE(broken);
  EXPECT_TRUE(broken->facts.empty());
}

TEST(ContentIdentification, FilesThatCannotBeIdentified) {
  TempFolder dir;
  dir.file("fifo");
  dir.file("deleted", "x");
  dir.file("touched", kPng);
  dir.file("folder", "x");
  dir.file("good.dat", kPng);
  SnapshotHandle h = scan(dir.path());
  // After the scan: a FIFO, a folder and a missing file where files were
  // listed, and a file touched since (its recorded time no longer matches
  // either of its times; set in the snapshot, as a touch within the scan's
  // second would not show).
  ASSERT_EQ(::unlink((dir / "fifo").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(::unlink((dir / "folder").c_str()), 0);
  dir.folder("folder");
  ASSERT_EQ(::unlink((dir / "deleted").c_str()), 0);
  {
    auto w = h.write();
    (*w)->node_mut(*(*w)->lookup_path("touched")).modified = 1000000000;
  }

  Job job;
  job.run({item_for(h)});
  EXPECT_EQ(job.task->end(), TaskOutcome::issues);
  std::vector<std::string> issues = job.task->texts(true);
  std::sort(issues.begin(), issues.end());
  ASSERT_EQ(issues.size(), 4u) << ::testing::PrintToString(issues);
  EXPECT_EQ(issues[0].rfind(dir / "deleted: ", 0), 0u) << issues[0];
  EXPECT_NE(issues[0].find("No such file or directory"), std::string::npos) << issues[0];
  EXPECT_EQ(issues[1], dir / "fifo: unsupported file type or nonresident content");
  EXPECT_EQ(issues[2], dir / "folder: unsupported file type or nonresident content");
  EXPECT_EQ(issues[3], dir / "touched: file changed during the read");
  EXPECT_EQ(job.changed_count(), 1u);
  EXPECT_EQ(stored_count(h), 1u);  // good.dat only
}

TEST(ContentIdentification, ReadsOnlyWhatTheProbesNeed) {
  TempFolder dir;
  SnapshotHandle scratch = SnapshotHandle::make(dir.path());
  auto rules = ClassificationRules::built_in();
  auto gate = std::make_shared<FilesystemGate>();
  TaskControl control;
  struct Case {
    const char* what;
    std::string name;
    std::string content;
    std::function<void(const std::string&)> during_read;  // may change the file
    std::string error;                                    // empty: identified
    bool facts;
    bool read_whole = true;                               // or only some ranges of it
  };
  const std::string big_manifest = "[workspace]\n" + std::string(70000 - 12, '#');
  const std::vector<Case> cases = {
      {"a PNG: the ranges of the signatures", "a.dat", kPng, nullptr, "", false, false},
      {"a short source file, read whole for its header probe", "gen.rs", "// Code generated x DO NOT EDIT.\n", nullptr,
       "", false},
      {"a 70,000-byte Cargo.toml: its probe ranges, no facts", "Cargo.toml", big_manifest, nullptr, "", false, false},
      {"a 65,536-byte Cargo.toml is read whole", "Cargo.toml", "[package]\n" + std::string(65536 - 10, '#'), nullptr,
       "", true},
      {"grown between the reads", "gen.rs", "// x\n", [](const std::string& p) { std::ofstream(p, std::ios::app) << "more"; },
       "file changed during the read", false},
      {"replaced between the reads", "b.dat", kPng,
       [](const std::string& p) {
         std::ofstream(p + ".new") << kPng;
         std::rename((p + ".new").c_str(), p.c_str());
       },
       "file changed during the read", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.file(c.name, c.content);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    size_t reads = 0;
    FileReadHooks hooks;
    hooks.after_read = [&] {
      ++reads;
      if (c.during_read && reads == 1) c.during_read(path);
    };
    std::vector<std::string> details;
    hooks.detail = [&](std::string line) { details.push_back(std::move(line)); };
    FileIdentification result = identify_file(path, st.st_mtime, *rules, gate, control, hooks);
    if (c.error.empty()) {
      ASSERT_TRUE(result.observation) << result.error->text();
      EXPECT_EQ(result.observation->facts.empty(), !c.facts);
      EXPECT_EQ(result.observation->probes.size(), rules->probe_keys()->size());
      if (c.read_whole) EXPECT_EQ(result.bytes_read, c.content.size());
      else EXPECT_LT(result.bytes_read, 4096u);
    } else {
      ASSERT_TRUE(result.error);
      EXPECT_EQ(result.error->text(), c.error);
    }
    EXPECT_TRUE(details.empty());
    ::unlink(path.c_str());
  }

  // The recorded time no longer matches: nothing is read.
  std::string path = dir.file("late.dat", kPng);
  size_t reads = 0;
  FileReadHooks hooks;
  hooks.after_read = [&] { ++reads; };
  FileIdentification stale = identify_file(path, 12345, *rules, gate, control, hooks);
  ASSERT_TRUE(stale.error);
  EXPECT_EQ(stale.error->kind(), ContentReadError::Kind::Unstable);
  EXPECT_EQ(reads, 0u);
}

// A pause asked while a file is read lets that file finish (the worker
// waits before the next node); only a cancel interrupts it.
TEST(ContentIdentification, APauseDoesNotInterruptAFileACancelDoes) {
  TempFolder dir;
  const std::string path = dir.file("a.dat", kPng);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  auto rules = ClassificationRules::built_in();
  auto gate = std::make_shared<FilesystemGate>();
  for (bool cancel : {false, true}) {
    TaskControl control;
    size_t reads = 0;
    FileReadHooks hooks;
    hooks.after_read = [&] {
      if (++reads == 1) cancel ? control.cancel() : control.set_paused(true);
    };
    FileIdentification result = identify_file(path, st.st_mtime, *rules, gate, control, hooks);
    if (cancel) {
      ASSERT_TRUE(result.error);
      EXPECT_EQ(result.error->kind(), ContentReadError::Kind::Interrupted);
    } else {
      EXPECT_TRUE(result.observation) << "paused, not interrupted: " << result.error->text();
    }
  }
}

// A batch that meets the snapshot's lock left poisoned by a failed writer
// is lost, and the task says so in an issue line.
TEST(ContentIdentification, APoisonedLockAtStoringIsAnIssue) {
  TempFolder dir;
  dir.file("a.dat", kPng);
  dir.file("b.dat", kPng);
  SnapshotHandle h = scan(dir.path());
  IdentificationWorkItem item = item_for(h);
  const size_t files = item.nodes.size();
  Job job;
  job.task->on_done = [&] {
    if (job.task->done() != files) return;
    try {
      auto w = h.write();
      throw std::runtime_error("a writer fails");
    } catch (const std::runtime_error&) {
    }
  };
  job.run({std::move(item)});
  ASSERT_TRUE(h.poisoned());
  EXPECT_EQ(job.task->end(), TaskOutcome::issues);
  EXPECT_EQ(job.task->texts(true), std::vector<std::string>{"Snapshot lock poisoned"});
}

TEST(ContentIdentification, AReadWaitsAtTheGateBehindAWriterOfItsFolder) {
  TempFolder dir;
  dir.folder("sub");
  dir.file("sub/a.dat", kPng);
  SnapshotHandle h = scan(dir.path());
  Job job;
  FilesystemJobRequest writer_request;
  writer_request.claims.push_back({FilesystemAccess::Write, dir / "sub"});
  std::optional<FilesystemJobGuard> writer = FilesystemGate::register_job(job.gate, writer_request);
  ASSERT_TRUE(FilesystemGate::try_acquire(*writer).value_or(false));
  job.start({item_for(h)});
  std::this_thread::sleep_for(150ms);
  EXPECT_FALSE(job.task->end());  // still waiting at the gate
  EXPECT_EQ(stored_count(h), 0u);
  writer.reset();
  job.join();
  EXPECT_EQ(job.task->end(), TaskOutcome::completed);
  EXPECT_EQ(stored_count(h), 1u);
}

TEST(ContentIdentification, AnEpochChangeEndsThatSnapshotWithOneIssue) {
  TempFolder dir;
  dir.file("a.dat", kPng);
  dir.file("b.dat", kPng);
  SnapshotHandle h = scan(dir.path());
  IdentificationWorkItem item = item_for(h);
  item.epoch += 1;  // the snapshot was rebuilt after the list was made
  TempFolder other;
  other.file("c.dat", kPng);
  SnapshotHandle h2 = scan(other.path());
  Job job;
  job.run({std::move(item), item_for(h2)});
  EXPECT_EQ(job.task->end(), TaskOutcome::issues);
  EXPECT_EQ(job.task->texts(true), std::vector<std::string>{"Snapshot changed during file identification"});
  EXPECT_EQ(stored_count(h), 0u);
  EXPECT_EQ(stored_count(h2), 1u);
}

TEST(ContentIdentification, CancelKeepsWhatWasIdentified) {
  TempFolder dir;
  for (int i = 0; i < 10; ++i) dir.file("f" + std::to_string(i) + ".dat", kPng);
  SnapshotHandle h = scan(dir.path());
  Job job;
  job.task->on_done = [&] {
    if (job.task->done() == 4) job.control->cancel();
  };
  job.run({item_for(h)});
  EXPECT_EQ(job.task->end(), TaskOutcome::cancelled);
  EXPECT_TRUE(job.task->texts(true).empty());
  EXPECT_EQ(stored_count(h), 4u);  // the four files handled before the cancel
  EXPECT_EQ(job.changed_count(), 1u);
}

TEST(ContentIdentification, ObservationsAreStoredInBatches) {
  TempFolder dir;
  for (int i = 0; i < 300; ++i) dir.file("f" + std::to_string(i) + ".dat", "x");
  SnapshotHandle h = scan(dir.path());
  // The batch age is timed on a clock that stands still unless a step moves it.
  auto fake_now = std::make_shared<std::atomic<int64_t>>(0);
  auto fake_clock = [fake_now] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(fake_now->load())); };
  Job job;
  job.clock = fake_clock;
  std::vector<size_t> stored_at;  // stored observations when each node was handled
  job.task->on_done = [&] { stored_at.push_back(stored_count(h)); };
  job.run({item_for(h)});
  ASSERT_EQ(stored_at.size(), 300u);
  // 256 pending observations are stored at the start of the 257th file's turn.
  EXPECT_EQ(stored_at[255], 0u);
  EXPECT_EQ(stored_at[256], 256u);
  EXPECT_EQ(stored_count(h), 300u);  // the rest at the end of the item
  EXPECT_EQ(job.changed_count(), 1u);  // listed once for several batches

  // Or once the oldest pending observation is 200 ms old.
  TempFolder slow;
  for (int i = 0; i < 3; ++i) slow.file("s" + std::to_string(i) + ".dat", "x");
  SnapshotHandle h2 = scan(slow.path());
  Job paced;
  paced.clock = fake_clock;
  std::vector<size_t> stored;
  paced.task->on_done = [&] {
    stored.push_back(stored_count(h2));
    if (stored.size() == 1) *fake_now += 150;  // the second file's turn: 150 ms, not yet stored
    if (stored.size() == 2) *fake_now += 60;
  };
  paced.run({item_for(h2)});
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[1], 0u);
  EXPECT_EQ(stored[2], 2u);  // the third file's turn found the first pending one 200 ms old
  EXPECT_EQ(stored_count(h2), 3u);
}

TEST(ContentIdentification, NothingStoredListsNoSnapshot) {
  TempFolder dir;
  dir.file("a.dat", kPng);
  SnapshotHandle h = scan(dir.path());
  ASSERT_EQ(::unlink((dir / "a.dat").c_str()), 0);
  Job job;
  job.run({item_for(h)});
  EXPECT_EQ(job.task->end(), TaskOutcome::issues);
  EXPECT_EQ(job.changed_count(), 0u);

  Job empty;
  empty.run({});
  EXPECT_EQ(empty.task->end(), TaskOutcome::completed);
  EXPECT_EQ(empty.changed_count(), 0u);
}

TEST(ContentIdentification, CoveredFilesAreReadOnlyWhenAnUncoveredNodeCanUseThem) {
  TempFolder dir;
  // node_modules beside a package manifest covers everything below it.
  dir.folder("web");
  dir.file("web/package.json", "{}");
  dir.folder("web/node_modules");
  dir.file("web/node_modules/inner.dat", kPng);
  dir.folder("web/node_modules/dep");
  dir.file("web/node_modules/dep/Cargo.toml", "[workspace]\n");
  dir.file("top.dat", kPng);
  SnapshotHandle h = scan(dir.path());
  {
    auto w = h.write();
    run_classification_pass(**w);
  }
  Job job;
  job.run({item_for(h)});
  EXPECT_EQ(job.task->end(), TaskOutcome::completed);
  auto r = h.read();
  const Snapshot& s = **r;
  EXPECT_FALSE(observation_of(s, *s.lookup_path("web/node_modules/inner.dat")));
  EXPECT_FALSE(observation_of(s, *s.lookup_path("web/node_modules/dep/Cargo.toml")));
  EXPECT_TRUE(observation_of(s, *s.lookup_path("top.dat")));
  EXPECT_TRUE(observation_of(s, *s.lookup_path("web/package.json")));
  // Stored nodes are marked for the next pass now that an index exists.
  EXPECT_TRUE(s.classification().changes().contains(*s.lookup_path("top.dat")));
  EXPECT_FALSE(s.classification_index_is_current());
}

TEST(ContentIdentification, StoringDropsWhatChangedAndBindsOtherRuleSets) {
  auto rules = ClassificationRules::built_in();
  auto other_keys = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"zz", (*rules->probe_keys())[1]});
  struct Case {
    const char* what;
    std::function<void(Snapshot&, NodeId)> change;  // after the stamp was taken
    std::function<void(ClassificationObservation&)> edit;
    bool stored;
  };
  const std::vector<Case> cases = {
      {"unchanged", nullptr, nullptr, true},
      {"renamed since", [](Snapshot& s, NodeId id) { (void)s.set_node_name(id, "b"); }, nullptr, false},
      {"parent changed since", [](Snapshot& s, NodeId id) { s.record_mutation(s.node(id).parent); }, nullptr, false},
      {"its grandparent changed alone", [](Snapshot& s, NodeId) { s.record_mutation(kRootId); }, nullptr, true},
      {"its grandparent's subtree changed", [](Snapshot& s, NodeId) { s.record_mutation(kRootId, true); }, nullptr,
       false},
      {"another epoch", [](Snapshot& s, NodeId) { s.names() = NamePool(); }, nullptr, false},
      {"another size", nullptr, [](ClassificationObservation& o) { o.size += 1; }, false},
      {"another time", nullptr, [](ClassificationObservation& o) { o.modified += 1; }, false},
      {"probes and keys differ in count", nullptr, [](ClassificationObservation& o) { o.probes.pop_back(); }, false},
      {"made with other keys", nullptr,
       [&](ClassificationObservation& o) {
         o.probe_keys = other_keys;
         o.probes = {2, 0};
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SnapshotHandle h = SnapshotHandle::make("/r");
    NodeId id;
    PendingObservation p;
    {
      auto w = h.write();
      Snapshot& s = **w;
      NodeId folder = test::add_folder(s, kRootId, "f");
      id = test::add_file(s, folder, "a", 10, 500);
      p.epoch = s.epoch();
      p.revision = s.mutation_count();
      p.node = id;
      p.observation.probe_keys = rules->probe_keys();
      p.observation.probes.assign(rules->probe_keys()->size(), 1);
      p.observation.size = 10;
      p.observation.modified = 500;
      if (c.change) c.change(s, id);
    }
    if (c.edit) c.edit(p.observation);
    std::vector<PendingObservation> pending{p};
    EXPECT_EQ(*apply_identification_batch(h, pending), c.stored ? 1u : 0u);
    EXPECT_TRUE(pending.empty());
    auto r = h.read();
    const ClassificationObservation* o = observation_of(**r, id);
    ASSERT_EQ(o != nullptr, c.stored);
    if (o && o->probe_keys == other_keys) {
      ASSERT_TRUE(o->binding);
      std::vector<uint32_t> expected(rules->probe_keys()->size(), 0xFFFFFFFFu);
      expected[1] = 1;
      EXPECT_EQ(*o->binding, expected);
    } else if (o) {
      EXPECT_FALSE(o->binding);
    }
  }
  std::vector<PendingObservation> none;
  EXPECT_EQ(*apply_identification_batch(SnapshotHandle::make("/r"), none), 0u);
}

TEST(ContentIdentification, AnExceptionFillsTheFailureSlot) {
  TempFolder dir;
  dir.file("a.dat", kPng);
  SnapshotHandle h = scan(dir.path());
  Job job;
  job.task->on_done = [] { throw std::runtime_error("boom"); };
  job.run({item_for(h)});
  std::lock_guard lock(job.failure->mutex);
  EXPECT_EQ(job.failure->text, "boom");
  EXPECT_FALSE(job.task->end());  // the UI job finishes it
}

}  // namespace
}  // namespace qv
