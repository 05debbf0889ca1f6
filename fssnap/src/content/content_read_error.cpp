/*
 * Builds errors for content reads and turns them into words, in one form as a sentence and in
 * another led by the kind's name. The factories here store either an errno or a text beside the
 * kind, and both renderings work from those fields alone.
 */
#include "fssnap/content/content_read_error.hpp"

#include <cstring>

#include <fmt/format.h>

namespace qv {

ContentReadError ContentReadError::io(int errnum) {
  ContentReadError e(Kind::Io);
  e.os_error_ = errnum;
  return e;
}

ContentReadError ContentReadError::io_text(std::string text) {
  ContentReadError e(Kind::Io);
  e.detail_ = std::move(text);
  return e;
}

ContentReadError ContentReadError::unsupported_archive(std::string detail) {
  ContentReadError e(Kind::UnsupportedArchive);
  e.detail_ = std::move(detail);
  return e;
}

std::string ContentReadError::text() const {
  switch (kind_) {
    case Kind::Io:
      // Zero means no errno was recorded, so the words stored by io_text are the whole message.
      if (os_error_ == 0) return detail_;
      return fmt::format("{} (os error {})", std::strerror(os_error_), os_error_);
    case Kind::Unsupported:
      return "unsupported file type or nonresident content";
    case Kind::UnsupportedArchive:
      return fmt::format("archive member hashing unsupported: {}", detail_);
    case Kind::Unstable:
      return "file changed during the read";
    case Kind::Interrupted:
      return "content read interrupted";
  }
  return {};
}

std::string ContentReadError::debug_text() const {
  switch (kind_) {
    case Kind::Io:
      // Errno 2 on Linux gives "Io(No such file or directory (os error 2))".
      return fmt::format("Io({})", text());
    case Kind::Unsupported:
      return "Unsupported";
    case Kind::UnsupportedArchive:
      // Takes the bare detail, since text() would add its own prefix inside the parentheses.
      return fmt::format("UnsupportedArchive({})", detail_);
    case Kind::Unstable:
      return "Unstable";
    case Kind::Interrupted:
      return "Interrupted";
  }
  return {};
}

}  // namespace qv
