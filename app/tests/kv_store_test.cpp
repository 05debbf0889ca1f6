/*
 * Exercises the settings store against real files in temporary folders: where the file lives, what
 * a flush writes, and what happens to content the store can't use. Values set in memory reach the
 * disk only through flush, and a flush with no change leaves the file alone. Content that was
 * refused is first copied to a sibling name ending in a stamp, and if that copy fails the original
 * stays as it was. The tests fix the stamp so that they can predict this name.
 */
#include "app/shell/kv_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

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

// The temporary stream closes at the end of its statement, so the text is on disk before a store
// opens the file.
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
  // The portable root wins even when XDG_CONFIG_HOME is set. An empty XDG_CONFIG_HOME counts as
  // unset and falls through to HOME, and with neither there is no path at all.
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
  // The second key is one the test never sets, so finding it after the rewrite shows that a flush
  // carries over entries the program doesn't know.
  write(file, R"x({"app_prefs": "(view_mode:Tree)", "from_a_newer_version": "x"})x");
  auto store = KvStore::open(file.string());
  EXPECT_FALSE(store.unreadable());
  EXPECT_EQ(store.get("app_prefs"), "(view_mode:Tree)");
  EXPECT_EQ(store.get("imgui_ini"), std::nullopt);

  // An unchanged modification time stands for "not written", because a rewrite would produce the
  // same entries and reading them back couldn't reveal it.
  const auto before = fs::last_write_time(file);
  store.set("app_prefs", "(view_mode:Tree)");  // the same text: nothing to write
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(fs::last_write_time(file), before);

  store.set("ui_memory", "{}");
  ASSERT_TRUE(store.flush());
  // A second store reads from disk, so these values can't come from the first one's memory.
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
  // A missing file is simply an empty store, unlike the empty file in the next test, which counts
  // as unreadable.
  EXPECT_FALSE(store.get("app_prefs").has_value());
  ASSERT_TRUE(store.flush());
  EXPECT_FALSE(fs::exists(file)) << "nothing changed, nothing written";
  store.set("app_prefs", "x");
  ASSERT_TRUE(store.flush());
  EXPECT_TRUE(fs::exists(file));
}

TEST(KvStore, AnUnreadableFileIsKeptAsideBeforeTheFirstWrite) {
  // In turn: broken syntax, a top level that isn't an object, a value that isn't text, and a file
  // of zero bytes.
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
    // The copy must match byte for byte, so whatever the user had can still be recovered by hand.
    EXPECT_EQ(read(root / "quorvan.settings.unreadable-20260101T000000Z"), damaged);
    EXPECT_EQ(KvStore::open(file.string()).get("app_prefs"), "defaults");
  }
}

// Reading is bounded whatever the file holds: larger than 4 MiB, or nested
// (the reader takes one object of texts and stops at the first nesting),
// the file is unreadable and kept aside like a damaged one.
TEST(KvStore, OversizedOrNestedFilesAreUnreadableAndKeptAside) {
  // Well-formed JSON that only its size rules out: the value alone fills the limit, and the 17
  // bytes of key and punctuation around it go over.
  const std::string big = R"({"app_prefs": ")" + std::string(KvStore::kMaxFileBytes, 'x') + R"("})";
  // At 1 MiB this stays under the size limit, so it reaches the reader, where recursing once per
  // bracket could exhaust the stack.
  const std::string brackets(1u << 20, '[');
  for (const std::string& content : {big, brackets, std::string(R"({"app_prefs": {"nested": "x"}})")}) {
    qv::testing::TempFolder dir;
    const fs::path root(dir.path());
    const fs::path file = root / "quorvan.settings";
    write(file, content);
    auto store = KvStore::open(file.string());
    EXPECT_TRUE(store.unreadable()) << content.size();
    EXPECT_FALSE(store.get("app_prefs").has_value());
    store.set_stamp_source([] { return std::string("S"); });
    store.set("app_prefs", "defaults");
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(fs::file_size(root / "quorvan.settings.unreadable-S"), content.size());
  }
}

// A FIFO at the settings path would hold a plain read until a writer came:
// the store opens without waiting and leaves it standing.
TEST(KvStore, AFifoAtThePathNeitherBlocksNorIsReplaced) {
  qv::testing::TempFolder dir;
  const fs::path file = fs::path(dir.path()) / "quorvan.settings";
  ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
  // Opening on another thread lets the test time out instead of hanging. The future's destructor
  // also waits for that thread, so a blocked open has to be released before the test can return.
  auto opened = std::async(std::launch::async, [&] { return KvStore::open(file.string()); });
  if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Let the blocked open return before failing.
    const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
    opened.wait();
    if (writer >= 0) ::close(writer);
    FAIL() << "opening the settings blocked on the FIFO";
  }
  KvStore store = opened.get();
  EXPECT_TRUE(store.unreadable());
  store.set("app_prefs", "x");
  (void)store.flush();
  // The flush result is ignored because either answer is acceptable; what counts is that the FIFO
  // was not replaced and that neither a copy nor a temporary file appeared next to it.
  EXPECT_TRUE(fs::is_fifo(file));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "nothing beside it";
}

TEST(KvStore, ARejectedValueKeepsTheFileAsideToo) {
  qv::testing::TempFolder dir;
  const fs::path root(dir.path());
  const fs::path file = root / "quorvan.settings";
  const std::string original = R"({"ui_memory": "garbage"})";
  write(file, original);
  auto store = KvStore::open(file.string());
  // The file parses, so the store has no objection of its own. The caller that fails to interpret
  // a value reports it here, before the first flush, or the old text would be overwritten without
  // a copy.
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
  // A directory under that name makes the copy fail whatever the user's permissions.
  fs::create_directory(root / "quorvan.settings.unreadable-S");  // the copy's name is taken
  auto store = KvStore::open(file.string());
  store.set_stamp_source([] { return std::string("S"); });
  store.set("app_prefs", "x");
  EXPECT_FALSE(store.flush());
  // After the failed copy, true means only that nothing was attempted, not that the value was
  // saved; the file still holds its damaged text.
  EXPECT_TRUE(store.flush()) << "blocked for the run: no further attempt";
  EXPECT_EQ(read(file), "{broken");
}

}  // namespace
}  // namespace qv
