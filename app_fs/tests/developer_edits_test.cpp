// Developer edits on real small snapshots, with a second thread holding the
// write lock or the mutation gate where an edit must find them busy.
#include "app_fs/session/developer_edits.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app_fs/render_context.hpp"
#include "fstree/snapshot.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/write_hold.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Holds a lock on another thread until released.
class Holder {
 public:
  // Returns once the lock is really held: take runs on the new thread, and the constructor waits
  // for the promise that is set after it. A test can therefore rely on the lock being busy from
  // the next line on.
  template <class Take>
  explicit Holder(Take take) {
    std::promise<void> held;
    auto ready = held.get_future();
    thread_ = std::thread([this, take, held = std::move(held)]() mutable {
      // The guard lives and dies on this thread, so the lock is released by the thread that took
      // it.
      auto guard = take();
      held.set_value();
      release_.get_future().wait();
    });
    ready.wait();
  }
  ~Holder() { release(); }
  void release() {
    // Makes a second call harmless. The destructor calls release again after an explicit one, and
    // setting the promise twice would throw.
    if (!thread_.joinable()) return;
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> release_;
  std::thread thread_;
};

Holder hold_write(const SnapshotHandle& h) {
  // The thread captures this, so a Holder must not move. Returning it as a temporary builds it
  // directly in the caller's variable.
  return Holder([h] { return std::make_shared<SnapshotHandle::WriteGuard>(std::move(*h.write())); });
}
Holder hold_gate(const SnapshotHandle& h) {
  return Holder([h] { return std::make_shared<MutationGate::Guard>(std::move(*MutationGate::lock(h.mutation_gate()))); });
}

// "/data" with docs (1) holding a (2) and b (3), and notes (4).
SnapshotHandle make_snapshot(std::string root = "/data") {
  SnapshotHandle handle = SnapshotHandle::make(root);
  auto w = handle.write();
  Snapshot& s = **w;
  // Ids follow the order of adding after the root, which is why the tests use the literals 1 to 4.
  // With the root the snapshot has 5 nodes, the base for the counts checked after a paste.
  const NodeId docs = s.add_folder_node(*s.names().intern("docs"), kRootId, 0);
  s.add_file_node(*s.names().intern("a"), docs, 10, 0, 0, false, 1, std::nullopt);
  s.add_file_node(*s.names().intern("b"), docs, 20, 0, 0, false, 1, std::nullopt);
  s.add_file_node(*s.names().intern("notes"), kRootId, 5, 0, 0, false, 1, std::nullopt);
  return handle;
}

struct DeveloperEdits : ::testing::Test {
  RenderContext app;
  testing::JobPump pump{app};
  SnapshotHandle primary = make_snapshot();
  SnapshotHandle other = make_snapshot("/other");

  // Puts primary first and makes it active, so primary_target finds it. Tests that swap the active
  // snapshot change the index set here.
  DeveloperEdits() {
    app.session.snapshots.emplace();
    app.session.snapshots->insert({*app.session.snapshots->take_source(), primary, "/data", true});
    app.session.snapshots->insert({*app.session.snapshots->take_source(), other, "/other", true});
    app.session.snapshots->active = 0;
  }
  DeveloperState& state() { return app.state.get_or_create<DeveloperState>(); }
  std::string name(const SnapshotHandle& h, NodeId id) { return std::string((*h.read())->node_name_bytes(id)); }
  uint64_t revision(const SnapshotHandle& h) { return (*h.read())->mutation_count(); }
  bool removed(NodeId id) { return (*primary.read())->flags(id) & flag::REMOVED; }
  PrimaryTarget target() { return *primary_target(app); }
  // A kept edit has to ask for a later frame itself, or nothing might run the hook again. These
  // delayed requests are the evidence of that.
  std::size_t waits_of_50ms() {
    std::size_t n = 0;
    for (auto d : pump.repaint().after_requests()) n += d == 50ms;
    return n;
  }
};

TEST_F(DeveloperEdits, RenameKeepsTheNameAsTypedAndARefusedNameChangesNothing) {
  struct Case {
    std::string typed;
    bool applied;
  };
  // The cases run in order on the same node, so after the first one the name to be preserved is "
  // a b ". The explicit length 3 keeps the NUL byte inside the string.
  const Case cases[] = {{" a b ", true}, {"/", false}, {".", false}, {"..", false}, {"", false},
                        {std::string("x\0y", 3), false}, {"line\n", false}};
  for (const Case& c : cases) {
    const uint64_t before = revision(primary);
    const std::string old = name(primary, 2);
    bool changed;
    {
      // The guard has its own scope because name and revision below take the read lock, which
      // would block against a write lock still held by this thread.
      auto w = primary.write();
      changed = apply_rename(**w, RenameEdit{c.typed, 2});
    }
    EXPECT_EQ(changed, c.applied) << c.typed;
    EXPECT_EQ(name(primary, 2), c.applied ? c.typed : old) << c.typed;
    if (c.applied)
      EXPECT_GT(revision(primary), before);
    else
      EXPECT_EQ(revision(primary), before) << c.typed << ": no history record";
  }
}

TEST_F(DeveloperEdits, RemoveWaitsForBusyLocksAndIsDroppedWhenItNoLongerApplies) {
  state().remove_request = RemoveRequest{target(), 2};
  {
    Holder write = hold_write(primary);
    // The hook must try the lock and give up. If it waited, this test would hang, since the holder
    // lets go only when the scope ends.
    developer_edit_hook(app);
    EXPECT_TRUE(state().remove_request.has_value()) << "kept while the write lock is held";
    EXPECT_EQ(waits_of_50ms(), 1u);
  }
  {
    Holder gate = hold_gate(primary);
    // The write lock is free here, so the gate alone is enough to postpone the edit.
    developer_edit_hook(app);
    EXPECT_TRUE(state().remove_request.has_value()) << "kept while the gate is held (a save)";
  }
  // Taken after the postponed attempts, so the increase checked below belongs to the edit that
  // goes through.
  const uint64_t data = app.data_revision;
  developer_edit_hook(app);
  EXPECT_FALSE(state().remove_request.has_value());
  EXPECT_TRUE(removed(2));
  EXPECT_TRUE(app.rows_dirty);
  EXPECT_GT(app.data_revision, data);

  // Dropped: a scan of the primary snapshot, a file operation, another
  // epoch, another primary snapshot.
  struct Case {
    const char* what;
    std::function<void()> set;
  };
  const Case cases[] = {
      {"a scan runs", [&] { app.session.scanning = true; }},
      {"a file operation runs", [&] { app.file_operation_marker = 0; }},
      {"the snapshot was reloaded (another epoch)",
       [&] { state().remove_request->target.epoch += 1; }},
      {"another snapshot became primary", [&] { app.session.snapshots->active = 1; }},
  };
  // Each case starts from an idle state with primary active, because target() below records
  // whichever snapshot is primary at that moment.
  for (const Case& c : cases) {
    app.session.scanning = false;
    app.file_operation_marker = no_file_operation;
    app.session.snapshots->active = 0;
    // Node 3, since node 2 is already removed and could not show that a dropped request changes
    // nothing.
    state().remove_request = RemoveRequest{target(), 3};
    // Runs after the request is recorded, so the hook meets a state that differs from the one the
    // user saw.
    c.set();
    developer_edit_hook(app);
    EXPECT_FALSE(state().remove_request.has_value()) << c.what;
    app.session.snapshots->active = 0;
    EXPECT_FALSE(removed(3)) << c.what;
  }
}

TEST_F(DeveloperEdits, ANewRootPathWaitsForBusyLocksAndTheSamePathChangesNothing) {
  auto root = [&] { return (*primary.read())->root_path(); };
  state().requested_root_path = RootPathRequest{target(), "/mnt/a"};
  {
    Holder gate = hold_gate(primary);
    developer_edit_hook(app);
    EXPECT_TRUE(state().requested_root_path.has_value()) << "kept while the gate is held";
    EXPECT_EQ(waits_of_50ms(), 1u);
  }
  {
    Holder write = hold_write(primary);
    developer_edit_hook(app);
    // The request survives both kinds of waiting with its path intact.
    EXPECT_EQ(state().requested_root_path->path, "/mnt/a") << "kept while the write lock is held";
  }
  EXPECT_EQ(root(), "/data");
  // Apply in the window replaced the waiting request.
  state().requested_root_path = RootPathRequest{target(), "/mnt/b"};
  developer_edit_hook(app);
  EXPECT_FALSE(state().requested_root_path.has_value());
  EXPECT_EQ(root(), "/mnt/b");
  // Only the root was changed, and the path of a node deep below follows it.
  EXPECT_EQ((*primary.read())->full_path(2), "/mnt/b/docs/a");

  // The same path, by bytes or by components, records nothing.
  for (const char* same : {"/mnt/b", "/mnt//b/", "/mnt/./b"}) {
    const uint64_t before = revision(primary);
    state().requested_root_path = RootPathRequest{target(), same};
    developer_edit_hook(app);
    EXPECT_EQ(root(), "/mnt/b") << same;
    // The mutation count proves more than the path: rewriting the root with an equal path would
    // raise it.
    EXPECT_EQ(revision(primary), before) << same;
  }
  // Another primary snapshot drops it.
  state().requested_root_path = RootPathRequest{target(), "/mnt/c"};
  // The waiting request names the snapshot that was primary when it was made. It must not be
  // redirected to the one that is primary now.
  app.session.snapshots->active = 1;
  developer_edit_hook(app);
  EXPECT_FALSE(state().requested_root_path.has_value());
  EXPECT_EQ(root(), "/mnt/b");
  EXPECT_EQ((*other.read())->root_path(), "/other");
}

// The job remembers its snapshot and epoch at the time of this call, so changes made afterwards
// are what apply_snapshot_edit_job has to notice. The slot must be occupied, as the result is
// dereferenced unchecked.
SnapshotEditJob rename_job(DeveloperEdits& f, uint16_t slot, NodeId node, std::string name) {
  return *make_snapshot_edit_job(f.app, slot, RenameEdit{std::move(name), node});
}

TEST_F(DeveloperEdits, EditJobsAreDroppedWhenTheirSnapshotIsGoneOrBusyWithOtherWork) {
  struct Case {
    const char* what;
    uint16_t slot;
    std::function<void()> set;
    bool applied;
  };
  // The slot matters for scans: the same scanning flag drops a job on slot 0, the primary, and
  // lets one on slot 1 pass. A file operation drops it for slot 1 as well.
  const Case cases[] = {
      {"applied", 0, [] {}, true},
      {"a scan of another snapshot leaves it", 1, [&] { app.session.scanning = true; }, true},
      {"a scan of the primary snapshot drops it", 0, [&] { app.session.scanning = true; }, false},
      {"a file operation drops it", 1, [&] { app.file_operation_marker = 0; }, false},
      {"the snapshot was closed", 1, [&] { app.session.snapshots->remove_path("/other"); }, false},
      {"the slot holds another snapshot",
       1,
       [&] { app.session.snapshots->insert({1, make_snapshot("/other"), "/other", true}); },
       false},
  };
  for (const Case& c : cases) {
    // Fresh snapshots per case.
    primary = make_snapshot();
    other = make_snapshot("/other");
    app.session.snapshots.emplace();
    app.session.snapshots->insert({0, primary, "/data", true});
    app.session.snapshots->insert({1, other, "/other", true});
    app.session.snapshots->active = 0;
    app.session.scanning = false;
    app.file_operation_marker = no_file_operation;
    // Kept apart from the session, because two cases close or replace the slot and the old
    // snapshot must still be readable to check its name.
    const SnapshotHandle job_snapshot = c.slot == 0 ? primary : other;
    SnapshotEditJob job = rename_job(*this, c.slot, 2, "renamed");
    c.set();
    apply_snapshot_edit_job(app, std::move(job));
    EXPECT_EQ(name(job_snapshot, 2) == "renamed", c.applied) << c.what;
    // Dropped means gone: unlike a job that found a lock busy, it is not queued for another try.
    EXPECT_TRUE(state().retry_jobs.empty()) << c.what;
  }
}

TEST_F(DeveloperEdits, ABusyJobWaitsInTheRetryListAndAChangedEpochSkipsTheEdit) {
  {
    SnapshotEditJob job = rename_job(*this, 0, 2, "later");
    Holder write = hold_write(primary);
    apply_snapshot_edit_job(app, std::move(job));
    ASSERT_EQ(state().retry_jobs.size(), 1u);
    EXPECT_EQ(waits_of_50ms(), 1u);
    // The hook retries the waiting job and, finding the lock still held, must neither lose nor
    // duplicate it.
    developer_edit_hook(app);
    EXPECT_EQ(state().retry_jobs.size(), 1u) << "still busy: back in the list";
  }
  developer_edit_hook(app);
  EXPECT_TRUE(state().retry_jobs.empty());
  EXPECT_EQ(name(primary, 2), "later");
  EXPECT_TRUE(app.rows_dirty);

  SnapshotEditJob stale = rename_job(*this, 0, 3, "never");
  // Imitates a reload between making the job and applying it, after which node 3 might be a
  // different file.
  stale.epoch += 1;
  // The edit above set this flag, so it is cleared to make the last check meaningful.
  app.rows_dirty = false;
  apply_snapshot_edit_job(app, std::move(stale));
  EXPECT_EQ(name(primary, 3), "b");
  EXPECT_FALSE(app.rows_dirty);
}

TEST_F(DeveloperEdits, PastesGoThroughTheWorkerAndTheLaterOfTwoWins) {
  NodeId docs_copy = 0;
  {
    auto r = primary.read();
    state().pending_paste = PendingPaste{(*r)->export_subtree_same_pool(1), 0, 4 /* a file: not used here */};
    // Overwrites the request before any hook has run, so the paste below node 4 does not happen.
    state().pending_paste = PendingPaste{(*r)->export_subtree_same_pool(1), 0, kRootId};
    // New nodes are appended, so the current count, 5, is the id the pasted docs will get.
    docs_copy = static_cast<NodeId>((*r)->node_count());
  }
  developer_edit_hook(app);
  EXPECT_FALSE(state().pending_paste.has_value());
  // The hook just starts the job. The nodes are there once the pump has run the worker and its
  // result.
  ASSERT_TRUE(pump.run_until_idle());
  {
    auto r = primary.read();
    // The copy brings docs, a and b, so 5 + 3 = 8. A second paste would give 11.
    ASSERT_EQ((*r)->node_count(), docs_copy + 3) << "pasted once";
    EXPECT_EQ((*r)->node(docs_copy).parent, kRootId) << "below the later target";
    EXPECT_EQ((*r)->node_name_bytes(docs_copy), "docs");
  }
  EXPECT_TRUE(app.rows_dirty);

  // A transferable set from another snapshot pastes by name.
  TransferableSubtree from_other;
  {
    auto o = other.read();
    // Unlike the same-pool export used above, this set goes into a snapshot other than its own, so
    // its names have to be carried along.
    from_other = (*o)->export_subtree(1);
  }
  start_snapshot_edit_job(app, *make_snapshot_edit_job(app, 0, PasteEdit{std::move(from_other), 1}));
  ASSERT_TRUE(pump.run_until_idle());
  auto r = primary.read();
  EXPECT_EQ((*r)->node_count(), docs_copy + 6);
  // The second paste starts at id 5 + 3 = 8, and its parent is the original docs, node 1.
  EXPECT_EQ((*r)->node(docs_copy + 3).parent, 1u);
}

// A recorded paste whose target snapshot a writer holds past the bounded
// read is not dropped: it waits for a later frame, then goes through.
TEST_F(DeveloperEdits, APasteWhoseTargetIsBusyWaitsForALaterFrame) {
  {
    auto r = primary.read();
    state().pending_paste = PendingPaste{(*r)->export_subtree_same_pool(1), 0, kRootId};
  }
  const size_t before = (*primary.read())->node_count();
  {
    testing::WriteHold busy(primary, 5s);
    developer_edit_hook(app);
    EXPECT_TRUE(state().pending_paste.has_value()) << "kept";
    // Besides keeping the request, the hook asks for the frame in which it will be tried again.
    EXPECT_EQ(waits_of_50ms(), 1u);
  }
  developer_edit_hook(app);
  EXPECT_FALSE(state().pending_paste.has_value());
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_EQ((*primary.read())->node_count(), before + 3) << "pasted once";
}

// The paste's worker takes only the read lock: a reader that holds the
// snapshot meanwhile (a search, a view) never makes it queue for the write
// lock, which would stop the interface's reads behind it.
TEST_F(DeveloperEdits, ThePastesWorkerTakesOnlyTheReadLock) {
  TransferableSubtree docs;
  {
    auto r = primary.read();
    docs = (*r)->export_subtree_same_pool(1);
  }
  // Stays held while the worker runs. A worker that wanted the write lock would have to queue
  // behind this reader.
  Holder reader([h = primary] { return std::make_shared<SnapshotHandle::ReadGuard>(std::move(*h.read())); });
  start_snapshot_edit_job(app, *make_snapshot_edit_job(app, 0, PasteEdit{std::move(docs), kRootId}));
  const auto until = std::chrono::steady_clock::now() + 350ms;
  int missed = 0;
  // For 350 ms fresh reads are attempted with a 100 ms limit each. A queued writer can hold back
  // new readers, which would show up as a missed read.
  while (std::chrono::steady_clock::now() < until) {
    auto read = primary.try_read_for(100ms);
    missed += !read;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(missed, 0) << "the interface's reads were held up";
  // Released before the pump runs, because adding the pasted nodes is the step that has to write.
  reader.release();
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_EQ((*primary.read())->node_count(), 8u) << "pasted";
}

}  // namespace
}  // namespace qv
