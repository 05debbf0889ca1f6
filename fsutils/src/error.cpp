/*
 * Builds errors as a linked chain in which each error owns its cause. Causes join at the inner
 * end, context wraps a new outer layer, and display and has_kind walk from the outside in. Copying
 * duplicates the whole chain.
 */
#include "fsutils/error.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qv {

Error::Error(std::string text, ErrorKind kind) : text_(std::move(text)), kind_(kind) {}

Error Error::os(int errnum) { return os(errnum, {}); }

Error Error::os(int errnum, std::string_view suffix) {
  std::string text = std::strerror(errnum);
  text += suffix;
  Error e(std::move(text), errnum == ENOENT ? ErrorKind::not_found : ErrorKind::io);
  e.os_error_ = errnum;
  return e;
}

Error Error::from_errno(std::string text, int errnum) {
  // The outer kind is io even for ENOENT; not_found then sits on the cause, where has_kind finds
  // it.
  Error e(std::move(text), ErrorKind::io);
  e.os_error_ = errnum;
  return std::move(e).with_cause(os(errnum));
}

Error::Error(const Error& other)
    : text_(other.text_),
      kind_(other.kind_),
      os_error_(other.os_error_),
      cause_(other.cause_ ? std::make_unique<Error>(*other.cause_) : nullptr) {}

Error& Error::operator=(const Error& other) {
  if (this != &other) {
    // The full copy comes first, so `other` may be a cause inside this error's own chain, which
    // the move then frees.
    Error copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Error Error::with_cause(Error cause) && {
  // Goes to the innermost error so existing causes are kept: "a: b" given c displays as "a: b: c".
  Error* last = this;
  while (last->cause_) last = last->cause_.get();
  last->cause_ = std::make_unique<Error>(std::move(cause));
  return std::move(*this);
}

Error Error::with_cause(std::string cause_text) && {
  return std::move(*this).with_cause(Error(std::move(cause_text)));
}

Error Error::context(std::string text) && {
  Error outer(std::move(text), kind_);
  // Copied outward before the move below, so the top layer still answers for the errno.
  outer.os_error_ = os_error_;
  outer.cause_ = std::make_unique<Error>(std::move(*this));
  return outer;
}

bool Error::has_kind(ErrorKind kind) const {
  for (const Error* e = this; e; e = e->cause_.get())
    if (e->kind_ == kind) return true;
  return false;
}

std::string Error::display() const {
  std::string out = text_;
  for (const Error* e = cause_.get(); e; e = e->cause_.get()) {
    out += ": ";
    out += e->text_;
  }
  return out;
}

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace qv
