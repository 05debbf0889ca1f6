// Opening a path with the desktop's handler: the target, the refusal of
// relative targets, and hostile names passed as one argument.

#include "app_fs/desktop/desktop_open.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

TEST(DesktopOpen, Target) {
  struct Case {
    const char* path;
    bool parent;
    const char* want;
  };
  const Case cases[] = {
      {"/a/b.txt", true, "/a"}, {"/a/b.txt", false, "/a/b.txt"}, {"/", true, "/"},   {"", true, ""},
      {"/a", true, "/"},        {"/a/b/", true, "/a"},            {"//a//b", true, "//a"},
      {"/a/..", true, "/a"},    {"rel", true, "."},
  };
  // The parent is found from the text alone: "/a/b/" gives "/a" because the trailing slash is
  // ignored, and "/a/.." gives "/a" because the dots are not resolved.
  for (const Case& c : cases) EXPECT_EQ(default_app_target(c.path, c.parent), c.want) << c.path;
}

// "-rf" and "--help" would reach the handler as options, so anything without a leading slash is
// refused before a program starts.
TEST(DesktopOpen, RelativeTargetsAreRefused) {
  for (const char* p : {"-rf", "--help", "", "rel/x"}) {
    Status s = open_with_default_app(p, false);
    ASSERT_FALSE(s) << p;
    EXPECT_EQ(s.error().display(), "Failed to reveal path: not an absolute path");
  }
}

TEST(DesktopOpen, HostileNameIsOneArgument) {
  testing::TempFolder bin;
  const std::string log = bin / "args.log";
  bin.file("xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > " + log + ".tmp\nmv " + log + ".tmp " + log + "\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.path() + ":" + saved).c_str(), 1);
  // PATH is put back right after this call, before the assertion, so a failure does not leak it
  // into other tests.
  Status s = open_with_default_app("/tmp/a b; rm -rf x\n$(id)", false);
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(s);
  std::string text;
  // The handler may still be running when the call returns, so the log is polled for up to 500
  // times 10 ms, about 5 s.
  for (int i = 0; i < 500 && text.empty(); ++i) {
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(text, "1|/tmp/a b; rm -rf x\n$(id)|");
}

}  // namespace
}  // namespace qv
