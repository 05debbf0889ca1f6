#pragma once
// ArchiveSecrets: the passwords the user typed for encrypted archives, by
// archive location, and the archives waiting for one (asked for in the
// order they were found, each once). The application keeps one store,
// shared by every reader of archives: archive scans, content and integrity
// reads of members, extraction, and the archive passwords window.
//
// Passwords are stored under a location key (location_key): the archive's
// folder resolved as realpath resolves it (absolute, every symbolic link
// followed), joined with the file name as given, so "/data/link/x.zip",
// "/data/./link/x.zip" and "/mnt/d/x.zip" share a password when /data/link
// leads to /mnt/d. The file name itself is not resolved. A location whose
// folder cannot be resolved (a bare name, "/", "dir/..", a folder that does
// not exist) is its own key. A key, once computed, stays that location's
// key for the life of the store. Pending requests compare locations as
// texts, exactly.
//
// Three parts, each behind its own mutex, never two held at once: pending
// requests, passwords, location keys. Any thread. Passwords are kept in
// memory only and never written or logged anywhere.

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fsutils/error.hpp"

namespace qv {

class ArchiveSecrets {
 public:
  // A copy of the password stored under the location's key, or none.
  // While no password is stored it answers at once, without computing the
  // key (no file-system access).
  std::optional<std::string> password_for(std::string_view location) const;
  // The location's key (see above). Resolving the folder is a file-system
  // call made under the key lock, once per distinct location text.
  std::string location_key(std::string_view location) const;
  // Stores the password under the location's key, replacing an earlier one.
  void set_password(std::string_view location, std::string password);
  // Forgets the password stored under the location's key, if any.
  void remove(std::string_view location);

  // Queues the location (the text as given) unless that text is pending.
  void request_password(std::string_view location);
  // Withdraws the pending request of exactly this text, if any.
  void clear_pending(std::string_view location);
  // Every pending location, oldest first; the queue is empty afterwards.
  std::vector<std::string> take_pending();

 private:
  mutable std::mutex pending_mutex_;
  std::deque<std::string> pending_queue_;
  std::unordered_set<std::string> pending_set_;

  mutable std::mutex password_mutex_;
  std::unordered_map<std::string, std::string> passwords_;

  mutable std::mutex location_mutex_;
  mutable std::unordered_map<std::string, std::string> location_keys_;
};

// Whether an archive reader failed because an entry needs a password or
// the one given is wrong (the error or one of its causes is of kind
// ErrorKind::archive_password). Decided by the kind only, never by the
// text: an archive named "passwords.zip" that is merely damaged is no
// password case.
bool is_archive_password_error(const Error& error);

}  // namespace qv
