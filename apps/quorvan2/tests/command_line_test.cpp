/*
 * Checks how an argument list turns into either Args or an exit code, and which folder the
 * portable root comes from. The parse helper puts a program path in front of the arguments under
 * test, and each test picks the variant's alternative with std::get, which throws on the wrong one
 * and so fails the test. The root cases use real folders, a plain file and a symlink in a
 * temporary folder, because the result depends on what is on disk beside the executable.
 */
#include "quorvan2/command_line.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

std::variant<Args, int> parse(std::vector<const char*> argv) {
  // Takes the place of argv[0], so parse({}) passes an argc of 1. The help test relies on this
  // folder part to see that the usage leaves it out.
  argv.insert(argv.begin(), "/opt/q/bin/quorvan2");
  return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, OptionsTakeTheirValuesAsWritten) {
  auto a = std::get<Args>(parse({"-s", "rel/a.fssz", "--portable", "--portable-dir", "./d", "--scan-mft", "C:\\"}));
  EXPECT_EQ(a.snapshot, "rel/a.fssz");
  EXPECT_TRUE(a.portable);
  EXPECT_EQ(a.portable_dir, "./d");
  EXPECT_EQ(a.scan_mft, "C:\\");
  auto none = std::get<Args>(parse({}));
  // Without arguments the three optional values are empty, not empty strings, and the flag is
  // false.
  EXPECT_FALSE(none.snapshot || none.portable || none.portable_dir || none.scan_mft);
  EXPECT_EQ(std::get<Args>(parse({"--snapshot", "x"})).snapshot, "x");
}

TEST(CommandLine, HelpEndsWithZeroAndErrorsWithTwo) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(std::get<int>(parse({"-h"})), 0);
  const std::string help = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(help.find("Directory size analyzer"), std::string::npos);
  EXPECT_NE(help.find("quorvan2"), std::string::npos);
  EXPECT_EQ(help.find("/opt/q/bin"), std::string::npos) << "the usage names the file, not the path";
  EXPECT_NE(help.find("--portable-dir"), std::string::npos);
  ::testing::internal::CaptureStderr();
  // An option without its value, an unknown option and a stray positional argument all end the
  // same way.
  EXPECT_EQ(std::get<int>(parse({"--snapshot"})), 2);
  EXPECT_EQ(std::get<int>(parse({"--bogus"})), 2);
  EXPECT_EQ(std::get<int>(parse({"extra"})), 2);
  ::testing::internal::GetCapturedStderr();
}

TEST(PortableRoot, FirstMatchWins) {
  qv::testing::TempFolder dir;
  const std::string exe_plain = dir / "plain";
  const std::string exe_folder = dir / "with_folder";
  const std::string exe_file = dir / "with_file";
  const std::string exe_link = dir / "with_link";
  namespace fs = std::filesystem;
  fs::create_directories(exe_plain);
  fs::create_directories(fs::path(exe_folder) / "snapshots");
  fs::create_directories(exe_file);
  std::ofstream(fs::path(exe_file) / "snapshots") << "x";
  fs::create_directories(exe_link);
  // The link points into with_folder, yet the expected root below is with_link: the folder of the
  // executable counts, not the link's target.
  fs::create_directory_symlink(fs::path(exe_folder) / "snapshots", fs::path(exe_link) / "snapshots");

  struct Case {
    Args args;
    std::optional<std::string> exe;
    std::optional<std::string> root;
  };
  Args portable;
  portable.portable = true;
  Args both;
  both.portable = true;
  both.portable_dir = "rel/dir";
  // Without options, a "snapshots" folder beside the executable makes its folder the root, while a
  // plain file of that name does not. With portable alone the executable's folder is the root even
  // without that entry, and a given portable_dir wins over both.
  const Case cases[] = {
      {Args{}, exe_plain, std::nullopt},
      {Args{}, exe_folder, exe_folder},
      {Args{}, exe_file, std::nullopt},
      {Args{}, exe_link, exe_link},
      {portable, exe_plain, exe_plain},
      {portable, std::nullopt, std::nullopt},
      {both, exe_folder, "rel/dir"},
      {Args{}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_portable_root(c.args, c.exe), c.root) << c.exe.value_or("-");
  EXPECT_TRUE(executable_folder().has_value());
}

}  // namespace
}  // namespace qv
