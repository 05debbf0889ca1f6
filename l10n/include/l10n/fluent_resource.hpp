#pragma once
// One message resource in the subset of the Fluent syntax that the
// catalogue uses: "#", "##" and "###" comment lines, blank lines, and
// one-line messages "id = text" whose text may hold the placeables
// { $name } (an argument) and { other-id } (another message of the same
// resource). Everything else Fluent knows (selectors, terms, attributes,
// string and number literals, messages spanning lines) is reported as a
// parse error for its line; the lines that did parse are kept.
//
// Immutable after parse; safe to share between threads.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv::l10n {

struct PatternElement {
  enum class Kind : unsigned char { text, variable, message_ref };
  Kind kind = Kind::text;
  std::string value;  // the text, the argument name (without '$') or the message id
};

struct FluentMessage {
  std::string id;
  std::vector<PatternElement> pattern;  // never empty
};

struct FluentParseError {
  size_t line = 0;  // 1-based
  std::string text;
};

class FluentResource {
 public:
  static FluentResource parse(std::string_view source);

  // The message with this id, or nullptr.
  const FluentMessage* find(std::string_view id) const;
  // Messages in the order of the resource.
  const std::vector<FluentMessage>& messages() const { return messages_; }
  const std::vector<FluentParseError>& errors() const { return errors_; }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<FluentMessage> messages_;
  std::unordered_map<std::string, size_t, Hash, std::equal_to<>> index_;
  std::vector<FluentParseError> errors_;
};

}  // namespace qv::l10n
