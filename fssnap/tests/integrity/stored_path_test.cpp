// Stored paths: the component rules, the way to and from local paths, the
// text forms, and the attachment test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fssnap/content/integrity/stored_path.hpp"

namespace qv {
namespace {

// T, U and W build the three flavours: text, raw Unix bytes and 16-bit Windows units. The same
// characters under T and U are not equal, so each expected value below also pins the flavour.
StoredPathComponent T(std::string_view s) { return StoredPathComponent::text(s); }
StoredPathComponent U(std::string_view s) { return StoredPathComponent::unix_bytes(s); }
StoredPathComponent W(std::vector<uint16_t> units) { return StoredPathComponent::windows(units); }

TEST(StoredPath, ComponentRules) {
  struct Case {
    StoredPathComponent component;
    bool valid;
  };
  // The flavour decides which characters are refused. A colon passes as text but not as Windows
  // units, and a backslash passes as Unix bytes but not as text or Windows units. An empty name,
  // ".", "..", a slash or a zero unit fails in the flavours tried here, while "..." is an ordinary
  // name.
  const Case cases[] = {
      {T("a:b"), true},
      {W({'a', ':', 'b'}), false},
      {U("a\\b"), true},
      {T("a\\b"), false},
      {T("caf\xC3\xA9"), true},
      {U("\xff\xfe"), true},
      {T(""), false},
      {U(""), false},
      {W({}), false},
      {T("."), false},
      {T(".."), false},
      {U(".."), false},
      {W({'.', '.'}), false},
      {W({'.'}), false},
      {T("..."), true},
      {W({'.', '.', '.'}), true},
      {T("a/b"), false},
      {U("a/b"), false},
      {W({'a', '/'}), false},
      {W({'a', '\\'}), false},
      {W({0xD800}), true},  // a lone surrogate is a valid unit
      {T(std::string_view("a\0b", 3)), false},
      {U(std::string_view("a\0b", 3)), false},
      {W({'a', 0}), false},
  };
  for (const Case& c : cases) {
    // The component under test stands second, so a check that looked only at the first one would
    // accept every case.
    StoredPath p{{T("ok"), c.component}};
    auto checked = check_stored_path(p);
    EXPECT_EQ(checked.has_value(), c.valid) << stored_path_text(p);
    if (!checked) {
      EXPECT_EQ(checked.error().display(), "Invalid baseline path component");
    }
  }
  // A path of no components is valid, although a component of no characters is not.
  EXPECT_TRUE(check_stored_path({}));
}

TEST(StoredPath, ToLocalAndBack) {
  struct Case {
    StoredPath path;
    std::string local;  // or the error
    bool ok;
  };
  // Validity is judged before representability: {"..", Windows "b"} reports the invalid component,
  // and only the otherwise valid {"a", Windows "b"} reports that the platform cannot hold the
  // name.
  const std::vector<Case> cases = {
      {{}, "", true},
      {{{T("data"), T("x")}}, "data/x", true},
      {{{U("a:b"), U("\xff")}}, "a:b/\xff", true},
      {{{T("a"), W({'b'})}}, "Filename cannot be represented on this platform", false},
      {{{T(".."), W({'b'})}}, "Invalid baseline path component", false},
      {{{W({'a', ':'}), T("b")}}, "Invalid baseline path component", false},
  };
  for (const Case& c : cases) {
    auto local = stored_path_to_local(c.path);
    EXPECT_EQ(local.has_value(), c.ok) << c.local;
    // The string column holds the expected path or the expected error text, depending on `ok`.
    EXPECT_EQ(local ? *local : local.error().display(), c.local);
  }

  struct Back {
    std::string local;
    StoredPath stored;
  };
  // Text is the usual flavour. A name with a colon, a backslash or bytes that are not UTF-8
  // becomes Unix bytes, even "a:b", which would also pass the check as text. Inner "." components,
  // doubled slashes and a trailing slash vanish.
  const std::vector<Back> backs = {
      {"", {}},
      {"a/./b", {{T("a"), T("b")}}},
      {"a//b/", {{T("a"), T("b")}}},
      {"a:b", {{U("a:b")}}},
      {"a\\b", {{U("a\\b")}}},
      {"x\xff", {{U("x\xff")}}},
      {"caf\xC3\xA9", {{T("caf\xC3\xA9")}}},
  };
  for (const Back& b : backs) {
    auto stored = stored_path_from_local(b.local);
    ASSERT_TRUE(stored) << b.local;
    EXPECT_EQ(*stored, b.stored) << b.local;
    // The way back is compared with the local form of the expected components, not with the input,
    // because "a//b/" comes back as "a/b".
    EXPECT_EQ(stored_path_to_local(*stored).value(), b.stored.empty() ? "" : stored_path_to_local(b.stored).value());
  }
  // A leading "./" is refused although "a/./b" is accepted above, and ".." is refused even where
  // it would stay inside the root, as in "a/..".
  for (std::string_view refused : {"../a", "/a", "./a", "a/../b", "a/.."}) {
    auto stored = stored_path_from_local(refused);
    ASSERT_FALSE(stored) << refused;
    EXPECT_EQ(stored.error().display(), "Expected a relative normal path");
  }
}

TEST(StoredPath, TextForms) {
  struct Case {
    StoredPath path;
    std::string text;
  };
  // Paths with a local form are joined with slashes, with U+FFFD in place of a bad byte. The last
  // two have none, one for its Windows component and one for its empty name, so their components
  // are listed with flavour and raw units: 97, 92 is "a\". The split literals keep the "b" from
  // being read as part of the hex escape.
  const std::vector<Case> cases = {
      {{}, ""},
      {{{T("x"), T("y.zip")}}, "x/y.zip"},
      {{{U("a\xff" "b")}}, "a\xEF\xBF\xBD" "b"},
      {{{T("a\"q"), U("a\\"), W({'c', ':'})}}, "[Text(\"a\\\"q\"), Unix([97, 92]), Windows([99, 58])]"},
      {{{T("")}}, "[Text(\"\")]"},
  };
  for (const Case& c : cases) EXPECT_EQ(stored_path_text(c.path), c.text);

  EXPECT_EQ(stream_text(StreamPath::member({{T("x"), T("y.zip")}}, 3, "doc/readme.txt")),
            "x/y.zip / doc/readme.txt [entry 3]");
  // An empty container path still leaves its separator, hence the leading space.
  EXPECT_EQ(stream_text(StreamPath::member({}, 0, "m")), " / m [entry 0]");
  EXPECT_EQ(stream_text(StreamPath::file({{T("a"), T("b")}})), "a/b");
}

TEST(StoredPath, ComponentTexts) {
  struct Case {
    std::string component;
    std::string text;
  };
  // This function takes a plain string, so "/", "." and ".." pass through unchanged although they
  // are no valid stored components.
  const Case cases[] = {
      {"/", "/"},
      {".", "."},
      {"..", ".."},
      {"plain.txt", "plain.txt"},
      {"cafe\xCC\x81", "caf\xC3\xA9"},  // e + combining acute becomes é
      {"x\xff", "x\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(component_text(c.component), c.text) << c.component;
}

TEST(StoredPath, StreamEquality) {
  // Each of the next three inequalities changes one thing against `a`: the entry number, the
  // member name or the flavour of the container path.
  const StreamPath a = StreamPath::member({{T("z.zip")}}, 1, "m");
  EXPECT_EQ(a, StreamPath::member({{T("z.zip")}}, 1, "m"));
  EXPECT_NE(a, StreamPath::member({{T("z.zip")}}, 2, "m"));
  EXPECT_NE(a, StreamPath::member({{T("z.zip")}}, 1, "n"));
  EXPECT_NE(a, StreamPath::member({{U("z.zip")}}, 1, "m")) << "flavours differ";
  // Entry 0 with an empty name must not be taken for the plain file of the same path.
  EXPECT_NE(StreamPath::file({{T("z.zip")}}), StreamPath::member({{T("z.zip")}}, 0, ""));
  // The longer name begins with the shorter one and goes on with a unit whose low byte is zero, so
  // equality has to cover the full length.
  EXPECT_NE(StreamPath::file({{W({'a'})}}), StreamPath::file({{W({'a', 0x100})}}));
}

TEST(StoredPath, AttachmentTest) {
  struct Case {
    std::string new_root;
    std::string attached;
    std::optional<std::string> other;
    bool unaffected;
  };
  // Paths are compared by components, so a trailing slash, "." or a doubled slash makes no
  // difference, but letter case does. A parent or a subfolder of the new root is unaffected. When
  // `other` is given, a match with either path counts as affected.
  const std::vector<Case> cases = {
      {"/data/x", "/data/x/", std::nullopt, false},
      {"/data/x", "/data/./x", std::nullopt, false},
      {"/data/x", "/data//x", std::nullopt, false},
      {"/data/x", "/data/x/sub", std::nullopt, true},
      {"/data/x", "/data", std::nullopt, true},
      {"/data/x", "/data/X", std::nullopt, true},
      {"/data/x", "/old", std::string("/old/"), false},
      {"/data/x", "/data/x", std::string("/old"), false},
      {"/data/x", "/other", std::string("/old"), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(attachment_unaffected(c.new_root, c.attached, c.other ? &*c.other : nullptr), c.unaffected)
        << c.new_root << " " << c.attached;
}

}  // namespace
}  // namespace qv
