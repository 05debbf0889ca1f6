// The shell's item commands over a scanned folder: availability in the
// view's states, copy_path's clipboard text, the external programs (stubs
// first on PATH that log their arguments), expand and collapse, and copy to
// answered by the dialog test hook.

#include "fsviews/file_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app_fs/file_operations/file_operation_tasks.hpp"
#include "app_fs/tasks/task_manager.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "fssnap/archive_scan.hpp"
#include "fssnap/scanner.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  // A missing file gives an empty string and no error, which wait_for_file relies on while the
  // program has not written yet.
  s << in.rdbuf();
  return s.str();
}

// Waits (bounded) until a detached program has written its log.
std::string wait_for_file(const std::string& path) {
  // At most 500 waits of 10 ms, about 5 seconds. A trailing newline marks the log as finished.
  for (int i = 0; i < 500; ++i) {
    std::string text = read_file(path);
    if (!text.empty() && text.back() == '\n') return text;
    std::this_thread::sleep_for(10ms);
  }
  // After the time is up the text is returned as it stands, so the caller's comparison fails and
  // shows what did arrive.
  return read_file(path);
}

// PATH with a folder of stub programs in front, restored afterwards.
class StubPath {
 public:
  // The old value is copied before setenv may invalidate getenv's pointer. Folder "/tmp/b" before
  // "/bin" gives "/tmp/b:/bin": stubs win, while sh and mv are still found for the stubs
  // themselves.
  explicit StubPath(const std::string& folder) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", (folder + ":" + saved_).c_str(), 1);
  }
  ~StubPath() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

// Member order matters. The stub folder exists before PATH names it, and on destruction PATH is
// restored before that folder goes. The pump refers to app and so comes after it.
struct Commands {
  testing::TempFolder t;
  testing::TempFolder bin;
  StubPath path{bin.path()};
  ui::testing::HeadlessUi h;
  RenderContext app;
  testing::JobPump pump{app};
  SnapshotHandle handle;
  std::vector<std::unique_ptr<ui::NodeCommand>> list = file_node_commands();

  Commands() {
    l10n::set_ui_language("en-US");
    t.folder("docs");
    // The space, the comma and the quote in these names need escaping in a shell and in a file
    // URI; "z" is the plain case. The contents differ so that a copy can be told from the others.
    t.file("docs/a b,c", "1");
    t.file("docs/it's", "22");
    t.file("docs/z", "333");
    t.folder("docs/sub");
    t.file("docs/sub/deep", "4");
    t.folder("other");
    t.file("other/y", "5");
    handle = SnapshotHandle::make(t.path());
    // The scan ends before the constructor does, so key() can look up each path at once.
    EXPECT_TRUE(scan_path(t.path(), handle, nullptr, nullptr));
    app.session.snapshots.emplace();
    app.session.snapshots->entries.emplace_back(0, handle, t.path(), true);
    app.session.snapshots->active = 0;
  }

  // A stub program that logs its arguments (one a line), its folder and
  // then exits with `status`, writing `err` to standard error.
  void stub(const std::string& name, int status = 0, const std::string& err = "") {
    // The stub writes to a .tmp file and renames it at the end, so the log appears complete or not
    // at all. Arguments "a" and "b" in folder /x give the lines a, b and /x. err becomes printf's
    // format inside single quotes, so it must hold no percent sign or single quote, and "\\n" in
    // C++ prints a newline.
    const std::string log = bin / (name + ".log");
    bin.file(name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + log + ".tmp\npwd >> " + log +
                       ".tmp\nmv " + log + ".tmp " + log + "\nprintf '" + err + "' >&2\nexit " +
                       std::to_string(status) + "\n");
    ::chmod((bin / name).c_str(), 0755);
  }
  std::string log_of(const std::string& name) { return wait_for_file(bin / (name + ".log")); }

  NodeKey key(const std::string& rel) {
    auto read = handle.read();
    // rel must name a node of the snapshot, since the lookup's result is used without a check.
    // Slot 0 fits because the fixture keeps a single snapshot.
    return NodeKey{*(*read)->node_for_full_path(t / rel), 0};
  }
  ui::NodeCommand& command(std::string_view id) {
    for (auto& c : list)
      if (c->id() == id) return *c;
    throw std::runtime_error("no command " + std::string(id));
  }
  void select(std::vector<std::string> rels) {
    std::vector<NodeKey> keys;
    for (const auto& r : rels) keys.push_back(key(r));
    // The marks are applied against the lookup of a frame built for this call, so the frame has to
    // live until apply_marks returns.
    auto frame = build_view_frame(app, 0, std::chrono::steady_clock::now() + 1s);
    app.selection.apply_marks(keys, 1, frame->lookup());
  }
  // The command's disabled reason text for the node (empty: available).
  std::string reason(std::string_view id, NodeKey node) {
    auto frame = build_view_frame(app, 0, std::chrono::steady_clock::now() + 1s);
    auto r = command(id).disabled_reason(NodeCommandContext{app, *frame, node});
    return r ? (r->hidden ? "hidden" : r->text) : "";
  }
  bool run(std::string_view id, NodeKey node) {
    // h.frame runs the callback before it returns, so the captured answer is set when it is read
    // below.
    bool answer = false;
    h.frame([&](ui::UiContext& ui) {
      auto frame = build_view_frame(app, 0, std::chrono::steady_clock::now() + 1s);
      NodeCommandContext context{app, *frame, node};
      answer = command(id).run(context, ui);
    });
    return answer;
  }
  // Frames until the dialog is answered and the operation it queued ran.
  void finish_operations() {
    // The command only starts the dialog. The first pump run lets it be answered and leaves a
    // PendingFileOperation, the second lasts until the worker is done. A failed ASSERT leaves this
    // helper only; the calling test goes on.
    ASSERT_TRUE(pump.run_until_idle()) << "the dialog job";
    // When nothing was queued, the status line usually tells why, so it becomes the failure
    // message.
    ASSERT_TRUE(app.state.get<PendingFileOperation>()) << app.status_error.value_or("no operation queued");
    file_operation_close_guard(app, false, pump.clock().now());
    // The poller asks for frames while the worker runs: the frames are bounded by time.
    ASSERT_TRUE(pump.run_until_idle(100000000)) << "the operation";
    // Back at no_file_operation, the marker no longer holds off another copy with "Command in
    // progress".
    EXPECT_EQ(app.file_operation_marker, no_file_operation);
  }
  // Answers the next folder dialog of this process with `folder`.
  void answer_dialog(const std::string& folder) {
    // The counter gives each call its own file, answers1 and then answers2, so a second dialog
    // never meets the first one's file.
    static int files = 0;
    const std::string answers = t / ("answers" + std::to_string(++files));
    // The temporary stream is closed at the end of this statement, so the answer is on disk before
    // the variable names it. The variable belongs to the whole process, and tests unset it when
    // done.
    std::ofstream(answers) << folder << "\n";
    ::setenv("QUORVAN_DIALOG_ANSWERS", answers.c_str(), 1);
  }
  // Opens the archive as the only snapshot, in place of the folder.
  void open_archive(const std::string& archive) {
    // The handle is replaced as well as the session entry, because lookups go through it. Paths
    // now start with the archive's own path, so key(), which builds them from the folder, no
    // longer fits.
    handle = SnapshotHandle::make(archive);
    ArchiveSecrets secrets;
    ASSERT_TRUE(run_archive_scan(archive, handle, nullptr, secrets, kRootId, false));
    app.session.snapshots.emplace();
    app.session.snapshots->entries.emplace_back(0, handle, archive, true);
    app.session.snapshots->active = 0;
    // Marks name nodes by id and slot. Old ones would point at unrelated archive members, which
    // also live in slot 0.
    app.selection = SelectionState{};
  }
  std::string read(const std::string& rel) { return read_file(t / rel); }
};

TEST(FileCommands, RegisteredInTheShellsOrder) {
  Commands c;
  std::vector<std::string_view> ids;
  for (auto& command : c.list) ids.push_back(command->id());
  EXPECT_EQ(ids, (std::vector<std::string_view>{"reveal_in_file_manager", "copy_path", "open_in_terminal", "copy_to",
                                                "move_to", "trash", "expand_all", "collapse_all"}));
  // U+2068 and U+2069 isolate the inserted name, so its text direction cannot disturb the words
  // around it.
  EXPECT_EQ(c.command("reveal_in_file_manager").label(), "Show in \u2068File Manager\u2069");
  EXPECT_EQ(c.command("trash").label(), "Move to Trash");
  ASSERT_EQ(c.command("trash").default_shortcuts().size(), 1u);
  EXPECT_EQ(c.command("trash").default_shortcuts()[0].key, ui::Key::Delete);
}

TEST(FileCommands, AvailabilityFollowsTheViewAndItsState) {
  Commands c;
  // The ids are looked up in c but used on a fresh fixture per case, so the test counts on both
  // scans numbering the same tree alike.
  const NodeKey root{kRootId, 0}, docs = c.key("docs"), z = c.key("docs/z");
  struct Case {
    std::string_view what;
    std::function<void(RenderContext&)> state;
    NodeKey node;
    std::string_view id;
    std::string expected;
  };
  // Several rows fix which rule wins. The root's trash reason is given even during a scan, the
  // root may be copied but not moved, and a running move blocks a copy while a running extraction
  // does not.
  const Case cases[] = {
      {"terminal without a node", nullptr, NodeKey::empty(), "open_in_terminal", "Path not found"},
      {"terminal on a file", nullptr, z, "open_in_terminal", ""},
      {"trash of the root, even while scanning", [](RenderContext& a) { a.session.scanning = true; }, root, "trash",
       "Cannot move the root folder to the trash"},
      {"trash of a file", nullptr, z, "trash", ""},
      {"move of the root", nullptr, root, "move_to", "Not available here"},
      {"copy of the root", nullptr, root, "copy_to", ""},
      {"copy while a move runs",
       [](RenderContext& a) { a.file_operation_marker = static_cast<uint8_t>(FileOperationKind::Move); }, z,
       "copy_to", "Command in progress"},
      {"copy while an extraction runs", [](RenderContext& a) { a.file_operation_marker = extract_file_operation; }, z,
       "copy_to", ""},
      {"expand a folder in the tree", nullptr, docs, "expand_all", ""},
      {"expand a file", nullptr, z, "expand_all", "Not available here"},
      {"expand in the list", [](RenderContext& a) { a.view_mode = ViewMode::List; }, docs, "expand_all",
       "Not available here"},
      {"collapse in the search columns", [](RenderContext& a) { a.column_mode = ColumnMode::Search; }, docs,
       "collapse_all", "Not available here"},
  };
  for (const Case& k : cases) {
    // A new fixture for each case keeps a changed view mode or marker from leaking into the next
    // row.
    Commands fresh;
    if (k.state) k.state(fresh.app);
    const NodeKey node = k.node.is_empty() ? k.node : NodeKey{k.node.node, 0};
    EXPECT_EQ(fresh.reason(k.id, node), k.expected) << k.what;
  }
}

TEST(FileCommands, CopyPathPutsTheTargetsShellEscapedOnTheClipboard) {
  Commands c;
  c.select({"docs/a b,c", "docs/it's", "docs/z"});
  ASSERT_TRUE(c.run("copy_path", c.key("docs/z")));
  std::vector<std::string> lines;
  std::istringstream in(c.h.clipboard());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The order on the clipboard is not part of the check. After sorting, the quoted paths come
  // first, as a single quote sorts before a slash.
  std::sort(lines.begin(), lines.end());
  // Only paths that need it are quoted, so "z" stays bare. In "it's" the quote is closed, an
  // escaped quote is added and the quoting opens again.
  EXPECT_EQ(lines, (std::vector<std::string>{"'" + c.t.path() + "/docs/a b,c'", "'" + c.t.path() + "/docs/it'\\''s'",
                                             c.t.path() + "/docs/z"}));
  // getline hides a final newline, so its absence is checked separately.
  EXPECT_NE(c.h.clipboard().back(), '\n');
  // Clicked outside the selection: the clicked node alone.
  ASSERT_TRUE(c.run("copy_path", c.key("other/y")));
  EXPECT_EQ(c.h.clipboard(), c.t.path() + "/other/y");
}

TEST(FileCommands, RevealCallsTheFileManagerOnceAFramePollSeesItsEnd) {
  Commands c;
  c.stub("dbus-send");
  // Three of the four are in docs, and the clicked node decides which folder is shown.
  c.select({"docs/z", "docs/a b,c", "docs/it's", "other/y"});
  // A leftover message, to prove that a successful run clears it.
  c.app.status_error = "earlier";
  ASSERT_TRUE(c.run("reveal_in_file_manager", c.key("docs/z")));
  ASSERT_TRUE(c.pump.run_until_idle());
  const std::string d = "file://" + c.t.path() + "/docs/";
  // dbus-send splits array elements at commas, so the comma in "a b,c" must arrive as %2C or one
  // file would become two. The last line is the stub's working directory, here the test's own.
  EXPECT_EQ(c.log_of("dbus-send"), "--session\n--print-reply\n--dest=org.freedesktop.FileManager1\n"
                                   "/org/freedesktop/FileManager1\norg.freedesktop.FileManager1.ShowItems\n"
                                   "array:string:" + d + "a%20b%2Cc," + d + "it%27s," + d + "z\nstring:\n" +
                                       std::filesystem::current_path().string() + "\n")
      << "three items of the clicked one's folder, in path order; the other folder's is dropped";
  EXPECT_FALSE(c.app.status_error.has_value());
}

TEST(FileCommands, RevealFailuresGoToTheStatusLine) {
  Commands c;
  // The output has leading spaces and a newline, yet the message ends in plain "boom": standard
  // error is trimmed before it is shown.
  c.stub("dbus-send", 1, "  boom\\n");
  c.select({"docs/z", "docs/it's"});
  ASSERT_TRUE(c.run("reveal_in_file_manager", c.key("docs/z")));
  ASSERT_TRUE(c.pump.run_until_idle());
  EXPECT_EQ(c.app.status_error, "Failed to reveal paths: boom");

  // One entry left: its folder opens with xdg-open, which is not waited for.
  c.stub("xdg-open");
  ASSERT_TRUE(c.run("reveal_in_file_manager", c.key("other/y")));
  // Only the start is compared, because the stub logs its working directory after the argument.
  EXPECT_TRUE(c.log_of("xdg-open").starts_with(c.t.path() + "/other\n"));
  EXPECT_FALSE(c.app.status_error.has_value());
  ::unlink((c.bin / "xdg-open").c_str());
  // With the stub gone, a system xdg-open would be found and really started, so the missing
  // program is checked only where none is installed there.
  if (::access("/usr/bin/xdg-open", X_OK) != 0) {
    ASSERT_TRUE(c.run("reveal_in_file_manager", c.key("docs")));
    EXPECT_EQ(c.app.status_error, "Failed to reveal path: xdg-open: not found");
  }
}

TEST(FileCommands, TerminalOpensInTheFilesFolder) {
  Commands c;
  c.stub("x-terminal-emulator");
  ASSERT_TRUE(c.run("open_in_terminal", c.key("docs/sub/deep")));
  // The first two lines are the arguments, the third is the stub's own folder: the terminal is
  // told the file's folder and also started in it.
  EXPECT_EQ(c.log_of("x-terminal-emulator"),
            "--working-directory\n" + c.t.path() + "/docs/sub\n" + c.t.path() + "/docs/sub\n");
  // The empty node would be refused by disabled_reason. Calling run directly reaches the command's
  // own check, which reports on the status line and still answers true.
  ASSERT_TRUE(c.run("open_in_terminal", NodeKey::empty()));
  EXPECT_EQ(c.app.status_error, "Could not resolve a folder for the terminal");
}

TEST(FileCommands, ExpandAndCollapseTheSelectedFoldersSubtrees) {
  Commands c;
  // One folder and one file: the file has nothing to expand and must not open its parent "other".
  c.select({"docs", "other/y"});
  ASSERT_TRUE(c.run("expand_all", c.key("docs")));
  EXPECT_TRUE(c.app.rows_dirty);
  EXPECT_EQ(c.app.tree_table.stored_expansion(c.key("docs")), 1);
  EXPECT_EQ(c.app.tree_table.stored_expansion(c.key("docs/sub")), 1);
  EXPECT_FALSE(c.app.tree_table.stored_expansion(c.key("other")).has_value()) << "only below the selected folder";
  // Cleared so that the next check proves collapse_all sets the flag itself.
  c.app.rows_dirty = false;
  ASSERT_TRUE(c.run("collapse_all", c.key("docs")));
  EXPECT_TRUE(c.app.rows_dirty);
  // Collapsing stores an explicit 0 and does not drop the entry, which differs from "other", where
  // nothing was ever stored.
  EXPECT_EQ(c.app.tree_table.stored_expansion(c.key("docs/sub")), 0);
}

TEST(FileCommands, CopyToAnsweredByTheDialogHookStartsOneCard) {
  Commands c;
  // The file is named here and not through answer_dialog because the hook's log of requests, read
  // further down, lies beside it under the same name.
  const std::string answers = c.t / "answers";
  std::ofstream(answers) << c.t.path() + "/other\n";
  ::setenv("QUORVAN_DIALOG_ANSWERS", answers.c_str(), 1);
  c.select({"docs/z", "docs/it's"});
  ASSERT_TRUE(c.run("copy_to", c.key("docs/z")));
  c.finish_operations();
  ::unsetenv("QUORVAN_DIALOG_ANSWERS");
  {
    auto lock = c.pump.tasks().lock();
    // Two files were copied, but the whole selection runs as a single task. The scope ends the
    // lock before the test goes on.
    ASSERT_EQ(lock.tasks().size(), 1u);
    EXPECT_EQ(lock.tasks()[0].name, "task-copy");
  }
  EXPECT_EQ(read_file(c.t / "other/z"), "333");
  EXPECT_EQ(read_file(c.t / "other/it's"), "22");
  EXPECT_EQ(read_file(c.t / "docs/z"), "333") << "a copy keeps its source";
  const std::string requests = read_file(answers + ".requests");
  EXPECT_NE(requests.find("\"kind\":\"folder\",\"title\":\"Copy to…\""), std::string::npos) << requests;
  auto read = c.handle.read();
  EXPECT_TRUE((*read)->node_for_full_path(c.t / "other/z").has_value()) << "the open snapshot shows the copy";
}

TEST(FileCommands, ExtractToAndCopyingArchiveMembers) {
  Commands c;
  auto extract = extract_to_command();
  // extract_to is not in file_node_commands(), so it joins the list for command() to find it.
  c.list.push_back(std::move(extract));
  EXPECT_EQ(c.reason("extract_to", c.key("docs")), "hidden") << "a folder snapshot shows no extract command";
  ::system(("cd '" + c.t.path() + "' && mkdir -p out1 out2 && zip -qr photos.zip docs other").c_str());
  c.open_archive(c.t / "photos.zip");
  const std::string root = c.t / "photos.zip";
  // Resolves members below the archive's path, as in ".../photos.zip/docs/z", which key() cannot
  // do.
  auto member = [&](const std::string& rel) {
    auto read = c.handle.read();
    return NodeKey{*(*read)->node_for_full_path(root + "/" + rel), 0};
  };
  EXPECT_EQ(c.reason("extract_to", NodeKey::empty()), "No item");
  EXPECT_EQ(c.reason("extract_to", member("docs")), "");
  EXPECT_EQ(c.reason("copy_to", member("docs/z")), "");
  EXPECT_EQ(c.reason("move_to", member("docs/z")), "Not available inside an archive")
      << "members cannot be moved";

  // The whole archive: below the chosen folder under its name without ".zip".
  c.answer_dialog(c.t / "out1");
  ASSERT_TRUE(c.run("extract_to", NodeKey{kRootId, 0}));
  // The pump alone carries this from the dialog to the finished extraction; finish_operations with
  // its pending operation is not used.
  ASSERT_TRUE(c.pump.run_until_idle(100000000));
  EXPECT_EQ(c.read("out1/photos/docs/z"), "333");
  EXPECT_EQ(c.read("out1/photos/other/y"), "5");

  // Copying two selected members: each lands under its own name.
  c.select({});
  {
    // select() would look for the paths in the folder, so the marks are set from member keys
    // instead.
    auto frame = build_view_frame(c.app, 0, std::chrono::steady_clock::now() + 1s);
    const NodeKey keys[] = {member("docs/sub"), member("other/y")};
    c.app.selection.apply_marks(keys, 1, frame->lookup());
  }
  c.answer_dialog(c.t / "out2");
  ASSERT_TRUE(c.run("copy_to", member("other/y")));
  ASSERT_TRUE(c.pump.run_until_idle(100000000));
  ::unsetenv("QUORVAN_DIALOG_ANSWERS");
  // docs/sub arrives as "sub": the path above a selected member is not recreated in the target.
  EXPECT_EQ(c.read("out2/sub/deep"), "4");
  EXPECT_EQ(c.read("out2/y"), "5");
  EXPECT_EQ(c.app.file_operation_marker, no_file_operation);
  auto lock = c.pump.tasks().lock();
  ASSERT_EQ(lock.tasks().size(), 2u);
  EXPECT_EQ(lock.tasks()[0].name, "task-extract");
  // The part after the slash is the member's path inside the archive. For the root it is empty,
  // which leaves two spaces before the arrow.
  EXPECT_EQ(lock.tasks()[0].label, root + " /  → " + c.t.path() + "/out1");
  EXPECT_EQ(lock.tasks()[1].name, "task-copy");
  EXPECT_EQ(lock.tasks()[1].outcome, TaskOutcome::completed);
}

}  // namespace
}  // namespace qv
