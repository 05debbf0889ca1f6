#include "fsutils/launch.hpp"

#include "fsutils/captured_child.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace qv {

Status launch_detached(std::string_view program, std::span<const std::string> args,
                       const std::optional<std::string>& working_directory) {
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
      // A folder that cannot be entered leaves the program where this process is.
      if (working_directory && ::chdir(working_directory->c_str()) != 0) {
      }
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
