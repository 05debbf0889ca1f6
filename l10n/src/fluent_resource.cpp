/*
 * Parses a resource in one pass, line by line, into messages plus an index from id to position.
 * Each line stands alone: a failure records an error with its line number and parsing goes on with
 * the next line. A message is stored only after its whole pattern has parsed, so lookups never
 * meet a half-built one.
 */
#include "l10n/fluent_resource.hpp"

#include <optional>

namespace qv::l10n {
namespace {

bool is_id_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_id_char(char c) { return is_id_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '_'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Reads an identifier at `pos`; empty when none starts there.
std::string_view read_identifier(std::string_view line, size_t& pos) {
  size_t start = pos;
  if (pos < line.size() && is_id_start(line[pos])) {
    while (pos < line.size() && is_id_char(line[pos])) ++pos;
  }
  return line.substr(start, pos - start);
}

void skip_blanks(std::string_view line, size_t& pos) {
  while (pos < line.size() && is_blank(line[pos])) ++pos;
}

// Parses the text after "id =" into pattern elements; returns the error text
// on failure.
std::optional<std::string> parse_pattern(std::string_view text, std::vector<PatternElement>& out) {
  size_t pos = 0;
  std::string literal;
  auto flush = [&] {
    if (!literal.empty()) out.push_back({PatternElement::Kind::text, std::move(literal)});
    // A moved-from string has unspecified contents; clearing it lets the next literal start empty.
    literal.clear();
  };
  while (pos < text.size()) {
    char c = text[pos];
    if (c == '}') return "Unbalanced closing brace";
    if (c != '{') {
      literal.push_back(c);
      ++pos;
      continue;
    }
    ++pos;
    skip_blanks(text, pos);
    if (pos >= text.size()) return "Unclosed placeable";
    PatternElement element;
    if (text[pos] == '$') {
      ++pos;
      element.kind = PatternElement::Kind::variable;
      element.value = read_identifier(text, pos);
      if (element.value.empty()) return "Expected an argument name after '$'";
    } else if (is_id_start(text[pos])) {
      element.kind = PatternElement::Kind::message_ref;
      element.value = read_identifier(text, pos);
      if (pos < text.size() && text[pos] == '.') return "Attributes are not supported";
      if (pos < text.size() && text[pos] == '(') return "Functions are not supported";
    } else if (text[pos] == '-') {
      return "Terms are not supported";
    } else if (text[pos] == '"') {
      return "String literals are not supported";
    } else if (text[pos] == '{') {
      return "Nested placeables are not supported";
    } else {
      return "Expected an argument or a message reference";
    }
    skip_blanks(text, pos);
    if (pos + 1 < text.size() && text[pos] == '-' && text[pos + 1] == '>') return "Selectors are not supported";
    if (pos >= text.size() || text[pos] != '}') return "Unclosed placeable";
    ++pos;
    // The text before the placeable must go out first to keep the elements in reading order.
    flush();
    out.push_back(std::move(element));
  }
  flush();
  return std::nullopt;
}

}  // namespace

FluentResource FluentResource::parse(std::string_view source) {
  FluentResource r;
  size_t line_no = 0;
  size_t start = 0;
  while (start < source.size()) {
    size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(start, end - start);
    // Steps over the newline. For a last line without one this lands past the end, which stops the
    // loop.
    start = end + 1;
    ++line_no;
    // Accepts CRLF line ends; otherwise the '\r' would end up in the message text.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto error = [&](std::string text) { r.errors_.push_back({line_no, std::move(text)}); };

    size_t pos = 0;
    skip_blanks(line, pos);
    if (pos == line.size()) continue;  // blank line
    // An indented line would continue the message above in Fluent. Only this line is reported; the
    // message above keeps its first line.
    if (pos > 0) {
      error("Messages spanning several lines and attributes are not supported");
      continue;
    }
    if (line[0] == '#') {
      size_t hashes = 0;
      while (hashes < line.size() && line[hashes] == '#') ++hashes;
      // One to three hashes, then a space or the end of the line: "##" passes, "#x" does not. The
      // line is skipped either way.
      if (hashes > 3 || (hashes < line.size() && line[hashes] != ' ')) error("Invalid comment");
      continue;
    }
    if (line[0] == '-') {
      error("Terms are not supported");
      continue;
    }
    std::string_view id = read_identifier(line, pos);
    if (id.empty()) {
      error("Expected a message id");
      continue;
    }
    skip_blanks(line, pos);
    if (pos >= line.size() || line[pos] != '=') {
      error("Expected '=' after the message id");
      continue;
    }
    ++pos;
    skip_blanks(line, pos);
    std::string_view text = line.substr(pos);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    if (text.empty()) {
      error("Message has no value");
      continue;
    }
    FluentMessage message{std::string(id), {}};
    if (auto failure = parse_pattern(text, message.pattern)) {
      error(*failure);
      continue;
    }
    // The first definition wins. Because this comes after the pattern check, a line that failed to
    // parse does not claim its id, and a later valid one is kept.
    if (r.index_.contains(id)) {
      error("Duplicate message id " + std::string(id));
      continue;
    }
    // Must precede the push_back, which moves the id away and raises the size used as the
    // position. Positions, unlike pointers, survive the vector's growth.
    r.index_.emplace(message.id, r.messages_.size());
    r.messages_.push_back(std::move(message));
  }
  return r;
}

const FluentMessage* FluentResource::find(std::string_view id) const {
  // The transparent hash and equality let a string_view be looked up without building a
  // std::string.
  auto it = index_.find(id);
  return it == index_.end() ? nullptr : &messages_[it->second];
}

}  // namespace qv::l10n
