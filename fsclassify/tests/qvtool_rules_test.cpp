// `qvtool rules`: the harness's view of compiling a rule document.
#include <gtest/gtest.h>

#include "qvtest/command_run.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "blake3_hex.hpp"
#include "fsclassify/builtin_rules.hpp"

namespace qv {
namespace {

using testing::CommandRun;

CommandRun qvtool(const std::string& args, const std::string& stderr_to = "/dev/null") {
  return testing::run_qvtool(args, stderr_to);
}

TEST(QvtoolRules, PrintsFiguresOrTheCompileError) {
  if (!std::getenv("QUORVAN_TEST_BIN")) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
  CommandRun builtin = qvtool("rules --builtin");
  EXPECT_EQ(builtin.status, 0);
  // The counts are those of the built-in document and change with it. The fingerprint is the
  // BLAKE3 hash of the document text, so editing a comment in it changes the fingerprint too.
  EXPECT_EQ(builtin.out, "classes=96 rules=114 probes=20 fingerprint=" + blake3_hex(DEFAULT_RULES_YAML) + "\n");

  // Named for this process: shards of this binary and other checkouts' runs
  // share the temporary folder.
  std::string path = ::testing::TempDir() + "qvtool_rules_test." + std::to_string(::getpid()) + ".yaml";
  std::ofstream(path) << "schema: s\nclasses: {a: {label: A}}\nrules:\n  - {id: r, Evidence: declared}\n";
  CommandRun bad = qvtool("rules " + path);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out,
            "invalid classification YAML: unknown field `Evidence`, expected one of id, description, evidence, match, "
            "emit at line 4 column 13\n");

  const std::string schema = "schema: quorvan.classification/v1\nclasses: {a: {label: A}}\n";
  // Opening the file again replaces its content. This document reads well and fails only on its
  // number of rules.
  std::ofstream(path) << schema << "rules: []\n";
  CommandRun empty = qvtool("rules " + path);
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out, "expected 1..4096 rules\n");

  const std::string good = schema +
                           "rules:\n  - {id: r, description: d, evidence: declared, emit: {classes: [a], scope: node},\n"
                           "     match: {kind: file, bytes: {offset: 0, hex: '00'}}}\n";
  std::ofstream(path) << good;
  CommandRun one = qvtool("rules " + path);
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, "classes=1 rules=1 probes=1 fingerprint=" + blake3_hex(good) + "\n");
  // The removed path is used again below as the missing file.
  std::remove(path.c_str());

  // An endless input is read only up to the size limit, then refused.
  CommandRun endless = qvtool("rules /dev/zero");
  // The limit is 64 MiB, 64 * 1024 * 1024 = 67108864 bytes.
  EXPECT_EQ(endless.status, 1);
  EXPECT_EQ(endless.out, "invalid classification YAML: YAML text size (bytes) limit of 67108864 exceeded at line 1 column 1\n");

  CommandRun missing = qvtool("rules " + path);
  EXPECT_EQ(missing.status, 1);
  // A compile error is printed to standard output, but a file that cannot be read leaves it empty.
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(qvtool("rules").status, 2);
}

}  // namespace
}  // namespace qv
