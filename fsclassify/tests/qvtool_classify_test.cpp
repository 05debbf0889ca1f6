// `qvtool classify`: the harness's view of a full classification pass over
// a scanned folder.
#include <gtest/gtest.h>

#include "qvtest/command_run.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qv {
namespace {

using ToolRun = testing::ToolLines;

ToolRun qvtool(const std::string& args, const std::string& stderr_to = "/dev/null") {
  return testing::run_qvtool_lines(args, stderr_to);
}

// Binary mode writes the bytes exactly as given. The temporary stream closes at the end of the
// statement, so the file is complete before the tool runs.
void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(QvtoolClassify, PrintsClassesFlagsAndRootTotals) {
  if (!std::getenv("QUORVAN_TEST_BIN")) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
  std::string root = ::testing::TempDir() + "qvtool_classify_" + std::to_string(::getpid());
  // `mkdir` makes one level at a time, so the empty suffix, which is the root, comes first and
  // each parent precedes its children.
  for (const char* dir : {"", "/proj", "/proj/src", "/proj/target", "/cache"}) ::mkdir((root + dir).c_str(), 0755);
  write(root + "/proj/Cargo.toml", "[package]\n");
  write(root + "/proj/src/main.rs", "fn main() {}\n");
  write(root + "/proj/target/out", "x");
  write(root + "/cache/CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55");
  write(root + "/a.zip", "PK");
  write(root + "/zzz", "");

  ToolRun run = qvtool("classify --metadata-only " + root);
  ASSERT_EQ(run.status, 0);
  // Each row is path, classes and flags, separated by tabs. `project.rust` from `proj` reaches
  // everything below it, and the classes of `target` reach `target/out`.
  const std::vector<std::string> expected = {
      ".\t\t0x60001",
      "a.zip\tcontainer.archive\t0x200000",
      "cache\trole.cache\t0x420801",
      "cache/CACHEDIR.TAG\trole.cache\t0x800000",
      "proj\tproject.rust\t0x60001",
      "proj/Cargo.toml\tproject.rust,role.manifest,type.configs-infra\t0x0",
      "proj/src\tproject.rust\t0x20001",
      "proj/src/main.rs\tproject.rust,type.source-code\t0x0",
      "proj/target\tproject.rust,role.build-output,role.generated\t0x20001",
      "proj/target/out\tproject.rust,role.build-output,role.generated\t0x0",
      "zzz\t\t0x0",
  };
  // Fewer lines than expected would put the iterator ranges below past the end, so this has to end
  // the test.
  ASSERT_GE(run.lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(run.lines.begin(), run.lines.begin() + expected.size()), expected);
  std::vector<std::string> classes(run.lines.begin() + expected.size(), run.lines.end());
  ASSERT_FALSE(classes.empty());
  // `a.zip` holds the two bytes `PK`, which gives 2 bytes in 1 file.
  EXPECT_EQ(classes.front(), "classes\tcontainer.archive\t2\t1");
  EXPECT_EQ(classes.back(), "classes\tunknown\t0\t1");  // the empty file zzz

  // Status 2 is for a missing argument, 1 for a folder that cannot be classified.
  EXPECT_EQ(qvtool("classify").status, 2);
  EXPECT_EQ(qvtool("classify " + root + "/missing").status, 1);
  std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
}  // namespace qv
