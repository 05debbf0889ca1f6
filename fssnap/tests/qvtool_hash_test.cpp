// `qvtool hash`: the harness's content digests of a scanned folder, which
// must equal b3sum's.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::TempFolder;

struct ToolRun {
  std::vector<std::string> lines;
  int status = -1;
};

ToolRun shell(const std::string& command) {
  ToolRun run;
  // The redirect is appended after the whole command. A caller that wants standard error itself
  // must end its command with " #", which turns the appended part into a shell comment.
  std::FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return run;
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  int status = pclose(p);
  // A command killed by a signal gives -1, as does one that could not be started, so neither can
  // pass for an exit code.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  return run;
}

// The variable must be set, since building a std::string from a null pointer is undefined. The
// fixture's skip ensures that for its tests.
ToolRun qvtool_run(const std::string& args) { return shell(std::string(std::getenv("QUORVAN_TEST_BIN")) + "/qvtool " + args); }

class QvtoolHash : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("QUORVAN_TEST_BIN")) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
    // The fixed seed gives the same bytes on every run.
    std::mt19937 rng(3);
    std::string big(9u << 20, '\0');  // large enough to be hashed in pieces on several threads
    for (char& c : big) c = static_cast<char>(rng());
    t.folder("d");
    t.file("d/big", big);
    t.file("d/twin", "twin");
    t.file("twin", "twin");
    t.file("empty", "");
    t.file("z", std::string(5000, 'z'));
    t.symlink("z", "link");
  }
  TempFolder t;
};

TEST_F(QvtoolHash, DigestsEqualB3sumInPathOrder) {
  ToolRun ours = qvtool_run("hash " + t.path());
  ASSERT_EQ(ours.status, 0);
  ASSERT_EQ(ours.lines.size(), 6u);
  // The bytes are 9437184 for d/big, 4 for each twin, 0 for "empty" and 5000 for "z", together
  // 9442192. The excluded entry is the symbolic link.
  EXPECT_EQ(ours.lines.back(),
            "Full observations: 5; reused observations: 0; offline observations: 0; offline unknown: 0; excluded: 1; "
            "unsupported: 0; prefix-rejected: 0; failed: 0; bytes read: 9442192");
  const std::vector<std::string> paths{"d/big", "d/twin", "empty", "twin", "z"};
  ToolRun b3 = shell("cd " + t.path() + " && b3sum d/big d/twin empty twin z");
  // The skip comes after the tool's own summary has been checked, so a machine without b3sum still
  // tests that much.
  if (b3.status != 0) GTEST_SKIP() << "b3sum is not installed";
  // b3sum prints the digest first, and its 32 bytes make 64 hex digits. The cut drops the file
  // name that follows.
  for (size_t i = 0; i < paths.size(); ++i)
    EXPECT_EQ(ours.lines[i], paths[i] + "\t" + b3.lines[i].substr(0, 64)) << paths[i];
}

TEST_F(QvtoolHash, DuplicateModeDigestsOnlyFilesWithPartners) {
  ToolRun ours = qvtool_run("hash " + t.path() + " --mode 0");
  ASSERT_EQ(ours.status, 0);
  // Only the twins share a size, so only they are read: two digest lines, the summary, and 4 + 4 =
  // 8 bytes.
  ASSERT_EQ(ours.lines.size(), 3u);
  EXPECT_TRUE(ours.lines[0].starts_with("d/twin\t"));
  EXPECT_TRUE(ours.lines[1].starts_with("twin\t"));
  // The offsets skip "d/twin" and "twin" with their tabs, 7 and 5 characters, which leaves the
  // bare digests.
  EXPECT_EQ(ours.lines[0].substr(7), ours.lines[1].substr(5));
  EXPECT_TRUE(ours.lines[2].ends_with("bytes read: 8"));
  // Mode 4 is the first value past the valid 0 to 3.
  EXPECT_EQ(qvtool_run("hash " + t.path() + " --mode 4").status, 2);
  EXPECT_EQ(qvtool_run("hash").status, 2);
}

TEST(QvtoolHashArchives, MembersAreHashedThroughTheArchiveReader) {
  if (!std::getenv("QUORVAN_TEST_BIN")) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
  TempFolder t;
  t.folder("src");
  t.folder("src/sub");
  t.file("src/sub/readme.txt", "read me\n");
  t.file("src/x", std::string(300000, 'x'));
  t.folder("tree");
  t.folder("tree/docs");
  // Builds three archives: a plain one with two members, an encrypted one, and one packed with
  // Deflate64, whose member must end up as unsupported.
  ASSERT_EQ(shell("cd " + t.path() + "/src && zip -qr ../tree/docs/a.zip sub x && "
                  "zip -q -P secret ../tree/enc.zip x && 7zz a -bd -tzip -mm=Deflate64 ../tree/d64.zip x >/dev/null")
                .status,
            0);
  // The file stays beside "tree", outside the folder being hashed.
  const std::string errors = t / "errors.txt";
  // The trailing " #" comments out the redirect that shell() appends. Without it the later
  // redirect would win and errors.txt would stay empty.
  ToolRun ours = shell(std::string(std::getenv("QUORVAN_TEST_BIN")) + "/qvtool hash " + t.path() +
                       "/tree --archives --password secret 2>" + errors + " #");
  ASSERT_EQ(ours.status, 0);
  ToolRun b3 = shell("cd " + t.path() + "/src && b3sum sub/readme.txt x");
  if (b3.status != 0) GTEST_SKIP() << "b3sum is not installed";
  const std::string readme = b3.lines[0].substr(0, 64), x = b3.lines[1].substr(0, 64);
  // "x" has the same digest in both archives because encryption changes only the stored bytes, not
  // the content that is hashed.
  const std::vector<std::string> expected{"docs/a.zip/sub/readme.txt\t" + readme, "docs/a.zip/x\t" + x,
                                          "enc.zip/x\t" + x};
  ASSERT_EQ(ours.lines.size(), expected.size() + 1);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(ours.lines[i], expected[i]);
  // The three hashed members are the two in a.zip and the one in enc.zip. The Deflate64 member is
  // counted only as unsupported.
  EXPECT_TRUE(ours.lines.back().starts_with("Full observations: 3; ")) << ours.lines.back();
  EXPECT_NE(ours.lines.back().find("unsupported: 1;"), std::string::npos) << ours.lines.back();
  // The member no library here decodes is an issue line with its full path.
  std::ifstream in(errors);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find(t.path() + "/tree/d64.zip/x: archive member hashing unsupported: "), std::string::npos) << text;
}

}  // namespace
}  // namespace qv
