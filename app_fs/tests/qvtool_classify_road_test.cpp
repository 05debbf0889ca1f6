// `qvtool classify DIR`: scan, metadata pass, content identification and
// the second metadata pass, as the application runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "qvtest/command_run.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using qv::testing::TempFolder;

// Copies the matching lines in their printed order, so the paths collected from them can be
// compared as an ordered list. The prefix is plain text: "observation\t" with the tab matches that
// exact first field, while "observation" without it also catches longer words that start the same
// way.
std::vector<std::string> with_prefix(const std::vector<std::string>& lines, std::string_view prefix) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.starts_with(prefix)) out.push_back(l);
  return out;
}

// Empty fields are kept, and n tabs give n + 1 fields: "a\t\tb" becomes "a", "", "b". The push
// after the loop adds what follows the last tab, so a line without tabs comes back as one field.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    out.push_back(line.substr(start, tab - start));
  out.push_back(line.substr(start));
  return out;
}

TEST(QvtoolClassifyRoad, ContentsAndManifestsDecideClasses) {
  if (!qv::testing::qvtool_path()) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
  TempFolder dir;
  dir.folder("proj");
  dir.file("proj/Cargo.toml", "[package]\nname = \"p\"\n");
  dir.folder("proj/target");
  dir.file("proj/target/out", std::string("\x89PNG\r\n\x1a\n", 8));
  dir.folder("ws");
  dir.file("ws/Cargo.toml", "[workspace]\r\nmembers = []\r\n");
  dir.folder("broken");
  // The table header is never closed, so this manifest is not valid TOML. It checks that one
  // unreadable manifest does not fail the whole run.
  dir.file("broken/Cargo.toml", "[workspace\n");
  // The .dat extension does not name an image, so the PNG class has to come from the eight
  // signature bytes.
  dir.file("image.dat", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
  dir.file("notes.txt", "hello");
  const std::string out_dir = dir.path();
  TempFolder logs;  // apart from the folder classified
  auto run = qv::testing::run_qvtool_lines("classify " + out_dir, logs / "err");
  ASSERT_EQ(run.status, 0);

  // Rows are looked up anywhere in the output, so other rows and their order are left open.
  // "broken" stays project.rust but gets neither package.cargo nor workspace.cargo, since its
  // manifest yielded no facts.
  const std::vector<std::string> rows = {
      "broken\tproject.rust\t0x20001",
      "image.dat\tcontent.image,format.png\t0x0",
      "proj\tpackage.cargo,project.rust\t0x60001",
      "ws\tproject.rust,workspace.cargo\t0x20001",
  };
  for (const std::string& row : rows)
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), row), run.lines.end()) << row;

  std::vector<std::string> observations = with_prefix(run.lines, "observation\t");
  std::vector<std::string> paths;
  for (const std::string& line : observations) {
    std::vector<std::string> f = fields(line);
    // Fatal on purpose: f[1] to f[3] are indexed below.
    ASSERT_EQ(f.size(), 4u) << line;
    paths.push_back(f[1]);
    EXPECT_EQ(f[2].find_first_not_of("012"), std::string::npos) << line;
    if (f[1] == "image.dat") {
      // One digit is expected per character of this field, and for the PNG file exactly one of
      // them is a 2.
      EXPECT_EQ(std::count(f[2].begin(), f[2].end(), '2'), 1) << line;
    } else if (f[1] == "proj/Cargo.toml") {
      EXPECT_EQ(f[3], "cargo.has-package=true,cargo.has-workspace=false");
    } else if (f[1] == "ws/Cargo.toml") {
      EXPECT_EQ(f[3], "cargo.has-package=false,cargo.has-workspace=true");
    } else {
      EXPECT_EQ(f[3], "-") << line;
    }
  }
  // proj/target is covered by its build-output rule: its file is not read.
  EXPECT_EQ(paths, (std::vector<std::string>{"broken/Cargo.toml", "image.dat", "notes.txt", "proj/Cargo.toml",
                                             "ws/Cargo.toml"}));
  ASSERT_FALSE(run.lines.empty());
  // The first two counts equal the five observed paths listed above.
  EXPECT_EQ(run.lines.back(), "identification\t5\t5\t0");

  std::ifstream in(logs / "err");
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find(out_dir + "/broken/Cargo.toml: Cargo manifest not read: "), std::string::npos) << log;
  EXPECT_NE(log.find("Reclassified "), std::string::npos) << log;

  // --metadata-only: no identification, no observation lines.
  auto metadata = qv::testing::run_qvtool_lines("classify --metadata-only " + out_dir);
  ASSERT_EQ(metadata.status, 0);
  EXPECT_TRUE(with_prefix(metadata.lines, "observation").empty());
  EXPECT_TRUE(with_prefix(metadata.lines, "identification").empty());
  // Without reading the manifest, proj is still project.rust with the same hex value, but
  // package.cargo is gone. That class therefore comes from the content step.
  EXPECT_NE(std::find(metadata.lines.begin(), metadata.lines.end(), "proj\tproject.rust\t0x60001"),
            metadata.lines.end());

  EXPECT_EQ(qv::testing::run_qvtool_lines("classify --bogus " + out_dir).status, 2);
  EXPECT_EQ(qv::testing::run_qvtool_lines("classify").status, 2);
}

}  // namespace
}  // namespace qv
