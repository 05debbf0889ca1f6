// The form a fact value takes from how it is written.
#include "fsclassify/fact_value.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "yaml_mark_printer.hpp"

namespace qv {
namespace {

// Reads one written scalar as the value of an `equals` key and checks which form it takes: bool,
// int64_t or string, or a refusal. read_value steps the reader past the mapping start and the key,
// so FactValue::deserialize begins right at the value; errors from opening and from deserializing
// come back in the same result. A value that was read must also leave the mapping at its end.
YamlResult<FactValue> read_value(std::string_view written) {
  auto reader = YamlReader::open("equals: " + std::string(written) + "\n");
  if (!reader) return std::unexpected(std::move(reader.error()));
  EXPECT_TRUE(reader->take_mapping_start());
  EXPECT_TRUE(reader->next_key());
  auto value = FactValue::deserialize(*reader);
  if (value) {
    EXPECT_FALSE(reader->next_key().value()) << written << ": the whole value must be taken";
  }
  return value;
}

TEST(FactValue, FormFollowsTheWrittenScalar) {
  using S = std::string;
  // Only plain scalars are resolved: quotes, `!!str` and `!` keep text a string. Prefix and sign
  // combine, so -0b101 is -(4 + 1) = -5, while `1_` and `0x` are no complete integers and stay
  // strings.
  const std::pair<std::string_view, FactValue> cases[] = {
      {"true", {true}},
      {"Yes", {true}},
      {"ON", {true}},
      {"y", {true}},
      {"off", {false}},
      {"N", {false}},
      {"12", {int64_t{12}}},
      {"+12", {int64_t{12}}},
      {"-7", {int64_t{-7}}},
      {"0", {int64_t{0}}},
      {"1_000", {int64_t{1000}}},
      {"0x1F", {int64_t{31}}},
      {"-0b101", {int64_t{-5}}},
      {"0O17", {int64_t{15}}},
      {"9223372036854775807", {int64_t{INT64_MAX}}},
      {"-9223372036854775808", {int64_t{INT64_MIN}}},
      {"'yes'", {S("yes")}},
      {"'12'", {S("12")}},
      {"\"true\"", {S("true")}},
      {"|\n  12\n", {S("12\n")}},
      {"abc", {S("abc")}},
      {"workspace", {S("workspace")}},
      {"1_", {S("1_")}},
      {"0x", {S("0x")}},
      {"inf", {S("inf")}},
      {"!!str 12", {S("12")}},
      {"! true", {S("true")}},
      {"!!int 0x10", {int64_t{16}}},
      {"!!bool off", {false}},
  };
  for (const auto& [written, expected] : cases) {
    auto value = read_value(written);
    ASSERT_TRUE(value) << written << ": " << value.error().display();
    EXPECT_EQ(*value, expected) << written;
  }
  // Equal only in the same form.
  EXPECT_NE(FactValue{true}, FactValue{int64_t{1}});
  EXPECT_NE(FactValue{S("1")}, FactValue{int64_t{1}});
}

TEST(FactValue, RefusedForms) {
  const std::string_view no_variant = "data did not match any variant of untagged enum FactValue";
  // Integers one past either end of int64_t are refused, neither wrapped nor kept as strings, and
  // so is `012` with its leading zero.
  for (std::string_view written : {"", "~", "null", "NULL", "!!null x", "1.5", "2e3", "012", "-.5", "1.",
                                   "9223372036854775808", "-9223372036854775809", "0x8000000000000000", "[1]",
                                   "{a: 1}", "!!int x", "!!bool 1", "!!float 1.5", "!custom x"}) {
    auto value = read_value(written);
    ASSERT_FALSE(value) << written;
    EXPECT_EQ(value.error().message(), no_variant) << written;
  }
  for (std::string_view written : {".inf", "-.inf", "+.INF", ".NaN", "-.nan"}) {
    auto value = read_value(written);
    ASSERT_FALSE(value) << written;
    EXPECT_EQ(value.error().message(), "non-finite number `" + std::string(written) + "` is not allowed");
    EXPECT_EQ(value.error().mark(), (YamlMark{1, 9}));
  }
}

}  // namespace
}  // namespace qv
