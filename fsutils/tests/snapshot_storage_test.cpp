/*
 * Follows a snapshot from choosing its folder to its final file. The folder is the given one or
 * comes from the environment, the stem is built from the scanned root and an optional volume id,
 * and a callback writes the bytes to a temporary file that then gets a name not yet in use. The
 * tests work on real files in scratch folders, and they restore the environment and the working
 * folder because the whole process shares them.
 */
#include "fsutils/snapshot_storage.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "path/snapshot_placement.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Sets or clears environment variables for one scope and restores them.
class EnvScope {
 public:
  // The old value is copied before the change, since the pointer from getenv may not stay valid
  // once the variable is set or cleared.
  void set(const char* name, std::optional<std::string> value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    apply(name, value);
  }
  ~EnvScope() {
    // Undoes the changes backwards, so a variable set twice in one scope ends with the value it
    // had before the first change.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }

 private:
  static void apply(const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  // Names are kept as bare pointers and have to outlive the scope; the callers pass string
  // literals.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp replaces the six X characters inside this buffer and returns a pointer into it,
    // which path_ copies before the string goes.
    std::string pattern = (fs::temp_directory_path() / "qv-storage-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

SnapshotFileWriter writing(std::string bytes) {
  // The bytes are captured by value because the returned writer outlives the parameter. A partial
  // write counts as a failure, just like an error from write.
  return [bytes](int fd) -> Status {
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return fail("short write");
    return {};
  };
}

TEST(SnapshotStorage, DefaultFolderFromTheEnvironment) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::optional<fs::path> folder;
  } cases[] = {
      {std::nullopt, "/home/me", "/home/me/.local/share/Quorvan/snapshots"},
      {std::nullopt, "/home/me/", "/home/me/.local/share/Quorvan/snapshots"},
      {"/data/xdg", "/home/me", "/data/xdg/Quorvan/snapshots"},
      {"/data/xdg/", std::nullopt, "/data/xdg/Quorvan/snapshots"},
      {"", "/home/me", "Quorvan/snapshots"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh scope for each case restores both variables before the next one sets its own.
    EnvScope env;
    env.set("XDG_DATA_HOME", c.xdg);
    env.set("HOME", c.home);
    EXPECT_EQ(default_snapshot_dir(), c.folder) << c.xdg.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
}

// With both variables cleared, a missing folder has to be reported, and the given folder can only
// come from the argument.
TEST(SnapshotStorage, StorageFolderPrefersTheGivenOne) {
  EnvScope env;
  env.set("XDG_DATA_HOME", std::nullopt);
  env.set("HOME", std::nullopt);
  auto missing = snapshot_storage_dir(std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Failed to locate snapshot storage directory");
  // Portable mode passes its own folder, which needs no environment.
  auto given = snapshot_storage_dir(fs::path("/portable/snapshots"));
  ASSERT_TRUE(given);
  EXPECT_EQ(*given, "/portable/snapshots");

  auto placed = place_snapshot_file(std::nullopt, "x", writing("data"));
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().display(), "Failed to locate snapshot storage directory");
}

// The root and the volume id follow different rules. In the root, the hyphen of "customer-a"
// becomes an underscore, whereas "4A2F-11C0" keeps its hyphen. In a volume id a leading dot,
// slashes and a NUL are replaced but later dots stay, so "../../etc/x" becomes "_._.._etc_x". One
// underscore joins the two parts.
TEST(SnapshotStorage, FileStems) {
  struct Case {
    std::string root;
    std::optional<std::string> volume;
    std::string stem;
  } cases[] = {
      {"/home/me/Photos", std::nullopt, "_home_me_Photos"},
      {"/data/\xC3\x9Cn\xC3\xAF" "code", std::nullopt, "_data__n_code"},
      {"/x/\xFF\xFE", std::nullopt, "_x___"},  // each ill-formed byte is one character
      {"", std::nullopt, "root"},
      {"", "vol-1", "root_vol-1"},
      // 50 characters: only the last 40 stay.
      {"/mnt/archive/2024/projects/customer-a/reports/q1/x", std::nullopt,
       "ve_2024_projects_customer_a_reports_q1_x"},
      // The volume id is appended whole, after the 40-character cut.
      {"/media/usb", "4A2F-11C0", "_media_usb_4A2F-11C0"},
      // A volume id can never lead out of the folder or cut the name short.
      {"/media/usb", "../../etc/x", "_media_usb__._.._etc_x"},
      {"/media/usb", std::string(".hid\0den", 8), "_media_usb__hid_den"},
      {"/media/usb", "", "_media_usb_"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> volume;
    if (c.volume) volume = *c.volume;
    EXPECT_EQ(snapshot_file_stem(c.root, volume), c.stem) << c.root;
  }
  EXPECT_EQ(snapshot_file_stem(std::string(50, 'a'), std::nullopt), std::string(40, 'a'));
}

// The fixed stamp makes all three placements ask for the same name, so the second and third have
// to move on to the suffixes -1 and -2. Three names at the end mean that no temporary file is
// left.
TEST(SnapshotStorage, PlacementNeverReplacesAndLeavesNoPartialFile) {
  ScratchDir scratch;
  fs::path folder = scratch.path() / "new" / "snapshots";  // missing parents are created
  std::vector<fs::path> placed;
  for (std::string content : {"first", "second", "third"}) {
    auto path = detail::place_snapshot_file_stamped(folder, "_home_me_Photos", writing(content), 1700000000);
    ASSERT_TRUE(path) << path.error().display();
    EXPECT_EQ(read_file(*path), content);
    placed.push_back(*path);
  }
  EXPECT_EQ(placed[0], folder / "_home_me_Photos_1700000000.fssz");
  EXPECT_EQ(placed[1], folder / "_home_me_Photos_1700000000-1.fssz");
  EXPECT_EQ(placed[2], folder / "_home_me_Photos_1700000000-2.fssz");
  // Read again after the later placements to show that they left the first file alone.
  EXPECT_EQ(read_file(placed[0]), "first");
  EXPECT_EQ(names_in(folder).size(), 3u);
}

TEST(SnapshotStorage, FailuresRemoveTheTemporaryFile) {
  ScratchDir scratch;
  std::string seen_name;
  auto failing = [&](int fd) -> Status {
    // The writer receives only a descriptor, so the temporary file's name is read from the link
    // that Linux keeps for it under /proc/self/fd.
    seen_name = fs::read_symlink(fs::path("/proc/self/fd") / std::to_string(fd)).filename().string();
    return fail("Failed to write snapshot");
  };
  auto result = place_snapshot_file(scratch.path(), "root", failing);
  ASSERT_FALSE(result);
  // The writer's own error has to reach the caller unchanged.
  EXPECT_EQ(result.error().display(), "Failed to write snapshot");
  EXPECT_EQ(seen_name.rfind(snapshot_partial_prefix, 0), 0u) << seen_name;
  // Six characters follow the prefix.
  EXPECT_EQ(seen_name.size(), snapshot_partial_prefix.size() + 6);
  EXPECT_TRUE(names_in(scratch.path()).empty());

  // A folder that cannot be created reports the system's error.
  std::ofstream(scratch.path() / "file") << "x";
  // The parent is a regular file, so the folder below it cannot be created.
  auto blocked = place_snapshot_file(scratch.path() / "file" / "snapshots", "root", writing("data"));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().display(), "Not a directory");
}

TEST(SnapshotStorage, RelativeFolderIsPlacedUnderTheWorkingFolder) {
  ScratchDir scratch;
  fs::path previous = fs::current_path();
  fs::current_path(scratch.path());
  EnvScope env;
  env.set("XDG_DATA_HOME", "");
  auto path = place_snapshot_file(std::nullopt, "root", writing("data"));
  // Restored before the assertions, which could leave the test early, and before the scratch
  // folder is removed. The checks below therefore run from another working folder, where only an
  // absolute result still leads to the file.
  fs::current_path(previous);
  ASSERT_TRUE(path) << path.error().display();
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->parent_path(), scratch.path() / "Quorvan" / "snapshots");
  EXPECT_EQ(read_file(*path), "data");
}

}  // namespace
}  // namespace qv
