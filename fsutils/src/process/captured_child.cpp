/*
 * Runs a program with its standard output and error captured, without blocking the caller while it
 * runs. start finds the program, connects two pipes and spawns it; the owner then calls poll
 * repeatedly, and each call empties the pipes and checks for the exit. The exit is handed out
 * once, and destroying the object earlier kills the child.
 */
#include "fsutils/captured_child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

extern char** environ;

namespace qv {
namespace {

// Folders usually carry the execute bit as well, so the regular file test is needed beside access.
bool executable(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Reads what the non-blocking pipe holds into `into`; closes it at its end.
void drain(UniqueFd& fd, std::string& into) {
  char buffer[4096];
  while (fd) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    fd = UniqueFd();  // end of output, or a failed read: nothing more comes
  }
}

}  // namespace

// A name with a slash is tested as it stands, without a search. An empty PATH element means the
// current folder: "/a::/b" tries "/a", "." and "/b". An empty result means not found.
std::string find_program(std::string_view program) {
  if (program.find('/') != std::string_view::npos) return executable(std::string(program)) ? std::string(program) : "";
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    std::string candidate;
    candidate.append(dir.empty() ? std::string_view(".") : dir).append("/").append(program);
    if (executable(candidate)) return candidate;
    if (colon == std::string_view::npos) return "";
    dirs.remove_prefix(colon + 1);
  }
}

Result<CapturedChild> CapturedChild::start(std::string_view program, std::span<const std::string> args) {
  const std::string path = find_program(program);
  if (path.empty()) return fail(std::string(program) + ": not found");
  int out[2], err[2];
  // Close-on-exec keeps the pipe ends out of the started program; the copies that dup2 makes as 1
  // and 2 do not carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return fail(Error::os(errno));
  // The write ends close when this function returns. If this process kept them open, the pipes
  // would never reach their end and poll would never report an exit.
  UniqueFd out_read(out[0]), out_write(out[1]);
  if (::pipe2(err, O_CLOEXEC) != 0) return fail(Error::os(errno));
  UniqueFd err_read(err[0]), err_write(err[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int started = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno.
  if (started != 0) return fail(Error::os(started));

  ::fcntl(out_read.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(err_read.get(), F_SETFL, O_NONBLOCK);
  CapturedChild child;
  child.pid_ = pid;
  child.out_fd_ = std::move(out_read);
  child.err_fd_ = std::move(err_read);
  return child;
}

std::optional<CapturedChild::Exit> CapturedChild::poll() {
  if (pid_ < 0) return std::nullopt;
  // Draining comes first and on each call, because a child blocked on a full pipe would not exit.
  drain(out_fd_, out_);
  drain(err_fd_, err_);
  if (!status_) {
    int status = 0;
    pid_t r;
    do r = ::waitpid(pid_, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    // A failed wait is stored as -1, so that the exit is still reported, with success false,
    // instead of being awaited forever.
    if (r == pid_ || r < 0) status_ = r == pid_ ? status : -1;
  }
  // A grandchild may keep the pipes open after the child ended: the exit
  // counts once the child is gone and the pipes are at their end.
  if (!status_ || out_fd_ || err_fd_) return std::nullopt;
  // From here on poll returns nothing and the destructor leaves the process id alone.
  pid_ = -1;
  Exit exit;
  exit.status = *status_;
  exit.success = *status_ >= 0 && WIFEXITED(*status_) && WEXITSTATUS(*status_) == 0;
  exit.out = std::move(out_);
  exit.err = std::move(err_);
  return exit;
}

// The moved-from object gets pid -1, so its destructor does not kill the child that now belongs to
// this one.
CapturedChild::CapturedChild(CapturedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_fd_(std::move(other.out_fd_)),
      err_fd_(std::move(other.err_fd_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      status_(other.status_) {}

CapturedChild::~CapturedChild() {
  // Once a status is stored the child has been reaped and its id may belong to another process, so
  // no signal is sent.
  if (pid_ < 0 || status_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // SIGKILL cannot be ignored; waiting afterwards leaves no zombie.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace qv
