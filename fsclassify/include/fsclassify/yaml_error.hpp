#pragma once
// The error of reading a YAML text: a message and the place in the text it
// refers to. Reading stops at the first error, so one value says everything;
// to_error() turns it into the project's qv::Error for callers that add
// their own context ("invalid classification YAML: ...").

#include <cstdint>
#include <expected>
#include <string>

#include "fsutils/error.hpp"

namespace qv {

// A place in the text, both numbers counted from 1; the column counts
// characters, not bytes.
struct YamlMark {
  uint32_t line = 1;
  uint32_t column = 1;

  bool operator==(const YamlMark&) const = default;
};

class YamlError {
 public:
  YamlError(std::string message, YamlMark mark) : message_(std::move(message)), mark_(mark) {}

  const std::string& message() const { return message_; }
  YamlMark mark() const { return mark_; }
  // "<message> at line <L> column <C>", the form every user of the reader shows.
  std::string display() const;
  qv::Error to_error() const { return qv::Error(display()); }

 private:
  std::string message_;
  YamlMark mark_;
};

template <class T>
using YamlResult = std::expected<T, YamlError>;
using YamlStatus = std::expected<void, YamlError>;

inline std::unexpected<YamlError> yaml_fail(std::string message, YamlMark mark) {
  return std::unexpected<YamlError>(YamlError(std::move(message), mark));
}

}  // namespace qv
