#pragma once
// Helpers for scanning real folders in tests: a task-log recorder, the
// allocated-bytes oracle, node lookup by path and running a check as an
// unprivileged user.

#include <fcntl.h>
#include <ftw.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fstree/snapshot.hpp"
#include "fsutils/task_log.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv::testing {

// Installs a sink on the calling thread (and so on every thread a scan
// starts from it) that keeps every line.
class LogRecorder {
 public:
  struct Line {
    uint8_t level;
    std::string subject;
    std::string text;
  };

  LogRecorder()
      : scope_(std::make_shared<const TaskLogSink>(
            [this](uint8_t level, std::optional<std::string_view> subject, std::string text) {
              std::lock_guard lock(mutex_);
              lines_.push_back({level, std::string(subject.value_or("")), std::move(text)});
            })) {}

  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Texts of the lines that start with `prefix`.
  std::vector<std::string> starting_with(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const Line& l : lines())
      if (l.text.starts_with(prefix)) out.push_back(l.text);
    return out;
  }
  std::vector<Line> at_level(uint8_t level) const {
    std::vector<Line> out;
    for (const Line& l : lines())
      if (l.level == level) out.push_back(l);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  TaskLogSinkScope scope_;
};

// Sum of the allocated bytes of the distinct regular files and symbolic
// links below `root` (each inode once), leaving out paths `skip` accepts.
inline uint64_t allocated_oracle(const std::string& root, std::function<bool(const std::string&)> skip = {}) {
  static std::set<std::pair<dev_t, ino_t>>* seen;
  static uint64_t* total;
  static std::function<bool(const std::string&)>* skipping;
  std::set<std::pair<dev_t, ino_t>> s;
  uint64_t t = 0;
  seen = &s;
  total = &t;
  skipping = &skip;
  ::nftw(
      root.c_str(),
      [](const char* path, const struct stat* st, int type, struct FTW*) {
        if (*skipping && (*skipping)(path)) return 0;
        if ((type == FTW_F || type == FTW_SL || type == FTW_SLN) && (S_ISREG(st->st_mode) || S_ISLNK(st->st_mode)))
          if (seen->insert({st->st_dev, st->st_ino}).second) *total += static_cast<uint64_t>(st->st_blocks) * 512;
        return 0;
      },
      64, FTW_PHYS);
  return t;
}

inline NodeId node_at(const Snapshot& s, std::string_view relative) {
  std::optional<NodeId> id = s.lookup_path(relative);
  if (!id) throw std::runtime_error("no node at " + std::string(relative));
  return *id;
}

inline bool has_node(const Snapshot& s, std::string_view relative) { return s.lookup_path(relative).has_value(); }

inline void make_hardlink(const std::string& target, const std::string& link) {
  if (::link(target.c_str(), link.c_str()) != 0) throw std::runtime_error("cannot link " + link);
}

inline void make_fifo(const std::string& path) {
  if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("cannot make fifo " + path);
}

// A bound Unix socket; the descriptor is closed, the socket file stays.
inline void make_socket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof addr.sun_path) throw std::runtime_error("cannot make socket " + path);
  path.copy(addr.sun_path, path.size());
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::close(fd);
  if (rc != 0) throw std::runtime_error("cannot bind socket " + path);
}

// A file of `size` bytes with no data blocks but its last one.
inline void make_sparse(const std::string& path, off_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::pwrite(fd, "x", 1, size - 1) != 1) throw std::runtime_error("cannot make sparse " + path);
  ::close(fd);
}

// Runs `check` in a child process under the "nobody" account when this
// process is root (so that permission bits bind it too), else in place.
// `check` returns the failures it found, one per line; empty means passed.
inline std::string run_unprivileged(const std::function<std::string()>& check) {
  if (::geteuid() != 0) return check();
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string failures;
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
      failures = "cannot drop privileges";
    else
      failures = check();
    ssize_t written = ::write(fds[1], failures.data(), failures.size());
    ::_exit(written == static_cast<ssize_t>(failures.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "\nchild ended abnormally";
  return out;
}

}  // namespace qv::testing
