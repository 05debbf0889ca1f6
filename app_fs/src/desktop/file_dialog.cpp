/*
 * Asks the user for a file to save to by running zenity as a child process, or takes the answer
 * from a file when the environment hook is set. The future returned is polled: it gives none while
 * the dialog is open, then the chosen path or an empty answer.
 */
#include "app_fs/desktop/file_dialog.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "fsutils/log.hpp"

extern char** environ;

namespace qv {
namespace {

using namespace std::chrono_literals;

// The answers file's next line, or none when the hook is off. The cursor
// counts answers across the process; naming another file starts it anew.
std::optional<FileDialogAnswer> hooked_answer() {
  const char* file = std::getenv("QUORVAN_DIALOG_ANSWERS");
  if (!file || !*file) return std::nullopt;
  static std::mutex mutex;
  static std::string current;
  static size_t taken = 0;
  std::lock_guard lock(mutex);
  if (current != file) current = file, taken = 0;
  std::ifstream in(file);
  std::string line;
  // The file is read from its start each time: with two answers taken, the loop stops on the third
  // line. A blank line or the end of the file gives an empty answer.
  for (size_t i = 0; i <= taken; ++i)
    if (!std::getline(in, line)) {
      line.clear();
      break;
    }
  ++taken;
  if (line.empty()) return FileDialogAnswer{};
  return FileDialogAnswer{line};
}

// A zenity child with its standard output on a non-blocking pipe.
class ZenityDialog {
 public:
  // If the pipe or the spawn fails, pid_ stays or becomes -1, and the first poll gives an empty
  // answer.
  ZenityDialog(const FileDialogFilter& filter, std::shared_ptr<RepaintRequester> repaint)
      : repaint_(std::move(repaint)) {
    int fds[2];
    // Close-on-exec keeps both ends out of the child, except for the copy that dup2 puts on its
    // standard output.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> args{"zenity", "--file-selection", "--save", "--confirm-overwrite",
                                  "--file-filter=" + filter.name + " | *." + filter.extension};
    std::vector<char*> argv;
    // The pointers lead into args, which must stay unchanged until the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const int rc = ::posix_spawnp(&pid_, "zenity", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      log::info("app_fs::file_dialog", "Could not show the file dialog: zenity: {}", std::strerror(rc));
      ::close(fds[0]);
      pid_ = -1;
      return;
    }
    out_ = fds[0];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~ZenityDialog() {
    // Only a child not yet reaped is stopped; waiting for it afterwards leaves no zombie.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  ZenityDialog(const ZenityDialog&) = delete;
  ZenityDialog& operator=(const ZenityDialog&) = delete;

  std::optional<FileDialogAnswer> poll() {
    if (pid_ <= 0) return FileDialogAnswer{};
    char buffer[4096];
    // Draining on each poll keeps the child from blocking on a full pipe.
    for (ssize_t n; (n = ::read(out_, buffer, sizeof buffer)) > 0;) text_.append(buffer, static_cast<size_t>(n));
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == 0) {
      // The waker is not used, so this repaint is what brings the next poll.
      repaint_->request_repaint_after(100ms);
      return std::nullopt;
    }
    pid_ = -1;
    // Picks up what the child wrote between the first drain and its exit.
    for (ssize_t n; (n = ::read(out_, buffer, sizeof buffer)) > 0;) text_.append(buffer, static_cast<size_t>(n));
    while (!text_.empty() && text_.back() == '\n') text_.pop_back();
    // A cancelled dialog, a signal, a failed wait and missing output all end as the same empty
    // answer.
    if (done < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || text_.empty()) return FileDialogAnswer{};
    return FileDialogAnswer{text_};
  }

 private:
  std::shared_ptr<RepaintRequester> repaint_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::string text_;
};

}  // namespace

JobFuture<FileDialogAnswer> save_file_dialog(FileDialogFilter filter, std::shared_ptr<RepaintRequester> repaint) {
  if (std::optional<FileDialogAnswer> answer = hooked_answer())
    return [answer = std::move(*answer)](const JobWaker&) mutable -> std::optional<FileDialogAnswer> {
      return std::move(answer);
    };
  // Shared by the future, so dropping its last copy destroys the dialog and closes a window still
  // open.
  auto dialog = std::make_shared<ZenityDialog>(filter, std::move(repaint));
  return [dialog](const JobWaker&) { return dialog->poll(); };
}

}  // namespace qv
