// qvtool svg writes the export's document from a scanned folder or a saved
// snapshot, and XML parsers read what it writes whatever the names hold.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "qvtest/command_run.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::run_command;
using testing::run_qvtool;

// Binary mode keeps the bytes as written, so two documents can be compared exactly. A file that
// cannot be opened reads as an empty string, not as an error, so the snapshot test asserts both
// exit statuses before it compares.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class QvtoolSvg : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so the bodies may dereference qvtool_path()
  // without looking at it again.
  void SetUp() override {
    if (!testing::qvtool_path()) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
  }
  testing::TempFolder dir;
};

TEST_F(QvtoolSvg, NamesWithMarkupAndBadBytesParseAsXml) {
  // Markup characters, two control bytes that XML 1.0 forbids even when escaped, and 0xff, which
  // never occurs in UTF-8. The last three must each come out as one U+FFFD.
  const std::string odd = "d<&\"'\x01\x1b\xff";
  dir.folder("tree");
  dir.folder("tree/" + odd);
  dir.file("tree/" + odd + "/f<1&\"'\x01.bin", std::string(300'000, 'x'));
  dir.file("tree/" + odd + "/g\x1b\xff>.bin", std::string(200'000, 'y'));
  dir.file("tree/small", std::string(20'000, 'z'));
  // `/` binds tighter than `+`, so the path is joined first and the shell quotes go round the
  // whole of it.
  const std::string quoted = "'" + dir / "tree" + "'";
  // No window system: the tool makes no toolkit context.
  ASSERT_EQ(run_command("env -u DISPLAY " + *testing::qvtool_path() + " svg " + quoted + " " + dir / "out.svg").status, 0);
  ASSERT_EQ(run_qvtool("svg " + quoted + " " + dir / "ring.svg --ring --dark").status, 0);

  const std::string script = dir.file("check.py", R"(import json, sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print(root.tag)
print(root.get('viewBox'))
for t in root.iter('{http://www.w3.org/2000/svg}text'):
    print(json.dumps(t.text))
)");
  const auto run = run_command("python3 " + script + " " + dir / "out.svg");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto lines = run.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "{http://www.w3.org/2000/svg}svg");
  EXPECT_EQ(lines[1], "0 0 1920 1080");
  auto has = [&](const std::string& label) { return std::find(lines.begin(), lines.end(), label) != lines.end(); };
  EXPECT_TRUE(has(R"("d<&\"'\ufffd\ufffd\ufffd")")) << run.out;
  EXPECT_TRUE(has(R"("f<1&\"'\ufffd.bin")")) << run.out;
  EXPECT_TRUE(has(R"("g\ufffd\ufffd>.bin")")) << run.out;

  const auto ring = run_command("python3 " + script + " " + dir / "ring.svg");
  ASSERT_EQ(ring.status, 0) << ring.out;
  EXPECT_EQ(ring.lines().at(0), "{http://www.w3.org/2000/svg}svg");
}

TEST_F(QvtoolSvg, SavedSnapshotGivesTheScannedImage) {
  dir.folder("tree");
  dir.folder("tree/big");
  dir.file("tree/big/a", std::string(90'000, 'a'));
  dir.file("tree/b", std::string(10'000, 'b'));
  ASSERT_EQ(run_qvtool("save " + dir / "tree" + " " + dir / "s.fssz").status, 0);
  for (const std::string extra : {"", " --ring", " --root big"}) {
    ASSERT_EQ(run_qvtool("svg " + dir / "tree" + " " + dir / "from_scan.svg" + extra).status, 0) << extra;
    const auto loaded = run_qvtool("svg " + dir / "s.fssz" + " " + dir / "from_file.svg" + extra);
    ASSERT_EQ(loaded.status, 0) << extra;
    EXPECT_EQ(loaded.out, "") << "prints nothing";
    EXPECT_EQ(read_file(dir / "from_scan.svg"), read_file(dir / "from_file.svg")) << extra;
  }
  // The last pass ran with --root big, so its file must carry that folder's label. Without this,
  // two equally empty images would satisfy the comparison above.
  EXPECT_NE(read_file(dir / "from_file.svg").find(">big</text>"), std::string::npos);
}

TEST_F(QvtoolSvg, MissingRootFails) {
  dir.folder("tree");
  dir.file("tree/a", "x");
  const auto run = run_qvtool("svg " + dir / "tree" + " " + dir / "out.svg --root nothere", dir / "err");
  EXPECT_EQ(run.status, 1);
  // The leading newline in the expected text makes the message a line of its own.
  EXPECT_TRUE(read_file(dir / "err").ends_with("\nqvtool svg: no node nothere\n")) << "after the scan's own lines";
  EXPECT_FALSE(std::ifstream(dir / "out.svg").good()) << "no file written";
  // Without an output path the command line itself is wrong: status 2, where a failed lookup gives
  // 1.
  EXPECT_EQ(run_qvtool("svg " + dir / "tree").status, 2) << "usage";
}

}  // namespace
}  // namespace qv
