/*
 * Builds small real trees on disk for tests: the makers join a relative path to the folder with
 * operator/, create the entry and return its full path, throwing std::runtime_error when creation
 * fails. Parent folders must be made first, since no maker adds them.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed with
// everything in it when the object goes.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv::testing {

class TempFolder {
 public:
  TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the X's in place, so the pattern must be
    // a writable string.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // Reports failure through ec, since an exception leaving a destructor would end the program.
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

  // Creates a file with `bytes` of content; returns its full path.
  std::string file(std::string_view rel, std::string_view bytes = "") const {
    std::string p = *this / rel;
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + p);
    if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("cannot write " + p);
    ::close(fd);
    return p;
  }
  std::string folder(std::string_view rel) const {
    std::string p = *this / rel;
    // Throws when the path already exists, whereas file() truncates an existing file.
    if (::mkdir(p.c_str(), 0755) != 0) throw std::runtime_error("cannot create " + p);
    return p;
  }
  std::string symlink(std::string_view target, std::string_view rel) const {
    std::string p = *this / rel;
    // The target is stored as given, so it may dangle.
    if (::symlink(std::string(target).c_str(), p.c_str()) != 0) throw std::runtime_error("cannot link " + p);
    return p;
  }

 private:
  std::string path_;
};

inline struct stat lstat_of(const std::string& path) {
  struct stat st {};
  // Describes a link itself, not its target.
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
  return st;
}

}  // namespace qv::testing
