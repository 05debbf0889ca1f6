#pragma once
// A folder tree on disk read into a plain map, so that tests can state what
// a file operation must leave behind (nothing lost, nothing half-written)
// and compare trees before and after.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

namespace qv::testing {

// What stands at one path: "d" folder, "f:<content>" file, "l:<text>" link,
// "?" anything else.
inline std::string disk_entry(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "";
  if (S_ISDIR(st.st_mode)) return "d";
  if (S_ISLNK(st.st_mode)) {
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return "l:" + std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
  }
  if (S_ISREG(st.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    return "f:" + std::string(std::istreambuf_iterator<char>(in), {});
  }
  return "?";
}

// Every entry below `root` by its path relative to it (the root itself not
// included); links are not followed.
inline std::map<std::string, std::string> disk_tree(const std::string& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    out[path.substr(root.size() + 1)] = disk_entry(path);
  }
  return out;
}

inline void write_bytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Appends to an existing file.
inline void append_bytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qv::testing
