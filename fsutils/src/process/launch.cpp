#include "fsutils/launch.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace qv {
namespace {

bool executable(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's path: itself when it names a folder, else the first
// executable of that name along PATH.
std::string find_program(std::string_view program) {
  if (program.find('/') != std::string_view::npos) return executable(std::string(program)) ? std::string(program) : "";
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    std::string candidate;
    candidate.reserve(dir.size() + program.size() + 2);
    candidate.append(dir.empty() ? std::string_view(".") : dir).append("/").append(program);
    if (executable(candidate)) return candidate;
    if (colon == std::string_view::npos) return "";
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace

Status launch_detached(std::string_view program, std::span<const std::string> args) {
  const std::string path = find_program(program);
  if (path.empty()) return fail(std::string(program) + ": not found");
  // Everything the children use is made before forking: after fork only
  // async-signal-safe calls run.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) return fail(std::string("fork: ") + std::strerror(errno));
  if (child == 0) {
    // The child starts the program as its own child and ends at once, so
    // the program is adopted by init and never waited for here.
    if (::fork() == 0) {
      ::setsid();
      ::execve(path.c_str(), argv.data(), environ);
      ::_exit(127);
    }
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return {};
}

}  // namespace qv
