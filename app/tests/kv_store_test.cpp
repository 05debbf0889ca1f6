#include "app/shell/kv_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(KvStorePath, PortableRootThenXdgThenHome) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    std::optional<std::string> portable;
    Env env;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"D", {{"XDG_CONFIG_HOME", "/x"}}, "D/settings/quorvan.settings"},
      {std::nullopt, {{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/x/quorvan/quorvan.settings"},
      {std::nullopt, {{"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}}, "/h/.config/quorvan/quorvan.settings"},
      {std::nullopt, {{"HOME", "/h"}}, "/h/.config/quorvan/quorvan.settings"},
      {std::nullopt, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(KvStore::settings_path(c.portable, env), c.path);
  }
}

TEST(KvStore, RoundTripKeepsUnknownKeysAndWritesOnlyWhenChanged) {
  qv::testing::TempFolder dir;
  const fs::path root(dir.path());
  const fs::path file = root / "sub" / "quorvan.settings";
  write(file, R"x({"app_prefs": "(view_mode:Tree)", "from_a_newer_version": "x"})x");
  auto store = KvStore::open(file.string());
  EXPECT_FALSE(store.unreadable());
  EXPECT_EQ(store.get("app_prefs"), "(view_mode:Tree)");
  EXPECT_EQ(store.get("imgui_ini"), std::nullopt);

  const auto before = fs::last_write_time(file);
  store.set("app_prefs", "(view_mode:Tree)");  // the same text: nothing to write
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(fs::last_write_time(file), before);

  store.set("ui_memory", "{}");
  ASSERT_TRUE(store.flush());
  auto again = KvStore::open(file.string());
  EXPECT_EQ(again.get("ui_memory"), "{}");
  EXPECT_EQ(again.get("from_a_newer_version"), "x");
  EXPECT_EQ(again.get("app_prefs"), "(view_mode:Tree)");
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    EXPECT_EQ(e.path().filename(), "quorvan.settings") << "no temporary file left behind";
}

TEST(KvStore, MissingFolderAndFileAreCreatedOnFirstWrite) {
  qv::testing::TempFolder dir;
  const fs::path root(dir.path());
  const fs::path file = root / "a" / "b" / "quorvan.settings";
  auto store = KvStore::open(file.string());
  EXPECT_FALSE(store.get("app_prefs").has_value());
  ASSERT_TRUE(store.flush());
  EXPECT_FALSE(fs::exists(file)) << "nothing changed, nothing written";
  store.set("app_prefs", "x");
  ASSERT_TRUE(store.flush());
  EXPECT_TRUE(fs::exists(file));
}

TEST(KvStore, AnUnreadableFileIsKeptAsideBeforeTheFirstWrite) {
  for (const char* damaged : {"{not json", "[1, 2]", R"({"app_prefs": 3})", ""}) {
    qv::testing::TempFolder dir;
  const fs::path root(dir.path());
    const fs::path file = root / "quorvan.settings";
    write(file, damaged);
    auto store = KvStore::open(file.string());
    EXPECT_TRUE(store.unreadable()) << damaged;
    EXPECT_FALSE(store.get("app_prefs").has_value());
    store.set_stamp_source([] { return std::string("20260101T000000Z"); });
    store.set("app_prefs", "defaults");
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(read(root / "quorvan.settings.unreadable-20260101T000000Z"), damaged);
    EXPECT_EQ(KvStore::open(file.string()).get("app_prefs"), "defaults");
  }
}

TEST(KvStore, ARejectedValueKeepsTheFileAsideToo) {
  qv::testing::TempFolder dir;
  const fs::path root(dir.path());
  const fs::path file = root / "quorvan.settings";
  const std::string original = R"({"ui_memory": "garbage"})";
  write(file, original);
  auto store = KvStore::open(file.string());
  store.mark_unreadable("ui_memory");
  store.set_stamp_source([] { return std::string("S"); });
  store.set("ui_memory", "{}");
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(read(root / "quorvan.settings.unreadable-S"), original);
}

TEST(KvStore, WhenTheCopyFailsNothingIsWrittenThisRun) {
  qv::testing::TempFolder dir;
  const fs::path root(dir.path());
  const fs::path file = root / "quorvan.settings";
  write(file, "{broken");
  fs::create_directory(root / "quorvan.settings.unreadable-S");  // the copy's name is taken
  auto store = KvStore::open(file.string());
  store.set_stamp_source([] { return std::string("S"); });
  store.set("app_prefs", "x");
  EXPECT_FALSE(store.flush());
  EXPECT_TRUE(store.flush()) << "blocked for the run: no further attempt";
  EXPECT_EQ(read(file), "{broken");
}

}  // namespace
}  // namespace qv
