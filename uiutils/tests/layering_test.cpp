// The toolkit layer runs without a window system: nothing under uiutils/
// may include GLFW.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

TEST(Layering, NoFileUnderUiutilsIncludesGlfw) {
  const std::filesystem::path dir = std::filesystem::path(QUORVAN_TEST_SOURCE_DIR) / "uiutils";
  // Anchored at the line's start, with blanks allowed around the hash: an indented "# include
  // <GLFW/" matches, a mention after "//" does not.
  const std::regex include_glfw(R"(^\s*#\s*include\s*[<"]GLFW/)");
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".hpp" && ext != ".cpp" && ext != ".h") continue;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) EXPECT_FALSE(std::regex_search(line, include_glfw)) << entry.path() << ": " << line;
  }
  // With no source file found the loop would check nothing and pass, so at least one is required.
  EXPECT_GT(files, 0);
}

}  // namespace
