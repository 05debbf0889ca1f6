// The typed YAML reader: scalar typing, keys, anchors and merge keys, and
// every resource limit of rule documents.
#include "fsclassify/yaml_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "yaml_mark_printer.hpp"

namespace qv {

namespace {

// An ASSERT macro cannot be used in a function that returns a value, and there is no reader to
// return after a failure. The error is therefore recorded first and the process stopped.
YamlReader open_ok(std::string_view text) {
  auto reader = YamlReader::open(text);
  if (!reader) {
    ADD_FAILURE() << reader.error().display();
    std::abort();
  }
  return std::move(*reader);
}

// A reader positioned at the value of `v: <value>`.
YamlReader at_value(std::string_view value) {
  YamlReader r = open_ok("v: " + std::string(value) + "\n");
  EXPECT_TRUE(r.take_mapping_start());
  auto key = r.next_key();
  // Two levels are tested: `key` is empty on an error, and `*key` is empty at the end of the
  // mapping.
  EXPECT_TRUE(key && *key);
  return r;
}

TEST(YamlReader, NullRule) {
  // An empty value, `~` and the word null in any letter case count, and a `!!null` tag makes any
  // text null.
  for (std::string_view v : {"", "~", "null", "Null", "NULL", "nULL", "!!null", "!!null text"})
    EXPECT_TRUE(at_value(v).peek_null()) << v;
  // Quotes, `!!str` and the bare `!` tag each turn the same characters into text.
  for (std::string_view v : {"''", "'null'", "\"~\"", "!!str ~", "! null", "nil", "0", "[]"})
    EXPECT_FALSE(at_value(v).peek_null()) << v;
}

TEST(YamlReader, Texts) {
  struct Case {
    std::string_view written;
    std::optional<std::string_view> text;  // nullopt: refused with `error`
    std::string_view error;
  };
  // A plain scalar is handed over as written, even when it looks like a number or a boolean. Null
  // is the exception, and so is a tag other than `!!str` or `!`, which is refused even if the
  // characters would do as text.
  const Case cases[] = {
      {"12", "12", ""},
      {"true", "true", ""},
      {"1.5", "1.5", ""},
      {"''", "", ""},
      {"'null'", "null", ""},
      {"!!str 12", "12", ""},
      {"! 12", "12", ""},
      {"\"a\\tb\"", "a\tb", ""},
      {"|\n  two\n  lines\n", "two\nlines\n", ""},
      {"~", std::nullopt, "text expected, found null"},
      {"!!int 12", std::nullopt, "text expected, found scalar tagged `!!int`"},
      {"!local x", std::nullopt, "text expected, found scalar tagged `!local`"},
      {"!!binary aGk=", std::nullopt, "text expected, found scalar tagged `!!binary`"},
      {"[a]", std::nullopt, "text scalar expected"},
      {"{a: b}", std::nullopt, "text scalar expected"},
  };
  for (const Case& c : cases) {
    YamlReader r = at_value(c.written);
    auto text = r.read_text();
    if (c.text) {
      // The streamed message is evaluated only when the assertion fails, so `error()` is not
      // called on a result that holds a text.
      ASSERT_TRUE(text) << c.written << ": " << text.error().display();
      EXPECT_EQ(*text, *c.text) << c.written;
    } else {
      ASSERT_FALSE(text) << c.written;
      EXPECT_EQ(text.error().message(), c.error) << c.written;
      EXPECT_EQ(text.error().mark(), (YamlMark{1, 4})) << c.written;
    }
  }
}

TEST(YamlReader, Booleans) {
  // Quoted text is accepted and the blanks around it are ignored, as `' true '` shows, whereas an
  // explicit `!!str` tag is refused below.
  for (std::string_view v : {"true", "True", "TRUE", "yes", "Yes", "y", "Y", "on", "ON", "' true '", "!!bool yes"}) {
    auto b = at_value(v).read_bool();
    ASSERT_TRUE(b) << v << ": " << b.error().display();
    EXPECT_TRUE(*b) << v;
  }
  for (std::string_view v : {"false", "False", "no", "NO", "n", "N", "off", "Off"}) {
    auto b = at_value(v).read_bool();
    ASSERT_TRUE(b) << v;
    EXPECT_FALSE(*b) << v;
  }
  // The message depends on what was found: the text itself, null, a foreign tag, or the kind of
  // node.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"1", "boolean expected, found `1`"},
      {"0", "boolean expected, found `0`"},
      {"yess", "boolean expected, found `yess`"},
      {"~", "boolean expected, found null"},
      {"", "boolean expected, found null"},
      {"!!str true", "boolean expected, found `true`"},
      {"!!int 1", "boolean expected, found scalar tagged `!!int`"},
      {"[true]", "boolean expected, found a sequence"},
  };
  for (const auto& [v, message] : refused) {
    auto b = at_value(v).read_bool();
    ASSERT_FALSE(b) << v;
    EXPECT_EQ(b.error().message(), message);
  }
}

TEST(YamlReader, Integers) {
  struct Case {
    std::string_view written;
    // An empty optional means that the read must be refused. The two types are listed apart
    // because their ranges differ.
    std::optional<int64_t> i64;
    std::optional<uint64_t> u64;
  };
  // Prefixes select the base: `0o17` is 1*8+7 = 15 and `-0b101` is -5. An underscore must stand
  // singly between digits, and a leading zero as in `012` is refused, not read as octal. At the
  // edges, 9223372036854775808 is one too many for the signed read but fits the unsigned one, and
  // 18446744073709551616 fits neither. `0xFFFFFFFFFFFFFFFF` must not wrap to -1.
  const Case cases[] = {
      {"0", 0, 0},
      {"-0", 0, 0},
      {"+12", 12, 12},
      {"1_000", 1000, 1000},
      {"0x1F", 31, 31},
      {"0XfF", 255, 255},
      {"0o17", 15, 15},
      {"-0b101", -5, std::nullopt},
      {"-4", -4, std::nullopt},
      {"9223372036854775807", INT64_MAX, 9223372036854775807ull},
      {"-9223372036854775808", INT64_MIN, std::nullopt},
      {"9223372036854775808", std::nullopt, 9223372036854775808ull},
      {"18446744073709551615", std::nullopt, UINT64_MAX},
      {"0xFFFFFFFFFFFFFFFF", std::nullopt, UINT64_MAX},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"'43'", 43, 43},
      {"!!int 7", 7, 7},
      {"012", std::nullopt, std::nullopt},
      {"1.5", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"_1", std::nullopt, std::nullopt},
      {"1_", std::nullopt, std::nullopt},
      {"1__0", std::nullopt, std::nullopt},
      {"0x", std::nullopt, std::nullopt},
      {"0b12", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"~", std::nullopt, std::nullopt},
      {"!!str 5", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto i = at_value(c.written).read_i64();
    // Success is compared before the values, so a refused read is reported here and never
    // dereferenced below.
    EXPECT_EQ(i.has_value(), c.i64.has_value()) << c.written;
    if (i && c.i64) {
      EXPECT_EQ(*i, *c.i64) << c.written;
    }
    auto u = at_value(c.written).read_u64();
    EXPECT_EQ(u.has_value(), c.u64.has_value()) << c.written;
    if (u && c.u64) {
      EXPECT_EQ(*u, *c.u64) << c.written;
    }
  }
  // The message names the type that was asked for, so the same text is reported differently by the
  // two functions.
  EXPECT_EQ(at_value("-1").read_u64().error().message(), "unsigned 64-bit integer expected, found `-1`");
  EXPECT_EQ(at_value("x").read_i64().error().message(), "signed 64-bit integer expected, found `x`");
  EXPECT_EQ(at_value("{}").read_i64().error().message(), "signed 64-bit integer expected, found a mapping");
}

TEST(YamlReader, RepeatedKeysAreRefusedInLargeMappingsToo) {
  // Past sixteen keys the key set changes representation; both must catch a repeat.
  for (int keys : {3, 40}) {
    std::string text;
    for (int i = 0; i < keys; ++i) text += "k" + std::to_string(i) + ": v\n";
    // The repeat is quoted while the first `k2` is plain, so keys must be compared by their text
    // and not by how they are written. `k2` exists in both rounds, since the smaller one writes k0
    // to k2.
    text += "'k2': again\n";
    YamlReader r = open_ok(text);
    ASSERT_TRUE(r.take_mapping_start());
    for (int i = 0; i < keys; ++i) {
      auto key = r.next_key();
      ASSERT_TRUE(key && *key);
      ASSERT_TRUE(r.read_text());
    }
    auto repeated = r.next_key();
    ASSERT_FALSE(repeated);
    EXPECT_EQ(repeated.error().message(), "duplicate key `k2`");
    EXPECT_EQ(repeated.error().mark(), (YamlMark{static_cast<uint32_t>(keys + 1), 1}));
  }
  // Keys of nested mappings are separate sets.
  YamlReader r = open_ok("a: {a: 1}\nb: {a: 2}\n");
  ASSERT_TRUE(r.take_mapping_start());
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(r.next_key().value());
    ASSERT_TRUE(r.take_mapping_start());
    ASSERT_EQ(r.next_key().value()->text, "a");
    ASSERT_TRUE(r.read_text());
    // The empty key marks the end of the inner mapping and also steps past it, so the next call
    // continues with the outer mapping.
    ASSERT_FALSE(r.next_key().value());
  }
  EXPECT_FALSE(r.next_key().value());
  EXPECT_TRUE(r.at_end());
}

// The keys of the top mapping with their merged flags, and the text of
// each value.
std::vector<std::string> entries_of(std::string_view text) {
  YamlReader r = open_ok(text);
  std::vector<std::string> out;
  EXPECT_TRUE(r.take_mapping_start());
  for (;;) {
    auto key = r.next_key();
    // An error ends the loop with a recorded failure and a partial list. An empty key, tested
    // next, is the regular end of the mapping.
    if (!key) {
      ADD_FAILURE() << key.error().display();
      break;
    }
    if (!*key) break;
    auto value = r.read_text();
    if (!value) {
      ADD_FAILURE() << value.error().display();
      break;
    }
    // A plus sign marks a merged key, so `{m: 1}` merged in gives `+m=1`.
    out.push_back(std::string((*key)->merged ? "+" : "") + std::string((*key)->text) + "=" + *value);
  }
  return out;
}

TEST(YamlReader, AliasesAndMergeKeys) {
  using V = std::vector<std::string>;
  // The mapping's own keys come first even though `<<` is written before them.
  EXPECT_EQ(entries_of("<<: {m: 1}\na: 2\n"), (V{"a=2", "+m=1"}));
  // A sequence of mappings is merged in the order in which it is written.
  EXPECT_EQ(entries_of("a: 1\n<<: [{m: 2}, {n: 3}]\n"), (V{"a=1", "+m=2", "+n=3"}));
  // A merged key that repeats a written one reaches the reader of the mapping.
  EXPECT_EQ(entries_of("a: 1\n<<: {a: 2}\n"), (V{"a=1", "+a=2"}));
  // A quoted << is an ordinary key.
  EXPECT_EQ(entries_of("'<<': x\n"), (V{"<<=x"}));

  YamlReader r = open_ok(
      "base: &b {k: v}\n"
      "list: &l [x, *b]\n"
      "copy: *l\n"
      "merged: {<<: [*b, {j: w}], own: o}\n"
      "again: &b [redefined]\n"
      "last: *b\n");
  // A failed ASSERT in here leaves only the lambda, and the test goes on with its next line.
  auto take_key = [&](std::string_view expected) {
    auto key = r.next_key();
    ASSERT_TRUE(key && *key);
    EXPECT_EQ((*key)->text, expected);
  };
  ASSERT_TRUE(r.take_mapping_start());
  take_key("base");
  ASSERT_TRUE(r.take_mapping_start());
  take_key("k");
  EXPECT_EQ(r.read_text().value(), "v");
  EXPECT_FALSE(r.next_key().value());
  // The alias must replay exactly what the anchored sequence gave, including the mapping that `*b`
  // put inside it, so one body reads both.
  for (std::string_view name : {"list", "copy"}) {
    take_key(name);
    ASSERT_EQ(r.begin_sequence("a text").value(), true);
    EXPECT_EQ(r.read_text().value(), "x");
    ASSERT_TRUE(r.take_mapping_start());
    take_key("k");
    EXPECT_EQ(r.read_text().value(), "v");
    EXPECT_FALSE(r.next_key().value());
    EXPECT_TRUE(r.take_sequence_end());
  }
  take_key("merged");
  ASSERT_TRUE(r.take_mapping_start());
  // `own` is read before the merged keys although it is written after `<<`. Then `k` follows from
  // `*b` and `j` from the inline mapping.
  take_key("own");
  EXPECT_EQ(r.read_text().value(), "o");
  take_key("k");
  EXPECT_EQ(r.read_text().value(), "v");
  take_key("j");
  EXPECT_EQ(r.read_text().value(), "w");
  EXPECT_FALSE(r.next_key().value());
  // This value defines the anchor `b` a second time, now as a sequence.
  take_key("again");
  ASSERT_TRUE(r.begin_sequence("a text").value());
  EXPECT_EQ(r.read_text().value(), "redefined");
  EXPECT_TRUE(r.take_sequence_end());
  // An alias takes the latest definition before it: `*b` now gives the sequence, no longer the
  // mapping `{k: v}` used above.
  take_key("last");
  ASSERT_TRUE(r.begin_sequence("a text").value());
  EXPECT_EQ(r.read_text().value(), "redefined");
  EXPECT_TRUE(r.take_sequence_end());
  EXPECT_FALSE(r.next_key().value());
  EXPECT_TRUE(r.at_end());
}

TEST(YamlReader, OpeningRefusals) {
  // All of these are refused by `open()` itself, before anything is read. The first shows that an
  // anchor is not yet known inside its own node, so a value cannot contain itself.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a: &x [*x]\n", "unknown anchor `x`"},
      {"a: *x\n", "unknown anchor `x`"},
      {"--- a\n--- b\n", "more than one YAML document"},
      {"a: [b\n", "did not find expected ',' or ']' while parsing a flow sequence"},
      {"a: \xFF\n", "invalid leading UTF-8 octet (byte 0xFF)"},
  };
  for (const auto& [text, message] : cases) {
    auto r = YamlReader::open(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message(), message) << text;
  }
  // A leading byte-order mark is no content.
  YamlReader r = open_ok("\xEF\xBB\xBF" "a: b\n");
  ASSERT_TRUE(r.take_mapping_start());
  // The three bytes of the mark do not count as columns, so the first key still stands at 1:1.
  EXPECT_EQ(r.next_key().value()->mark, (YamlMark{1, 1}));
}

TEST(YamlReader, BinaryScalarsStandForListsOfBytes) {
  // An empty binary, like null in the next line, is an empty list: the call succeeds but returns
  // false, as there are no items to read.
  EXPECT_EQ(at_value("!!binary ''").begin_sequence("struct Rule").value(), false);
  EXPECT_EQ(at_value("~").begin_sequence("struct Rule").value(), false);
  // In base64 `/` is 63 and `w` is 48, so the first byte is 63*4 + 48/16 = 255. A byte is no rule,
  // and the error names that number together with the expected type passed in.
  auto bytes = at_value("!!binary |\n  /w==\n").begin_sequence("struct Rule");
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().message(), "invalid type: integer `255`, expected struct Rule");
  for (std::string_view bad : {"!!binary 'a'", "!!binary 'aGk=x'", "!!binary '!!!!'"})
    EXPECT_EQ(at_value(bad).begin_sequence("a text").error().message(), "invalid base64 text in a binary scalar")
        << bad;
  // Only binary scalars and null may stand in for a sequence. Any other scalar is refused.
  EXPECT_EQ(at_value("x").begin_sequence("a text").error().message(), "sequence start expected");
}

TEST(YamlReader, VariantForms) {
  // These names decide which tags and mapping values are valid, but a plain text is not checked
  // against them: `Node` and `~` below come back as written, so the caller has to reject an
  // unknown name.
  constexpr std::array<std::string_view, 2> names = {"node", "subtree"};
  const std::pair<std::string_view, std::string_view> read[] = {
      {"node", "node"}, {"Node", "Node"}, {"~", "~"}, {"''", ""}, {"!Scope subtree", "subtree"},
      {"!subtree ", "subtree"}, {"{node: }", "node"}, {"{subtree: null}", "subtree"},
  };
  for (const auto& [written, name] : read) {
    // The reader is kept in a variable because its position is checked after the variant was read.
    YamlReader r = at_value(written);
    auto v = r.read_variant("Scope", names);
    ASSERT_TRUE(v) << written << ": " << v.error().display();
    EXPECT_EQ(v->name, name);
    EXPECT_FALSE(r.next_key().value());  // the whole value was taken
  }
  // A variant may come with null but with no other value, and a mapping must have exactly one
  // entry with a text as its key. A tag has to be the enum's name or one of the variants.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"[node]", "enum Scope expected, found a sequence"},
      {"{}", "enum Scope expected, found an empty mapping"},
      {"{[a]: ~}", "enum Scope expected, found a mapping whose key is not a text"},
      {"{~: ~}", "enum Scope expected, found a mapping whose key is not a text"},
      {"{node: x}", "variant `node` of enum Scope takes no value"},
      {"!node x", "variant `node` of enum Scope takes no value"},
      {"{node: ~, subtree: ~}", "enum Scope expected, found a mapping of more than one entry"},
      {"!Kind node", "tag `!Kind` names neither enum Scope nor one of its variants"},
      {"!!str node", "tag `!!str` names neither enum Scope nor one of its variants"},
  };
  for (const auto& [written, message] : refused) {
    auto v = at_value(written).read_variant("Scope", names);
    ASSERT_FALSE(v) << written;
    EXPECT_EQ(v.error().message(), message);
  }
}

TEST(YamlReader, NestingLimit) {
  // Gives as many opening as closing brackets, so `nested(2)` is `[[]]`.
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(YamlReader::open(nested(64)));
  auto refused = YamlReader::open(nested(65));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "nesting limit of 64 levels exceeded at level 65");
  // The mark is the first bracket too many, the 65th character of the line.
  EXPECT_EQ(refused.error().mark(), (YamlMark{1, 65}));
  // An alias copies its anchor's depth to where it stands; too deep there,
  // the alias is what is reported.
  auto copied = YamlReader::open("- &a " + nested(60) + "\n- [[[[[*a]]]]]\n");
  // The anchored value itself is fine: the outer sequence plus 60 levels make 61. At the alias
  // there are already 1 + 5 = 6 levels, and 60 more would make 66. The alias stands in column 8,
  // after `- ` and five brackets.
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().message(), "nesting limit of 64 levels exceeded at level 65");
  EXPECT_EQ(copied.error().mark(), (YamlMark{2, 8}));
}

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// `levels` anchored sequences nested around `inner`: each level records
// everything inside it again.
std::string nested_anchors(int levels, std::string_view inner) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "- &a" + std::to_string(i) + "\n" + std::string(2 * (i + 1), ' ');
  return text + std::string(inner) + "\n";
}

struct LimitCase {
  // This becomes the last part of the test's name, so it must be unique in the table and consist
  // of letters and digits.
  const char* name;
  // A function instead of a string, so that a text of many megabytes is built only when its own
  // case runs.
  std::string (*text)();
  std::string_view message;
  YamlMark mark;  // where a limit is crossed by an alias's copy: the alias
};

const LimitCase kLimits[] = {
    {"TextSize", [] { return std::string(67108864, '#') + "\n"; }, "YAML text size (bytes) limit of 67108864 exceeded", {1, 1}},
    {"Events",
     [] { return "- &a [" + repeat("0,", 20000) + "]\n" + repeat("- *a\n", 50); },
     "event limit of 1000000 exceeded", {50, 3}},
    {"AliasUses",
     [] {
       std::string text;
       for (int i = 0; i < 5001; ++i) text += "- &a" + std::to_string(i) + " 0\n";
       for (int i = 0; i < 50001; ++i) text += "- *a" + std::to_string(i % 5001) + "\n";
       return text;
     },
     "alias limit of 50000 exceeded", {55002, 3}},
    {"Anchors",
     [] {
       std::string text;
       for (int i = 0; i < 50001; ++i) text += "- &a" + std::to_string(i) + " 0\n";
       return text;
     },
     "anchor limit of 50000 exceeded", {50001, 3}},
    {"Documents", [] { return repeat("--- 0\n", 1025); }, "document limit of 1024 exceeded", {1025, 1}},
    {"Nodes", [] { return "[" + repeat("0,", 250000) + "]\n"; }, "node limit of 250000 exceeded", {1, 500000}},
    {"ScalarText",
     [] { return "- &a '" + std::string(1 << 20, 'x') + "'\n" + repeat("- *a\n", 64); },
     "scalar text (bytes) limit of 67108864 exceeded", {65, 3}},
    {"MergeKeys", [] { return repeat("- {<<: {}}\n", 10001); }, "merge key limit of 10000 exceeded", {10001, 4}},
    {"RecordedEvents",
     [] { return nested_anchors(6, "[" + repeat("0,", 170000) + "]"); },
     "anchor replay (events) limit of 1000000 exceeded", {1, 3}},
    {"RecordedBytes",
     [] { return nested_anchors(6, std::string(11 << 20, 'x')); },
     "anchor replay (bytes) limit of 67108864 exceeded", {1, 3}},
    {"AliasesPerAnchor", [] { return "- &a 0\n" + repeat("- *a\n", 100); }, "more than 10 aliases per anchor", {101, 3}},
};

// GoogleTest finds this overload through the namespace of `LimitCase`, so it has to stay in the
// same one. Failures then show the case name instead of the raw bytes of the struct.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class ReaderLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(ReaderLimit, IsRefused) {
  // The whole check happens while opening, so no key or value has to be read for a limit to take
  // effect.
  auto r = YamlReader::open(GetParam().text());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), GetParam().message);
  EXPECT_EQ(r.error().mark(), GetParam().mark);
}

// The generator puts the case name in place of an index, as in
// `YamlReader/ReaderLimit.IsRefused/Anchors`, so a single limit can be run by name.
INSTANTIATE_TEST_SUITE_P(YamlReader, ReaderLimit, testing::ValuesIn(kLimits),
                         [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// Guards against limits that refuse one step too early: 249,999 items and their sequence make
// exactly 250,000 nodes, which must still open.
TEST(YamlReader, TextsAtTheLimitsStillRead) {
  // One below each count that a rule document could plausibly approach.
  EXPECT_TRUE(YamlReader::open("[" + repeat("0,", 249999) + "]\n"));
  // Ten aliases of one anchor are still allowed, while the hundred in AliasesPerAnchor are
  // refused.
  EXPECT_TRUE(YamlReader::open("- &a 0\n" + repeat("- *a\n", 10)));
  // One merge key fewer than in the MergeKeys case, so the limit itself is still accepted.
  EXPECT_TRUE(YamlReader::open(repeat("- {<<: {}}\n", 10000)));
}

}  // namespace
}  // namespace qv
