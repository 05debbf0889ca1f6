#pragma once
// Expected failures are values: an Error holds a fixed English text and the
// chain of errors that caused it. Its display form is the text followed by
// ": " and each cause in turn ("Failed to save snapshot: No space left on
// device"). Programming errors do not use this type: they call fatal().

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// What kind of failure an error is, for the few callers that must tell
// failures apart without looking at texts. Stored nowhere; free to extend.
enum class ErrorKind : unsigned char {
  generic,
  io,                 // an operating-system call failed; os_error() holds errno
  cancelled,          // the work was cancelled by its caller
  archive_password,   // an archive entry needs a password, or the one given is wrong
  archive_unsupported,  // an archive format or member compression no reader here decodes
  not_found,          // what was asked for does not exist; Error::os gives it for ENOENT
};

class Error {
 public:
  explicit Error(std::string text, ErrorKind kind = ErrorKind::generic);

  // An input/output failure: the text followed by the system's description of errno.
  static Error from_errno(std::string text, int errnum);
  // The system's description of errno as an error of its own: kind io, or
  // not_found for ENOENT (os_error() holds errno either way), so that
  // callers can tell a missing file from other failures by kind.
  static Error os(int errnum);
  // As os(), with `suffix` appended to the description ("... at path \"/x\"").
  static Error os(int errnum, std::string_view suffix);

  // Returns this error with `cause` appended as the innermost cause.
  Error with_cause(Error cause) &&;
  Error with_cause(std::string cause_text) &&;
  // Wraps this error as the cause of a new error with `text`.
  Error context(std::string text) &&;

  const std::string& text() const { return text_; }
  ErrorKind kind() const { return kind_; }
  int os_error() const { return os_error_; }
  // The direct cause, or nullptr.
  const Error* cause() const { return cause_.get(); }
  // True when this error or any of its causes has the kind.
  bool has_kind(ErrorKind kind) const;
  // "text: cause: cause of cause"
  std::string display() const;

  Error(const Error& other);
  Error& operator=(const Error& other);
  Error(Error&&) noexcept = default;
  Error& operator=(Error&&) noexcept = default;
  ~Error() = default;

 private:
  std::string text_;
  ErrorKind kind_ = ErrorKind::generic;
  int os_error_ = 0;
  std::unique_ptr<Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string text, ErrorKind kind = ErrorKind::generic) {
  return std::unexpected<Error>(Error(std::move(text), kind));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// Stops the program after writing `message` to standard error. For broken
// invariants only; never for failures the input can cause.
[[noreturn]] void fatal(std::string_view message);

}  // namespace qv
