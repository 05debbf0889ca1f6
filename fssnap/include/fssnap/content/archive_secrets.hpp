#pragma once
// ArchiveSecrets: the passwords the user typed for encrypted archives, by
// archive location, and the archives waiting for one (asked for in the
// order they were found, each once).
//
// Shared by every job of the application (archive scans, content reads of
// members, the password panel); each part has its own mutex, held only
// for one lookup or change. Any thread.
//
// Locations are compared as paths: byte for byte after redundant "/" and
// "." components are dropped ("/a//b/./c.zip" is "/a/b/c.zip"); letter case
// and Unicode normalisation matter, as they do for Linux file names.
// Passwords are kept in memory only and never written anywhere.

#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fsutils/error.hpp"

namespace qv {

class ArchiveSecrets {
 public:
  // Stores (or replaces) the password for the archive.
  void store_password(std::string_view archive_path, std::string password);
  // A copy of the stored password, or none.
  std::optional<std::string> password_for(std::string_view archive_path) const;
  // Forgets the stored password, if any.
  void remove(std::string_view archive_path);

  // Puts the archive at the end of the waiting queue unless it is already
  // waiting.
  void request_password(std::string_view archive_path);
  // Takes the archive at the front of the queue, or none.
  std::optional<std::string> next_waiting();
  // The waiting archives, oldest first.
  std::vector<std::string> waiting() const;

 private:
  mutable std::mutex passwords_mutex_;
  std::unordered_map<std::string, std::string> passwords_;
  mutable std::mutex waiting_mutex_;
  std::set<std::string> waiting_set_;
  std::deque<std::string> waiting_queue_;
};

// Whether the archive reader failed because an entry needs a password or
// the one given is wrong (the error or one of its causes is of kind
// ErrorKind::archive_password). Decided by the kind only, never by the
// text: an archive named "passwords.zip" that is merely damaged is no
// password case.
bool is_archive_password_error(const Error& error);

}  // namespace qv
