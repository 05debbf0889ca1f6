/*
 * Checks how archives that need a password become entries, and what applying or dismissing an
 * entry does. A test reports a path through the shared ArchiveSecrets, lets
 * pending_password_intake turn the reports into entries in ArchivePasswordState, and then applies
 * or dismisses by path. Applying stores the password and either runs the actions parked for that
 * archive or starts a scan. The state lives in the RenderContext, and where work goes on in the
 * background a JobPump carries it through to idle.
 */
#include "app_fs/jobs/archive_passwords.hpp"

#include <gtest/gtest.h>

#include "app_fs/render_context.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "fssnap/scanner.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/command_run.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"
#include "qvtest/write_hold.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

class ArchivePasswordsTest : public ::testing::Test {
 public:
  void SetUp() override {
    l10n::set_ui_language("en-US");
    context.auto_save.after_scanning = AfterScan::Never;
    dir.folder("d");
    dir.file("d/a", "alpha");
  }
  ArchivePasswordState& state() { return context.state.get_or_create<ArchivePasswordState>(); }
  std::shared_ptr<ArchiveSecrets> secrets() { return archive_secrets(context.state); }
  std::vector<std::string> entry_paths() {
    std::vector<std::string> out;
    for (auto& e : state().entries) out.push_back(e->archive_path);
    return out;
  }
  // Apply as the window does it: with the entry's own typed text.
  void apply(const std::string& path) {
    PendingPasswordEntry* entry = state().find(path);
    // An ASSERT in a helper returns from the helper only, so the calling test goes on after a
    // failure here.
    ASSERT_NE(entry, nullptr);
    entry->password = "pw";
    // The entry must not be used after this call, since a successful apply removes it from the
    // state.
    apply_archive_password(context, path, entry->password);
  }

  // The context is declared before the pump that refers to it, so it is also destroyed after it.
  RenderContext context;
  testing::JobPump pump{context};
  testing::TempFolder dir;
};

TEST_F(ArchivePasswordsTest, IntakeMakesOneEntryPerArchiveAndFocusesTheFirst) {
  secrets()->request_password("/x/a.zip");
  secrets()->request_password("/x/a.zip");
  // Three reports give two entries, because the repeated a.zip is folded into the first.
  secrets()->request_password("/x/b.zip");
  pending_password_intake(context);
  EXPECT_EQ(entry_paths(), (std::vector<std::string>{"/x/a.zip", "/x/b.zip"}));
  EXPECT_TRUE(state().entries[0]->request_focus);
  EXPECT_FALSE(state().entries[1]->request_focus);

  state().entries[0]->password = "typed";
  state().entries[0]->request_focus = false;
  // The doubled slash checks that paths are compared in normalized form: /x//a.zip must meet the
  // existing /x/a.zip entry and leave its typed text and focus flag alone.
  secrets()->request_password("/x//a.zip");  // reported again while shown
  secrets()->request_password("/x/c.zip");
  pending_password_intake(context);
  EXPECT_EQ(entry_paths(), (std::vector<std::string>{"/x/a.zip", "/x/b.zip", "/x/c.zip"}));
  EXPECT_EQ(state().entries[0]->password, "typed");
  EXPECT_FALSE(state().entries[2]->request_focus) << "entries were shown already";
}

TEST_F(ArchivePasswordsTest, ApplyRunsTheParkedActionsInsteadOfAScan) {
  secrets()->request_password(dir / "a.zip");
  pending_password_intake(context);
  int runs = 0;
  {
    auto queue = extract_queue(context);
    // The lock ends with this block, before apply runs on the same thread. A std::mutex is not
    // recursive, so still holding it would deadlock as soon as the queue is locked again.
    std::lock_guard lock(queue->mutex);
    queue->actions[dir / "a.zip"].push_back([&](RenderContext&) { ++runs; });
  }
  apply(dir / "a.zip");
  EXPECT_EQ(runs, 1);
  // The parked action is what the password was wanted for, so no scan is started on top of it.
  EXPECT_FALSE(context.session.scan_running());
  EXPECT_TRUE(state().entries.empty());
  EXPECT_EQ(secrets()->password_for(dir / "a.zip"), "pw");
}

TEST_F(ArchivePasswordsTest, ApplyStartsTheScanThatCanNowOpenTheArchive) {
  // The archives are made before any scan, so d/in.zip is already a node of the snapshot when the
  // cases run.
  ASSERT_EQ(testing::run_command("cd " + dir.path() + " && zip -qr d/in.zip d/a && zip -qr top.zip d/a").status, 0);
  enum class Expect { file_scan, node_scan, refused };
  struct Case {
    const char* name;
    std::string archive;
    bool open_root;   // the scanned folder is open
    bool scanning;
    Expect expect;
  };
  const Case cases[] = {
      {"no snapshot open", dir / "top.zip", false, false, Expect::file_scan},
      {"inside the open snapshot", dir / "d/in.zip", true, false, Expect::node_scan},
      {"elsewhere", "/elsewhere/x.zip", true, false, Expect::file_scan},
      {"a scan runs", dir / "top.zip", true, true, Expect::refused},
  };
  for (const Case& c : cases) {
    // A context for each case keeps the session, entries and passwords of one from reaching the
    // next.
    RenderContext ctx;
    testing::JobPump p{ctx};
    ctx.auto_save.after_scanning = AfterScan::Never;
    SnapshotHandle root;
    if (c.open_root) {
      root = SnapshotHandle::make(dir.path());
      ASSERT_TRUE(scan_path(dir.path(), root, nullptr, nullptr));
      (*root.read())->mark_saved();  // nothing to ask about when it is replaced
      ctx.session.snapshots.emplace();
      ctx.session.snapshots->insert({0, root, dir.path(), true});
      // The flag is set by hand with no scan behind it, which is enough for apply to refuse.
      ctx.session.scanning = c.scanning;
    }
    archive_secrets(ctx.state)->request_password(c.archive);
    pending_password_intake(ctx);
    apply_archive_password(ctx, c.archive, "pw");
    ArchivePasswordState& s = ctx.state.get_or_create<ArchivePasswordState>();
    // The password is kept in all four cases, even where the scan is refused.
    EXPECT_EQ(archive_secrets(ctx.state)->password_for(c.archive), "pw") << c.name;
    switch (c.expect) {
      case Expect::refused:
        EXPECT_EQ(ctx.status_error, "A scan is already in progress") << c.name;
        EXPECT_EQ(s.entries.size(), 1u) << c.name << ": the entry stays";
        // No real scan will ever clear this flag, so the test does it before the pump runs to
        // idle.
        ctx.session.scanning = false;
        break;
      case Expect::node_scan:
        EXPECT_TRUE(s.entries.empty()) << c.name;
        ASSERT_TRUE(ctx.session.archive_target) << c.name;
        // A target other than the root shows that only the archive's node is scanned, not the
        // whole folder again.
        EXPECT_NE(ctx.session.archive_target->node, kRootId) << c.name;
        EXPECT_TRUE(ctx.session.entry_of(root)) << c.name << ": scanned in place";
        break;
      case Expect::file_scan:
        EXPECT_TRUE(s.entries.empty()) << c.name;
        EXPECT_EQ(ctx.session.path, c.archive) << c.name << ": a new snapshot of the archive";
        break;
    }
    ASSERT_TRUE(p.run_until_idle()) << c.name;
  }
}

// An Apply that is refused or meets a busy snapshot keeps what was typed:
// the entry stays with its text and Apply stays available; the busy one
// goes on by itself once the snapshot is free.
TEST_F(ArchivePasswordsTest, ARefusedOrWaitingApplyKeepsTheTypedText) {
  ASSERT_EQ(testing::run_command("cd " + dir.path() + " && zip -qr d/in.zip d/a").status, 0);
  SnapshotHandle root = SnapshotHandle::make(dir.path());
  ASSERT_TRUE(scan_path(dir.path(), root, nullptr, nullptr));
  context.session.snapshots.emplace();
  context.session.snapshots->insert({0, root, dir.path(), true});
  const std::string archive = dir / "d/in.zip";
  secrets()->request_password(archive);
  pending_password_intake(context);
  PendingPasswordEntry* entry = state().find(archive);
  ASSERT_NE(entry, nullptr);
  entry->password = "typed";

  context.session.scanning = true;
  apply_archive_password(context, archive, entry->password);
  EXPECT_EQ(context.status_error, "A scan is already in progress");
  // Comparing the pointer, not just the path, shows that the entry is the same object and was not
  // dropped and made anew.
  ASSERT_EQ(state().find(archive), entry);
  EXPECT_EQ(entry->password, "typed") << "refused: the text stays";
  context.session.scanning = false;

  {
    // The hold lives only in this block, so the waiting state is checked inside it and the pump
    // runs after it.
    testing::WriteHold busy(root, 5s);
    apply_archive_password(context, archive, entry->password);
    ASSERT_EQ(state().find(archive), entry);
    EXPECT_EQ(entry->password, "typed") << "waiting: the text stays";
    // A busy snapshot is not an error: the entry is marked as waiting, and no target is set until
    // the snapshot can be used.
    EXPECT_TRUE(entry->apply_waiting);
    EXPECT_FALSE(context.session.archive_target);
  }
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_TRUE(state().entries.empty()) << "applied once the snapshot was free";
  std::vector<std::string> scans;
  {
    auto lock = pump.tasks().lock();
    for (const TaskRecord& t : lock.tasks())
      if (t.name == "task-scan") scans.push_back(t.label);
  }
  // Exactly one scan is expected. The refused attempt must leave no task behind, and the waiting
  // one must not start twice.
  EXPECT_EQ(scans, std::vector<std::string>{archive}) << "the archive node scanned in place";
  EXPECT_TRUE(context.session.entry_of(root));
  EXPECT_EQ(secrets()->password_for(archive), "typed");
}

TEST_F(ArchivePasswordsTest, DismissForgetsTheEntryAndItsParkedActions) {
  secrets()->request_password("/x/a.zip");
  pending_password_intake(context);
  {
    auto queue = extract_queue(context);
    std::lock_guard lock(queue->mutex);
    queue->actions["/x/a.zip"].push_back([](RenderContext&) { FAIL() << "never run"; });
  }
  // The path is spelled differently from the report on purpose, so dismissing has to normalize it
  // to find both the entry and its actions.
  dismiss_archive_password(context, "/x/./a.zip");
  EXPECT_TRUE(state().entries.empty());
  EXPECT_TRUE(take_deferred_archive_actions(context, "/x/a.zip").empty());
  // Dismissing leaves no password, so a later lookup finds none.
  EXPECT_FALSE(secrets()->password_for("/x/a.zip"));
}

TEST(WipeSecret, OverwritesTheWholeBuffer) {
  // Forty characters are more than the common standard libraries keep inside the string object, so
  // the text sits in a heap buffer.
  std::string text(40, 's');
  const char* data = text.data();
  const size_t capacity = text.capacity();
  wipe_secret(text);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(text.data(), data) << "the same buffer, wiped in place";
  // The loop covers the capacity and not the old length, so bytes behind the text count as well.
  // It reads through the saved pointer, which is valid because the string still owns that buffer.
  for (size_t i = 0; i < capacity; ++i) ASSERT_EQ(data[i], '\0') << i;
}

}  // namespace
}  // namespace qv
