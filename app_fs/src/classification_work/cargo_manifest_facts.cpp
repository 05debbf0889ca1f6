// The one place that parses Cargo manifests: toml++ compiled here on its
// own, without exceptions (its results then live in an ABI namespace apart
// from the shared library's) and with the TOML 1.1 features it has.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_UNRELEASED_FEATURES 1
#include <toml++/toml.h>

#include "app_fs/classification_work/cargo_manifest_facts.hpp"

#include <fmt/format.h>

#include "fsutils/unicode.hpp"

namespace qv {
namespace {

// The byte offset of the first ill-formed UTF-8 sequence, if any.
std::optional<size_t> first_invalid_utf8(std::string_view text) {
  if (unicode::is_valid_utf8(text)) return std::nullopt;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t at = pos;
    char32_t c = unicode::decode_one(text, pos);
    if (c == 0xFFFD && text.substr(at, 3) != "\xEF\xBF\xBD") return at;
  }
  return text.size();
}

std::string invalid_utf8_message(std::string_view text, size_t offset) {
  uint64_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format("invalid UTF-8 at line {} column {}", line, offset - line_start + 1);
}

}  // namespace

bool is_cargo_manifest(std::string_view name, uint64_t size) {
  return name == "Cargo.toml" && size <= kCargoManifestLimit;
}

CargoManifestReading read_cargo_manifest(std::span<const uint8_t> bytes) {
  CargoManifestReading reading;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (std::optional<size_t> bad = first_invalid_utf8(text)) {
    reading.error = invalid_utf8_message(text, *bad);
    return reading;
  }
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    const toml::parse_error& e = parsed.error();
    reading.error = fmt::format("{} at line {} column {}", e.description(), e.source().begin.line,
                                e.source().begin.column);
    return reading;
  }
  const toml::table& top = parsed.table();
  for (std::string_view word : {"package", "workspace"}) {
    const toml::node* value = top.get(word);
    reading.facts.emplace(fmt::format("cargo.has-{}", word), FactValue{value != nullptr && value->is_table()});
  }
  return reading;
}

std::map<std::string, FactValue> read_cargo_manifest_facts(std::span<const uint8_t> bytes) {
  return read_cargo_manifest(bytes).facts;
}

}  // namespace qv
