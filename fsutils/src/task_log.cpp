#include "fsutils/task_log.hpp"

#include <unistd.h>

#include <cerrno>

namespace qv {
namespace {
thread_local TaskLogSinkPtr t_sink;

void write_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<size_t>(n);
  }
}
}  // namespace

TaskLogSinkPtr install_task_log_sink(TaskLogSinkPtr sink) {
  std::swap(t_sink, sink);
  return sink;
}

TaskLogSinkPtr current_task_log_sink() { return t_sink; }

void emit_task_log_text(uint8_t level, std::optional<std::string_view> context, std::string text) {
  // A second handle keeps the sink alive while the slot is free again, so
  // the sink may itself emit lines or install another sink.
  TaskLogSinkPtr sink = t_sink;
  if (sink) {
    (*sink)(level, context, std::move(text));
    return;
  }
  std::string line;
  if (context) {
    line.reserve(context->size() + 2 + text.size() + 1);
    line.append(*context).append(": ");
  }
  line.append(text).push_back('\n');
  write_all(STDERR_FILENO, line);
}

}  // namespace qv
