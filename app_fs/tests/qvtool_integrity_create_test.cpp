// qvtool integrity create: its lines, the attachment of a complete
// baseline, the rules and expansions it takes over, and usage.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fssnap/content/blake3_hasher.hpp"
#include "fssnap/content/integrity/baseline_attachments.hpp"
#include "qvtest/command_run.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::TempFolder;

// Computes the expected digest from the bytes themselves, so no fixed hash values are needed. An
// empty string gives the digest of zero bytes, not an empty text.
std::string hex_of(std::string_view s) {
  return digest_hex(blake3_digest(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size())));
}

TEST(QvtoolIntegrityCreate, PrintsEntriesAndAttachesACompleteBaseline) {
  if (!testing::qvtool_path()) GTEST_SKIP() << "needs QUORVAN_TEST_BIN";
  TempFolder t;
  const std::string root = t.folder("root");
  t.file("root/a.txt", "abc");
  t.file("root/skip.txt", "s");
  t.folder("root/d");
  t.file("root/d/b", "");
  ASSERT_EQ(::mkfifo((t / "root/pipe").c_str(), 0600), 0);  // not listed by the scan
  const std::string store = t / "store";
  auto run = testing::run_qvtool_lines("integrity create '" + root + "' '" + store + "' --exclude skip.txt");
  ASSERT_EQ(run.status, 0);
  // Three files, the baseline line and the outcome. The folder d and the pipe get no entry, and
  // the fatal check protects the indexing below.
  ASSERT_EQ(run.lines.size(), 5u) << ::testing::PrintToString(run.lines);
  EXPECT_EQ(run.lines[0], "entry\ta.txt\t" + hex_of("abc") + "\tincluded\t");
  // An empty file is hashed like the others and gets a real digest, unlike the "-" of an excluded
  // one.
  EXPECT_EQ(run.lines[1], "entry\td/b\t" + hex_of("") + "\tincluded\t");
  EXPECT_EQ(run.lines[2], "entry\tskip.txt\t-\texcluded\tHashing policy or unsupported source");
  ASSERT_TRUE(run.lines[3].starts_with("baseline\t"));
  // A file left out by a rule does not make the baseline incomplete, and only a complete one is
  // expected to be attached.
  EXPECT_TRUE(run.lines[3].ends_with("\tcomplete"));
  EXPECT_EQ(run.lines[4], "outcome\ttask-completed");
  auto attached = read_root_attachments(store);
  ASSERT_TRUE(attached);
  ASSERT_EQ(attached->size(), 1u);
  EXPECT_EQ((*attached)[0].root_path, root);
  // "baseline\t" is 9 characters long, and the 64 after it are the identifier in hex. It must be
  // the one stored for this root, which ties the printed line to the attachment file.
  EXPECT_EQ((*attached)[0].baseline, run.lines[3].substr(9, 64));
  EXPECT_FALSE((*attached)[0].identity_changed);
  EXPECT_TRUE((*attached)[0].current_source.has_value());
}

TEST(QvtoolIntegrityCreate, FailuresAndUsage) {
  if (!testing::qvtool_path()) GTEST_SKIP() << "needs QUORVAN_TEST_BIN";
  TempFolder t;
  auto missing = testing::run_qvtool_lines("integrity create '" + t / "none" + "' '" + t / "store" + "'");
  // A root that cannot be read exits with 1 and still prints an error and an outcome line.
  EXPECT_EQ(missing.status, 1);
  ASSERT_EQ(missing.lines.size(), 2u) << ::testing::PrintToString(missing.lines);
  EXPECT_TRUE(missing.lines[0].starts_with("error\t" + t / "none" + ": Failed to read root directory"))
      << missing.lines[0];
  EXPECT_EQ(missing.lines[1], "outcome\ttask-failed");
  // Too few paths, one too many, an option without its value and an unknown option. They share
  // status 2, apart from the 1 of a run that started and failed.
  for (const char* args : {"integrity create", "integrity create /x", "integrity create /x /y /z",
                           "integrity create /x /y --expand", "integrity create /x /y --nope"})
    EXPECT_EQ(testing::run_qvtool_lines(args).status, 2) << args;
}

}  // namespace
}  // namespace qv
