#include "fsutils/task_log.hpp"

#include "fsutils/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace qv {
namespace {
thread_local TaskLogSinkPtr t_sink;
}  // namespace

TaskLogSinkPtr install_task_log_sink(TaskLogSinkPtr sink) {
  std::swap(t_sink, sink);
  return sink;
}

TaskLogSinkPtr current_task_log_sink() { return t_sink; }

namespace detail {

bool shown_without_sink(uint8_t level) {
  // Detail lines count as information: standard error showed them with
  // the progress lines before the log configuration filtered either.
  log::Level as_log = level < task_log_level::info      ? log::Level::error
                      : level == task_log_level::warning ? log::Level::warn
                                                         : log::Level::info;
  return log::task_lines_enabled(as_log);
}

void write_task_log_line(std::string_view line) {
  // The stdio lock of stderr orders these lines with every other writer of
  // standard error in the process; the bytes go out in one write call
  // (continued only after a short write).
  flockfile(stderr);
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // nowhere left to report a failing standard error
    }
    done += static_cast<size_t>(n);
  }
  funlockfile(stderr);
}

void write_task_log_line(std::optional<std::string_view> context, std::string_view text) {
  fmt::memory_buffer line;
  if (context) {
    line.append(*context);
    line.append(std::string_view(": "));
  }
  line.append(text);
  line.push_back('\n');
  write_task_log_line(std::string_view(line.data(), line.size()));
}

}  // namespace detail
}  // namespace qv
