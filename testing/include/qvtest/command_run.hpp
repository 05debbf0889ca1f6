#pragma once
// Running a shell command or the built qvtool from a test and collecting
// what it prints. The test binaries find qvtool through QUORVAN_TEST_BIN,
// which ctest sets; tests that need it skip without it.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace qv::testing {

struct CommandRun {
  int status = -1;  // exit status; -1 when the command could not run or was killed
  std::string out;  // everything it wrote to standard output

  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
};

// Runs `command` through the shell and reads its standard output whole.
inline CommandRun run_command(const std::string& command) {
  CommandRun run;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return run;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) run.out.append(buffer, n);
  int status = ::pclose(p);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The built qvtool, or nullopt outside ctest.
inline std::optional<std::string> qvtool_path() {
  const char* bin = std::getenv("QUORVAN_TEST_BIN");
  if (!bin || !*bin) return std::nullopt;
  return std::string(bin) + "/qvtool";
}

// Runs qvtool with `args` (already quoted for the shell); its standard
// error goes to `stderr_to` (a file path).
inline CommandRun run_qvtool(const std::string& args, const std::string& stderr_to = "/dev/null") {
  auto tool = qvtool_path();
  if (!tool) return {};
  return run_command(*tool + " " + args + " 2>" + stderr_to);
}

// A qvtool run's exit status and peak resident memory.
struct PeakRun {
  int status = -1;  // -1 when it could not start or was killed
  uint64_t max_rss_kib = 0;
};

// Runs qvtool with `args` (no shell) in a process of its own, its output
// discarded. A new process starts from a copy of this one, whose peak
// would count for it: this process's peak is first brought down to what
// it holds now (free what the test built before calling).
inline PeakRun run_qvtool_peak(const std::vector<std::string>& args) {
  PeakRun peak;
  auto tool = qvtool_path();
  if (!tool) return peak;
  if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", clear);
    std::fclose(clear);
  }
  std::vector<char*> argv{tool->data()};
  std::vector<std::string> copies(args);
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawn(&pid, tool->c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) == pid) {
      peak.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      peak.max_rss_kib = static_cast<uint64_t>(usage.ru_maxrss);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return peak;
}

// A qvtool run with its standard output split into lines.
struct ToolLines {
  int status = -1;
  std::vector<std::string> lines;
};

inline ToolLines run_qvtool_lines(const std::string& args, const std::string& stderr_to = "/dev/null") {
  CommandRun run = run_qvtool(args, stderr_to);
  return {run.status, run.lines()};
}

}  // namespace qv::testing
