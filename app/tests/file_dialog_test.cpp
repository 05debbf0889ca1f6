// File dialog plumbing that needs no dialog: file:// answers decoded to
// path bytes, and the way to zenity when no portal answers.
#include "app/dialogs/file_dialog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

TEST(FileUriPath, Table) {
  struct Case {
    std::string_view uri;
    std::optional<std::string> path;  // none: refused
  };
  const Case cases[] = {
      {"file:///home/ana/Music", "/home/ana/Music"},
      {"file:///", "/"},
      {"FILE:///x", "/x"},
      {"file://localhost/srv/data", "/srv/data"},
      {"file:/short/form", "/short/form"},
      {"file:///with%20space/and%25percent", "/with space/and%percent"},
      {"file:///%E6%97%A5%E6%9C%AC", "/\xE6\x97\xA5\xE6\x9C\xAC"},
      {"file:///latin1-%E9t%E9", "/latin1-\xE9t\xE9"},  // not UTF-8: the bytes as they are
      {"file:///a%2Fb", "/a/b"},
      {"file:///lower%3f%23", "/lower?#"},
      {"file:///%", std::nullopt},
      {"file:///%4", std::nullopt},
      {"file:///%G0", std::nullopt},
      {"file:///nul%00byte", std::nullopt},
      {"file://otherhost/share", std::nullopt},
      {"file://localhost", std::nullopt},
      {"file:relative/path", std::nullopt},
      {"file:///query?x=1", std::nullopt},
      {"file:///frag#top", std::nullopt},
      {"https://example.org/file", std::nullopt},
      {"smb://server/share/file", std::nullopt},
      {"/plain/path", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    Result<std::string> got = file_uri_path(c.uri);
    if (c.path) {
      ASSERT_TRUE(got.has_value()) << c.uri << ": " << got.error().display();
      EXPECT_EQ(*got, *c.path) << c.uri;
    } else {
      EXPECT_FALSE(got.has_value()) << c.uri << " gave " << *got;
    }
  }
}

// Sets environment variables for one test and restores them.
class Environment {
 public:
  void set(const char* name, const std::string& value) {
    remember(name);
    ::setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    remember(name);
    ::unsetenv(name);
  }
  ~Environment() {
    for (auto& [name, value] : saved_)
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
  }

 private:
  void remember(const char* name) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

FileDialogAnswer wait_for(JobFuture<FileDialogAnswer> future) {
  auto repaint = std::make_shared<testing::RecordingRepaint>();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::optional<FileDialogAnswer> answer = future(JobWaker(repaint))) return *answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "the dialog never answered";
  return {};
}

// Without a reachable portal the request goes to zenity; here zenity is not
// on the PATH either, so the answer is the reason no dialog could be shown
// (and no dialog ever appears).
TEST(FileDialogFallback, NoPortalThenZenityThenTheError) {
  testing::TempFolder empty;
  struct Case {
    const char* name;
    std::optional<std::string> bus;
  };
  const Case cases[] = {
      {"no session bus", std::nullopt},
      {"a bus nobody listens on", "unix:path=" + empty / "no-bus-here"},
  };
  for (const Case& c : cases) {
    Environment env;
    env.unset("QUORVAN_DIALOG_ANSWERS");
    env.set("PATH", empty.path());
    if (c.bus) env.set("DBUS_SESSION_BUS_ADDRESS", *c.bus);
    else env.unset("DBUS_SESSION_BUS_ADDRESS");
    FileDialogAnswer answer = wait_for(start_file_dialog({FileDialogKind::folder, "Pick", {}}));
    EXPECT_FALSE(answer.path) << c.name;
    ASSERT_TRUE(answer.error) << c.name;
    EXPECT_NE(answer.error->find("zenity"), std::string::npos) << c.name << ": " << *answer.error;
  }
}

}  // namespace
}  // namespace qv
