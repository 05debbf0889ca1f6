/*
 * Runs a file chooser as a polled job. start_file_dialog picks the source of the answer: a
 * scripted answers file, the desktop portal, or a zenity child process. Each source yields a
 * future that returns nothing until its answer exists; queue_file_dialog queues that future and
 * turns the answer into a callback or a status message. An answer with neither path nor error
 * stands for a cancelled dialog.
 */
#include "app/dialogs/file_dialog.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "answer_slot.hpp"
#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/render_context.hpp"
#include "fsutils/json_string.hpp"
#include "fsutils/unique_fd.hpp"
#include "portal_file_chooser.hpp"

extern char** environ;

namespace qv {
namespace {

std::string_view kind_name(FileDialogKind kind) {
  switch (kind) {
    case FileDialogKind::folder:
      return "folder";
    case FileDialogKind::save:
      return "save";
    case FileDialogKind::open:
      break;
  }
  return "open";
}

// ---- The answer hook -----------------------------------------------------------

// The next line of each answers file.
size_t take_hook_line(const std::string& answers) {
  static std::mutex mutex;
  static std::map<std::string, size_t> next;
  std::lock_guard lock(mutex);
  return next[answers]++;
}

JobFuture<FileDialogAnswer> hook_dialog(std::string answers, const FileDialogRequest& request) {
  // The line is claimed when the dialog starts, not when it is polled, so dialogs open at once
  // keep the answers in their starting order.
  const size_t index = take_hook_line(answers);
  {
    std::ofstream log(answers + ".requests", std::ios::app | std::ios::binary);
    log << file_dialog_request_json(request) << '\n';
  }
  return [answers = std::move(answers), index](const JobWaker&) -> std::optional<FileDialogAnswer> {
    // Reread from the start at each poll. A line counts only once its newline is written: a last
    // line "/tmp/a" without one hits the end of file and is left for a later poll.
    std::ifstream in(answers, std::ios::binary);
    std::string line;
    for (size_t i = 0; i <= index; ++i)
      if (!std::getline(in, line) || (i == index && in.eof())) return std::nullopt;  // not written completely yet
    if (line == "cancel") return FileDialogAnswer{};
    return FileDialogAnswer{line, std::nullopt};
  };
}

// ---- zenity --------------------------------------------------------------------

using DialogSlot = AnswerSlot<FileDialogAnswer>;

// The running zenity: its helper thread ends once the child has exited.
// Dropping it while the dialog is still open ends the child first.
class ZenityProcess {
 public:
  ZenityProcess(pid_t pid, UniqueFd out, std::shared_ptr<DialogSlot> slot) : pid_(pid) {
    thread_ = std::thread([this, out = std::move(out), slot = std::move(slot)]() mutable {
      std::string text;
      char buffer[4096];
      // The output is drained before the wait: a child blocked on a full pipe would never exit.
      for (;;) {
        ssize_t n = ::read(out.get(), buffer, sizeof buffer);
        if (n > 0) {
          text.append(buffer, static_cast<size_t>(n));
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
      }
      // Waited for without reaping first: the pid stays the child's until
      // exited_ is set, so the destructor never signals another process.
      siginfo_t info{};
      while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
      }
      exited_.store(true);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      FileDialogAnswer answer;
      // Exit 0 carries the path, minus the one newline zenity adds, so a newline belonging to the
      // name survives. Exit 1 and death by a signal leave the answer empty, as a cancel does.
      // Other codes become an error: 5 gives "zenity exited with status 5".
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (!text.empty()) answer.path = std::move(text);
      } else if (!(WIFEXITED(status) && WEXITSTATUS(status) == 1) && !WIFSIGNALED(status)) {
        answer.error = "zenity exited with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      }
      slot->publish(std::move(answer));
    });
  }
  ZenityProcess(const ZenityProcess&) = delete;
  ZenityProcess& operator=(const ZenityProcess&) = delete;
  ~ZenityProcess() {
    if (!exited_.load()) ::kill(pid_, SIGTERM);
    // Destroying a thread that is still joinable would end the program, and the helper uses this
    // object's members. The join blocks until the child's output has ended and the child was
    // waited for.
    thread_.join();
  }

 private:
  pid_t pid_;
  std::atomic<bool> exited_{false};
  std::thread thread_;
};

JobFuture<FileDialogAnswer> failed(std::string cause) {
  return [cause = std::move(cause)](const JobWaker&) -> std::optional<FileDialogAnswer> {
    return FileDialogAnswer{std::nullopt, cause};
  };
}

JobFuture<FileDialogAnswer> zenity_dialog(const FileDialogRequest& request) {
  std::vector<std::string> args = zenity_arguments(request);
  args.insert(args.begin(), "zenity");
  // The pointers lead into the strings of args, which must therefore be complete by now and stay
  // untouched until the spawn.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return failed(std::string("pipe: ") + std::strerror(errno));
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return failed(std::string("zenity: ") + std::strerror(rc));
  // The parent's write end has to go: while it is open, the helper's read never sees the end of
  // output, so neither the answer nor the destructor's join would come.
  write_end = UniqueFd();

  auto slot = std::make_shared<DialogSlot>();
  auto process = std::make_shared<ZenityProcess>(pid, std::move(read_end), slot);
  // The future owns the process object, so dropping the future runs its destructor and ends a
  // dialog that is still open.
  return [slot, process](const JobWaker& waker) { return slot->poll(waker); };
}

std::mutex parent_mutex;
// Hands out a reference to shared text; hold parent_mutex for as long as it is used.
std::string& parent_window() {
  static std::string parent;
  return parent;
}

// The portal when there is a session bus, zenity when the portal is
// absent: the future that asks the portal turns into zenity's once the
// portal's helper found none (zenity is then started on the interface
// thread, as without a bus).
JobFuture<FileDialogAnswer> portal_or_zenity(FileDialogRequest request) {
  if (!session_bus_configured()) return zenity_dialog(request);
  std::string parent;
  {
    std::lock_guard lock(parent_mutex);
    parent = parent_window();
  }
  JobFuture<PortalAnswer> portal = portal_file_dialog(request, std::move(parent));
  return [portal = std::move(portal), request = std::move(request),
          zenity = JobFuture<FileDialogAnswer>()](const JobWaker& waker) mutable -> std::optional<FileDialogAnswer> {
    if (zenity) return zenity(waker);
    std::optional<PortalAnswer> answer = portal(waker);
    if (!answer) return std::nullopt;
    if (!answer->absent) return std::move(answer->answer);
    zenity = zenity_dialog(request);
    // Polled at once so that this waker reaches zenity's slot; returning nothing here instead
    // would leave the helper with no job to wake.
    return zenity(waker);
  };
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void set_file_dialog_parent(std::string parent) {
  std::lock_guard lock(parent_mutex);
  parent_window() = std::move(parent);
}

Result<std::string> file_uri_path(std::string_view uri) {
  constexpr std::string_view scheme = "file:";
  if (uri.size() < scheme.size() || !std::equal(scheme.begin(), scheme.end(), uri.begin(), [](char lower, char c) {
        return std::tolower(static_cast<unsigned char>(c)) == lower;
      }))
    return fail("Not a local file: " + std::string(uri));
  std::string_view encoded = uri.substr(scheme.size());
  if (encoded.starts_with("//")) {  // an authority: only this machine
    const size_t slash = encoded.find('/', 2);
    const std::string_view host = encoded.substr(2, slash == std::string_view::npos ? slash : slash - 2);
    if (!host.empty() && host != "localhost") return fail("Not a local file: " + std::string(uri));
    encoded = slash == std::string_view::npos ? std::string_view() : encoded.substr(slash);
  }
  if (!encoded.starts_with('/')) return fail("No absolute path in " + std::string(uri));
  // A query or fragment is not part of a file's name.
  if (encoded.find_first_of("?#") != std::string_view::npos) return fail("Not a plain file URI: " + std::string(uri));
  std::string path;
  path.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      path += encoded[i];
      continue;
    }
    // Both digits must exist before they are read: in "/a%4" the escape at index 2 needs index 4,
    // but the size is 4, so high is -1 and the URI is refused. %2F gives 2 * 16 + 15 = 47, a
    // slash.
    const int high = i + 2 < encoded.size() ? hex_value(encoded[i + 1]) : -1;
    const int low = high >= 0 ? hex_value(encoded[i + 2]) : -1;
    if (low < 0) return fail("Malformed escape in " + std::string(uri));
    if (high == 0 && low == 0) return fail("Encoded NUL in " + std::string(uri));
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return path;
}

// Each element reaches zenity as one argument with no shell between, so spaces and stars need no
// quoting. A filter Images with *.png and *.jpg becomes "--file-filter=Images | *.png *.jpg".
std::vector<std::string> zenity_arguments(const FileDialogRequest& request) {
  std::vector<std::string> args{"--file-selection"};
  if (request.kind == FileDialogKind::folder) args.emplace_back("--directory");
  if (request.kind == FileDialogKind::save) {
    args.emplace_back("--save");
    args.emplace_back("--confirm-overwrite");
  }
  if (request.title) args.push_back("--title=" + *request.title);
  for (const FileDialogFilter& filter : request.filters) {
    std::string arg = "--file-filter=" + filter.name + " |";
    for (const std::string& pattern : filter.patterns) arg += " " + pattern;
    args.push_back(std::move(arg));
  }
  return args;
}

// The text holds no line break of its own, which lets the answer hook log one request per line. A
// folder request without title or filters gives {"kind":"folder","title":null,"filters":[]}.
std::string file_dialog_request_json(const FileDialogRequest& request) {
  std::string out = "{\"kind\":\"";
  out += kind_name(request.kind);
  out += "\",\"title\":";
  if (request.title)
    append_json_string(out, *request.title);
  else
    out += "null";
  out += ",\"filters\":[";
  for (size_t i = 0; i < request.filters.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"name\":";
    append_json_string(out, request.filters[i].name);
    out += ",\"patterns\":[";
    for (size_t j = 0; j < request.filters[i].patterns.size(); ++j) {
      if (j > 0) out += ',';
      append_json_string(out, request.filters[i].patterns[j]);
    }
    out += "]}";
  }
  out += "]}";
  return out;
}

// A variable that is set but empty counts as unset.
JobFuture<FileDialogAnswer> start_file_dialog(FileDialogRequest request) {
  if (const char* answers = std::getenv("QUORVAN_DIALOG_ANSWERS"); answers != nullptr && *answers != '\0')
    return hook_dialog(answers, request);
  return portal_or_zenity(std::move(request));
}

void queue_file_dialog(RenderContext& context, FileDialogRequest request,
                       UniqueFunction<void(RenderContext&, std::string)> on_path) {
  // on_path runs only when a path was chosen; an error goes to the status line, and a cancel
  // changes nothing.
  context.state.get_or_create<JobQueue>().queue_future_job<FileDialogAnswer>(
      context.repaint, start_file_dialog(std::move(request)),
      [on_path = std::move(on_path)](RenderContext& ctx, FileDialogAnswer answer) mutable {
        if (answer.error) {
          ctx.status_error = "Failed to open file dialog: " + *answer.error;
          return;
        }
        if (answer.path) on_path(ctx, std::move(*answer.path));
      });
}

}  // namespace qv
