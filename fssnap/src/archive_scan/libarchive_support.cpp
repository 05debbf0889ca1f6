/*
 * Lets libarchive read an archive that occupies a byte range of an open file, and adapts its
 * errors, locale needs and cleanup to this program. The window source registers itself as callback
 * data and serves reads, skips and seeks from one shared position. That position is an absolute
 * file offset, while libarchive sees offsets counted from the start of the window.
 */
#include "libarchive_support.hpp"

#include <archive.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qv::libarchive {
namespace {

constexpr size_t kReadBlock = 256 * 1024;

// Folds only ASCII letters of the text, so the word itself must already be lower case.
bool contains_ascii_nocase(std::string_view text, std::string_view lower_word) {
  if (lower_word.size() > text.size()) return false;
  for (size_t i = 0; i + lower_word.size() <= text.size(); ++i) {
    size_t k = 0;
    for (; k < lower_word.size(); ++k) {
      char c = text[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c != lower_word[k]) break;
    }
    if (k == lower_word.size()) return true;
  }
  return false;
}

}  // namespace

// Switches the calling thread only, so the object must be destroyed on the same thread. The locale
// is created once and kept; if that fails, nothing is switched and nothing restored.
Utf8Locale::Utf8Locale() {
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8) previous_ = ::uselocale(utf8);
}

Utf8Locale::~Utf8Locale() {
  if (previous_) ::uselocale(static_cast<locale_t>(previous_));
}

void ArchiveFree::operator()(struct archive* a) const { archive_read_free(a); }

std::string error_text_of(struct archive* a) {
  const char* text = archive_error_string(a);
  return text && *text ? std::string(text) : std::string("Unknown archive error");
}

// The kind is derived from the wording of the message, with the passphrase texts tested first.
Error reader_error(struct archive* a) {
  std::string text = error_text_of(a);
  ErrorKind kind = ErrorKind::generic;
  if (text.starts_with("Incorrect passphrase") || text.starts_with("Passphrase required"))
    kind = ErrorKind::archive_password;
  else if (contains_ascii_nocase(text, "unsupported") || contains_ascii_nocase(text, "not supported"))
    kind = ErrorKind::archive_unsupported;
  return Error(std::move(text), kind);
}

// An end before the start is raised to the start, giving an empty window and keeping the unsigned
// differences below from wrapping.
WindowSource::WindowSource(int fd, uint64_t start, uint64_t end)
    : fd_(fd), start_(start), end_(std::max(start, end)), pos_(start), buffer_(new char[kReadBlock]) {}

// Libarchive keeps this object's address, so it must neither move nor be destroyed while the
// archive is being read.
int WindowSource::open(struct archive* a) {
  archive_read_set_read_callback(a, &WindowSource::read_callback);
  archive_read_set_skip_callback(a, &WindowSource::skip_callback);
  archive_read_set_seek_callback(a, &WindowSource::seek_callback);
  archive_read_set_callback_data(a, this);
  return archive_read_open1(a);
}

long WindowSource::read_callback(struct archive* a, void* self, const void** out) {
  auto* s = static_cast<WindowSource*>(self);
  *out = s->buffer_.get();
  if (s->pos_ >= s->end_) return 0;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(kReadBlock, s->end_ - s->pos_));
  for (;;) {
    // Reads at an explicit offset, leaving the descriptor's own file position alone. A file
    // shorter than the window yields 0, which libarchive takes as the end.
    const ssize_t got = ::pread(s->fd_, s->buffer_.get(), want, static_cast<off_t>(s->pos_));
    if (got >= 0) {
      s->pos_ += static_cast<uint64_t>(got);
      return static_cast<long>(got);
    }
    if (errno != EINTR) {
      archive_set_error(a, errno, "Read error");
      return -1;
    }
  }
}

int64_t WindowSource::skip_callback(struct archive*, void* self, int64_t request) {
  auto* s = static_cast<WindowSource*>(self);
  if (request <= 0) return 0;
  const uint64_t step = std::min<uint64_t>(static_cast<uint64_t>(request), s->end_ - s->pos_);
  s->pos_ += step;
  return static_cast<int64_t>(step);
}

int64_t WindowSource::seek_callback(struct archive* a, void* self, int64_t offset, int whence) {
  auto* s = static_cast<WindowSource*>(self);
  int64_t base = 0;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<int64_t>(s->pos_ - s->start_); break;
    case SEEK_END: base = static_cast<int64_t>(s->end_ - s->start_); break;
    default: return ARCHIVE_FATAL;
  }
  const int64_t target = base + offset;
  // Landing exactly on the end is allowed. With a window from 100 to 600, SEEK_END with -22 gives
  // target 478 and file position 578.
  if (target < 0 || static_cast<uint64_t>(target) > s->end_ - s->start_) {
    archive_set_error(a, EINVAL, "Seek outside the archive");
    return ARCHIVE_FATAL;
  }
  s->pos_ = s->start_ + static_cast<uint64_t>(target);
  return target;
}

}  // namespace qv::libarchive
