// Facts of Cargo manifests, including hostile and odd ones: none may crash
// the reader, and a manifest that does not read yields no facts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fs/classification_work/cargo_manifest_facts.hpp"

namespace qv {
namespace {

// Views the characters as bytes without copying them, so the text must outlive the call. The
// length is passed along, so an empty text or one with a NUL inside reaches the reader whole.
CargoManifestReading read(std::string_view text) {
  return read_cargo_manifest(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Both keys are present even when their values are false. That keeps "read, but has neither table"
// apart from "did not read", which gives an empty map.
std::map<std::string, FactValue> facts(bool package, bool workspace) {
  return {{"cargo.has-package", FactValue{package}}, {"cargo.has-workspace", FactValue{workspace}}};
}

// A name counts only when it is a top-level key whose value is a table, however that table is
// spelled: header, dotted key or inline. Scalars, arrays and arrays of tables under the same name
// leave the fact false.
TEST(CargoManifestFacts, TopLevelTables) {
  struct Case {
    const char* what;
    std::string text;
    bool package, workspace;
  };
  const std::vector<Case> cases = {
      {"empty document", "", false, false},
      {"workspace only", "[workspace]\nmembers = [\"a\", \"b\"]\n", false, true},
      {"package only", "[package]\nname = \"x\"\nversion = \"0.1.0\"\n", true, false},
      {"both", "[package]\nname = \"x\"\n\n[workspace]\n", true, true},
      {"package as a string", "package = \"x\"\n", false, false},
      {"package as an array of tables", "[[package]]\nname = \"x\"\n", false, false},
      {"workspace as a number", "workspace = 1\n", false, false},
      {"workspace as a boolean", "workspace = true\n", false, false},
      {"package as a date", "package = 1979-05-27\n", false, false},
      {"package as an array", "package = [1, 2]\n", false, false},
      {"nested package table", "[dependencies.package]\nversion = \"1\"\n[a]\npackage = {}\n", false, false},
      {"dotted keys", "package.name = \"x\"\nworkspace.members = []\n", true, true},
      {"inline tables", "package = { name = \"x\" }\nworkspace = {}\n", true, true},
      {"keys compare by exact bytes", "[Package]\n[WORKSPACE]\n", false, false},
      {"quoted keys", "[\"package\"]\n['workspace']\n", true, true},
      {"CRLF line ends", "[package]\r\nname = \"x\"\r\n\r\n[workspace]\r\nmembers = []\r\n", true, true},
      {"comments and a byte-order mark", "\xEF\xBB\xBF# a manifest\n[workspace] # root\n", false, true},
      {"newlines and a trailing comma in an inline table (TOML 1.1)", "package = {\n  name = \"x\",\n}\n", true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CargoManifestReading r = read(c.text);
    // A document with neither table is still a successful read, so the error has to be absent as
    // well as the facts being false.
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_EQ(r.facts, facts(c.package, c.workspace));
  }
}

TEST(CargoManifestFacts, ManifestsThatDoNotReadYieldNoFacts) {
  struct Case {
    const char* what;
    // A std::string and not a C string, so that the NUL case keeps all its 11 bytes: nine of
    // [package], the NUL and the newline.
    std::string text;
    std::string error;  // expected prefix of the message ... and its position
  };
  const std::vector<Case> cases = {
      {"invalid UTF-8", "[package]\nname = \"\xff\"\n", "invalid UTF-8 at line 2 column 9"},
      {"a truncated UTF-8 sequence", "[workspace]\n\xC3", "invalid UTF-8 at line 2 column 1"},
      {"a syntax error", "[package\nname = 1\n", " at line 1 column"},
      {"a repeated key", "[package]\nname = \"a\"\nname = \"b\"\n", " at line 3 column"},
      {"a repeated table", "[workspace]\n[workspace]\n", " at line 2 column"},
      {"65,536 bytes of [", std::string(65536, '['), " at line 1 column"},
      {"deeply nested arrays", "a = " + std::string(5000, '[') + std::string(5000, ']') + "\n", " at line 1 column"},
      {"deeply nested inline tables", "a = " + [] {
         // Makes 3,000 openings that are never closed, 12,000 bytes on one line. The reader has to
         // answer such depth with an error, not by exhausting the stack.
         std::string s;
         for (int i = 0; i < 3000; ++i) s += "{b=";
         return s;
       }(), " at line 1 column"},
      {"a NUL byte", std::string("[package]\0\n", 11), " at line 1 column"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CargoManifestReading r = read(c.text);
    EXPECT_TRUE(r.facts.empty());
    ASSERT_TRUE(r.error);
    // Looks for the text anywhere in the message. The entries that begin with a space therefore
    // fix only the position and leave the parser's wording and the column open.
    EXPECT_NE(r.error->find(c.error), std::string::npos) << *r.error;
    // This entry point returns only the map, so a failed read shows as an empty one.
    EXPECT_EQ(read_cargo_manifest_facts(std::span(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size())),
              (std::map<std::string, FactValue>{}));
  }
}

TEST(CargoManifestFacts, WhichFilesAreManifests) {
  EXPECT_TRUE(is_cargo_manifest("Cargo.toml", 0));
  // The size limit is inclusive: 65,536 bytes still count, one more does not.
  EXPECT_TRUE(is_cargo_manifest("Cargo.toml", 65536));
  EXPECT_FALSE(is_cargo_manifest("Cargo.toml", 65537));
  // The name has to match exactly, including case, with no trailing space.
  EXPECT_FALSE(is_cargo_manifest("cargo.toml", 10));
  EXPECT_FALSE(is_cargo_manifest("Cargo.TOML", 10));
  EXPECT_FALSE(is_cargo_manifest("Cargo.toml ", 10));
}

TEST(CargoManifestFacts, ALargeManifestStillReadsWhole) {
  // 65,536 bytes: the largest that is read; the package table at its end counts.
  std::string text = "[workspace]\n";
  const std::string tail = "[package]\nname = \"x\"\n";
  // The tail is 21 bytes, so the text grows to 65,515 bytes, and the filling after the workspace
  // header is one long comment.
  text.resize(65536 - tail.size(), '#');
  // Ends that comment line. Without the newline [package] would be part of the comment and the
  // package fact would be false.
  text.back() = '\n';
  text += tail;
  ASSERT_EQ(text.size(), 65536u);
  EXPECT_EQ(read(text).facts, facts(true, true));
}

}  // namespace
}  // namespace qv
