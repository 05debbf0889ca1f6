#include "fsutils/launch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

namespace qv {
namespace {

TEST(LaunchDetached, StartsTheProgramWithItsArgumentsAsTheyAre) {
  // Named for the process: shards of the test binary and other checkouts'
  // runs share the temporary folder, and one's clean-up would remove
  // another's file.
  const auto dir = std::filesystem::path(::testing::TempDir()) / ("launch_detached." + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // A name a shell would expand or split is passed through unchanged.
  const std::string target = (dir / "a b;$(echo x)").string();
  const std::string args[] = {target};
  ASSERT_TRUE(launch_detached("touch", args));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(target) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(std::filesystem::exists(target));
  std::filesystem::remove_all(dir);
}

TEST(LaunchDetached, AMissingProgramIsAnError) {
  auto r = launch_detached("quorvan-no-such-program", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "quorvan-no-such-program: not found");
  EXPECT_FALSE(launch_detached("/nonexistent/xdg-open", {}));
}

}  // namespace
}  // namespace qv
