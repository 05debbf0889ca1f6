#pragma once
// Integrity documents: the magic "FHI1" followed by exactly one
// IntegrityRecord and nothing else (exactly L + 44 bytes). Baselines, the
// attachment list, verification states, reports, latest-report pointers
// and creation intents are documents; T is one of the payload types of
// payload_codec.hpp (std::string for the text documents).
//
// Writing is crash-safe: the document goes to a temporary file ".tmp" plus
// six random letters and digits (mode 0600) in the target's folder, is
// synced, renamed onto the target in one step, and the folder is synced.
// A reader sees the old document or the new one, never a mixture; every
// document in the store has mode 0600. Temporary files left by a crash
// stay; nothing here reads or removes them.
//
// Documents carry no lock: callers serialise writers of one document (see
// baseline_attachments.hpp, integrity_journal.hpp). Any thread; each call
// opens and closes its own files.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fstree/native_source.hpp"
#include "fsutils/error.hpp"
#include "fsutils/unique_fd.hpp"

namespace qv {

// Opens an existing file of the store with `access` (O_RDONLY or O_RDWR)
// as every reader of the store does: a symbolic link as the last component
// is refused (ELOOP), a FIFO or device never blocks the open, and anything
// but a regular file fails with "Not a regular file" before a byte is
// read, so that a read is bounded by the file's size. The descriptor is
// left blocking. Errors: the open error unchanged (a missing file has kind
// not_found), "Not a regular file".
Result<UniqueFd> open_store_file(const std::string& path, int access);

// Opens `path` read-only (open_store_file), checks magic, record and
// trailer, and decodes the payload (which must be consumed exactly).
// Errors, in the order checked: the open errors (a missing file has kind
// not_found); "failed to fill whole buffer" for a file under 4 bytes;
// "Unsupported integrity document version" (not "FHI1"); the record errors
// of read_integrity_record with the file size as limit; "Truncated
// integrity document" (no complete record); "Unexpected integrity document
// trailer" (bytes after the digest, found before decoding); the decoding
// error. Validation of the value is the caller's.
template <class T>
Result<T> read_integrity_document(const std::string& path);

// A document's value and its identity: BLAKE3-256 of the value's encoding.
template <class T>
struct IdentifiedDocument {
  T value;
  ContentDigest identity{};
};

// read_integrity_document, with the identity of what was read. When the
// payload is exactly the value's encoding (a payload may hold longer
// varint forms than needed), the identity is the stored digest the payload
// matched, which spares hashing the whole value again.
template <class T>
Result<IdentifiedDocument<T>> read_identified_document(const std::string& path);

// The checked payload of the document open at `fd` (position 0), undecoded:
// the steps of read_integrity_document after the open. With `digest`, the
// payload's digest is put there.
Result<std::vector<uint8_t>> read_document_payload(int fd, ContentDigest* digest = nullptr);

// Writes `value` as the document at `path`, replacing any document there.
// Creates the parent folder chain (mode 0777 before the umask). The payload
// streams through an 8192-byte buffer that feeds the file and the digest,
// so it is never in memory whole. Errors: "Integrity document has no
// parent" (a path such as "/"); the system error alone for folder
// creation, temporary file creation, payload writes, sync and rename;
// "{system error} at path \"{temporary file}\"" for the magic, the length,
// the digest and moving to byte 4; "too many temporary files exist". On
// any of these the target is untouched and the temporary file removed. A
// failed sync of the folder after the rename is returned although the new
// document is in place.
template <class T>
Status write_integrity_document(const std::string& path, const T& value);

// Stores `value` at `path` without ever replacing a document there: the
// same steps as write_integrity_document, then a rename that refuses an
// existing target. An existing target is read (open_store_file: anything
// but a regular file fails with "Not a regular file" and stays; magic, one
// record with its size as limit; "Truncated retained document" without a
// complete record)
// and its payload compared byte for byte with the new encoding: equal is
// success, different fails with "Immutable integrity document already
// exists with different contents". Then the folder is synced. A failed
// retain leaves no temporary file and never alters the existing document.
template <class T>
Status retain_document_at(const std::string& path, const T& value);

// retain_document_at for a document named by its identity (the hex digest
// of its payload): the payload is written once, to a temporary file in
// `folder`, and the digest taken on the way names the target
// `path_of(identity)`, which must lie in `folder`. Returns the identity.
// Errors as retain_document_at's.
template <class T>
Result<std::string> retain_document_by_identity(const std::string& folder, const T& value,
                                                const std::function<std::string(const std::string&)>& path_of);

// Moves whatever stands at `path` (an unreadable document, a FIFO …) aside
// to "{path}.unreadable-{UTC stamp}" (YYYYMMDDTHHMMSSZ, then "-2", "-3" …
// while that name is taken), never replacing anything, so that a fresh
// document can take its place while the old bytes stay for inspection.
// Returns the new path. Errors: the rename's system error with both paths.
Result<std::string> set_aside_store_file(const std::string& path);

// The folder a document at `path` is written into ("." for a bare name),
// or none for a path without one ("/", "").
std::optional<std::string> document_parent(std::string_view path);

// Creates `folder` and its missing ancestors (mode 0777 before the umask);
// an existing folder is fine. Error: the system's error alone.
Status create_folder_chain(const std::string& folder);

}  // namespace qv
