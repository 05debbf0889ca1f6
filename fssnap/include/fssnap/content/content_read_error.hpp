#pragma once
// ContentReadError: why a content read produced no evidence. Five kinds,
// each with the fixed text shown in task logs and reports:
//   Io                 the system's error: "{description} (os error {n})"
//   Unsupported        "unsupported file type or nonresident content"
//   UnsupportedArchive "archive member hashing unsupported: {detail}"
//   Unstable           "file changed during the read"
//   Interrupted        "content read interrupted" (pause or cancel; the
//                      pipeline hands the item out again)

#include <cstdint>
#include <expected>
#include <string>

namespace qv {

class ContentReadError {
 public:
  enum class Kind : uint8_t { Io, Unsupported, UnsupportedArchive, Unstable, Interrupted };

  static ContentReadError io(int errnum);
  // An input/output failure that has a text of its own rather than an errno.
  static ContentReadError io_text(std::string text);
  static ContentReadError unsupported() { return ContentReadError(Kind::Unsupported); }
  static ContentReadError unsupported_archive(std::string detail);
  static ContentReadError unstable() { return ContentReadError(Kind::Unstable); }
  static ContentReadError interrupted() { return ContentReadError(Kind::Interrupted); }

  Kind kind() const { return kind_; }
  int os_error() const { return os_error_; }
  // The text shown to the user.
  std::string text() const;
  std::string display() const { return text(); }
  // Diagnostic form naming the kind: "Io(...)", "Unsupported", ...
  std::string debug_text() const;

  bool operator==(const ContentReadError&) const = default;

 private:
  explicit ContentReadError(Kind kind) : kind_(kind) {}
  Kind kind_;
  int os_error_ = 0;
  std::string detail_;  // Io without errno, UnsupportedArchive
};

template <class T>
using ContentResult = std::expected<T, ContentReadError>;

}  // namespace qv
