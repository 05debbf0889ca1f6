#pragma once
// Running a shell command or the built qvtool from a test and collecting
// what it prints. The test binaries find qvtool through QUORVAN_TEST_BIN,
// which ctest sets; tests that need it skip without it.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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
