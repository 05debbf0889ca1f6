// `qvtool archive`: the listing of an archive's members, member problems
// on standard error, passwords and failures of the whole archive.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "archive_fixture.hpp"
#include "qvtest/command_run.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::dos_value;
using testing::shell;
using testing::TempFolder;
using testing::write_zip;

struct ToolRun {
  std::vector<std::string> out;
  std::vector<std::string> err;  // task-log lines left out
  int status = -1;
};

// A final newline adds no empty line, and empty text gives an empty list, so `err.empty()` means
// that nothing was reported.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

ToolRun qvtool(const TempFolder& t, const std::string& args) {
  // The file lies in the same temporary folder as the archives. That is harmless here because the
  // tool is given one archive, not the folder.
  const std::string err_path = t / "stderr.txt";
  testing::CommandRun tool = testing::run_qvtool(args, err_path);
  ToolRun run;
  run.status = tool.status;
  run.out = tool.lines();
  std::ifstream err(err_path);
  std::stringstream text;
  text << err.rdbuf();
  // The scan's report lines are left out, and so is the warning of a long
  // write hold, which a loaded machine can cause at any time.
  for (std::string& line : lines_of(text.str()))
    if (!line.starts_with("scan-start ") && !line.starts_with("timing totals") && !line.starts_with("  ") &&
        !line.contains("WARNING: Snapshot write lock held for"))
      run.err.push_back(std::move(line));
  return run;
}

class QvtoolArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the tests can rely on the variable.
    if (!std::getenv("QUORVAN_TEST_BIN")) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
  }
  TempFolder t;
};

TEST_F(QvtoolArchive, ListsMembersWithTheArchiveAsRoot) {
  // MS-DOS times count in steps of two seconds, so both values use even seconds. The expected
  // numbers read them as UTC: 2022-01-02 03:04:06 is 1641092646 and 2020-05-17 10:30:00 is
  // 1589711400.
  const uint32_t t1 = dos_value(2020, 5, 17, 10, 30, 0), t2 = dos_value(2022, 1, 2, 3, 4, 6);
  const std::string path = t / "q.zip";
  write_zip(path, {{"docs/readme.txt", "hello", t1},
                   {"docs/", "", t2},
                   {".hidden", "h", t2},
                   {"../evil", "x", t1},
                   {"/etc/passwd", "p", t1}});
  // The root's size column and the total are the length of the archive file itself, not the sum of
  // its members.
  const auto length = std::filesystem::file_size(path);
  ToolRun run = qvtool(t, "archive " + path);
  ASSERT_EQ(run.status, 0);
  // Six nodes and the total line. Refused members still count as files, so the root line shows 4
  // files and 1 folder.
  ASSERT_EQ(run.out.size(), 7u);
  // Members with their archive times; refused names as failed nodes of one component.
  EXPECT_EQ(run.out[0], fmt::format(".\td\t{}\t4096\t4\t1\t1641092646\t0x264001", length));
  // Names sort by byte value: "." comes before "h", and "_" before "d". A refused member keeps
  // neither its size nor its time.
  EXPECT_EQ(run.out[1], ".._evil\tf\t0\t0\t1\t0\t0\t0x100004");
  EXPECT_EQ(run.out[2], ".hidden\tf\t1\t4096\t1\t0\t1641092646\t0x4");
  EXPECT_EQ(run.out[3], "_etc_passwd\tf\t0\t0\t1\t0\t0\t0x100000");
  // The folder shows t1, the time of its only file, although its own entry was written with t2.
  // Its size is the 4096 bytes allocated to that file, not the file's 5.
  EXPECT_EQ(run.out[4], "docs\td\t4096\t4096\t1\t0\t1589711400\t0x20001");
  EXPECT_EQ(run.out[5], "docs/readme.txt\tf\t5\t4096\t1\t0\t1589711400\t0x0");
  EXPECT_TRUE(run.out[6].starts_with(fmt::format("total\t{}\t6\t", length))) << run.out[6];
  EXPECT_EQ(run.err, (std::vector<std::string>{".._evil: Invalid archive entry path: ../evil",
                                               "_etc_passwd: Invalid archive entry path: /etc/passwd"}));
}

TEST_F(QvtoolArchive, PasswordsAndFailures) {
  // The content of junk.arj is no ARJ header, so the refusal expected below must rest on the name.
  shell(t.path(), "mkdir d && printf 'abc' > d/f && zip -qr -P pw enc.zip d && printf 'junk' > junk.arj");
  const std::string enc = t / "enc.zip";

  ToolRun bare = qvtool(t, "archive " + enc);
  EXPECT_EQ(bare.status, 1);
  EXPECT_TRUE(bare.out.empty());
  EXPECT_EQ(bare.err, std::vector<std::string>{"qvtool archive: Archive requires a password: " + enc});

  ToolRun wrong = qvtool(t, "archive " + enc + " --password nope");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, std::vector<std::string>{"qvtool archive: Failed to read archive entry metadata: Incorrect passphrase"});

  ToolRun right = qvtool(t, "archive " + enc + " --password pw");
  ASSERT_EQ(right.status, 0);
  // The lines are the root, "d", "d/f" and the total, so index 2 is the file.
  ASSERT_EQ(right.out.size(), 4u);
  // The prefix ends before the time column because the file was created just now and its time is
  // not fixed.
  EXPECT_TRUE(right.out[2].starts_with("d/f\tf\t3\t4096\t1\t0\t")) << right.out[2];
  EXPECT_TRUE(right.err.empty());

  ToolRun junk = qvtool(t, "archive " + (t / "junk.arj"));
  EXPECT_EQ(junk.status, 1);
  EXPECT_EQ(junk.err, std::vector<std::string>{"qvtool archive: Failed to open archive: " + (t / "junk.arj") +
                                               ": ARJ archives are not supported"});

  // Usage errors exit with 2, here a missing archive and an option without its value. An archive
  // that cannot be listed exits with 1.
  EXPECT_EQ(qvtool(t, "archive").status, 2);
  EXPECT_EQ(qvtool(t, "archive " + enc + " --password").status, 2);
}

}  // namespace
}  // namespace qv
