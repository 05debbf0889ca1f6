/*
 * Keeps the list of root attachments of a store as one document that is read whole, edited in
 * memory and written back whole. An update holds a lock from before the read until after the
 * write, so that two processes can't lose each other's changes. The reader takes no lock itself,
 * and it hands out the list only when each baseline identity in it is well formed.
 */
#include "fssnap/content/integrity/baseline_attachments.hpp"

#include "fssnap/content/integrity/integrity_document.hpp"
#include "fssnap/content/integrity/integrity_identity.hpp"
#include "fssnap/content/integrity/integrity_lock.hpp"
#include "fssnap/content/integrity/integrity_store.hpp"
#include "fssnap/content/integrity/stored_path.hpp"
#include "fsutils/unicode.hpp"

namespace qv {

Result<std::vector<RootAttachment>> read_root_attachments(std::string_view store) {
  auto list = read_integrity_document<std::vector<RootAttachment>>(attachments_path(store));
  if (!list) {
    // A store without this document has no attachments yet, which gives an empty list. Other read
    // errors go to the caller.
    if (list.error().has_kind(ErrorKind::not_found)) return std::vector<RootAttachment>{};
    return list;
  }
  for (const RootAttachment& a : *list)
    if (!is_identity_text(a.baseline)) return fail("Invalid attached baseline identity");
  return list;
}

Status attach_baseline(std::string_view store, RootAttachment attachment, const std::optional<std::string>& other_root) {
  auto named = [](Error e, std::string_view path) { return fail(std::move(e).context(unicode::to_lossy(path))); };
  if (auto baseline = read_baseline(store, attachment.baseline); !baseline) {
    // The path in the error is derived from the identity, so a malformed identity is reported
    // without one.
    if (!is_identity_text(attachment.baseline)) return fail(std::move(baseline.error()));
    return named(std::move(baseline.error()), baseline_path(store, attachment.baseline));
  }
  if (auto made = create_folder_chain(std::string(store)); !made) return named(std::move(made.error()), store);
  const std::string lock_path = attachments_lock_path(store);
  auto lock = IntegrityLock::acquire(lock_path, "Baseline attachments are being updated by another process");
  if (!lock) return named(std::move(lock.error()), lock_path);

  const std::string list_path = attachments_path(store);
  auto list = read_root_attachments(store);
  if (!list) return named(std::move(list.error()), list_path);
  std::vector<RootAttachment> kept;
  kept.reserve(list->size() + 1);
  const std::string* other = other_root ? &*other_root : nullptr;
  // Entries that the new attachment affects are left out, and the new one goes last.
  for (RootAttachment& a : *list)
    if (attachment_unaffected(attachment.root_path, a.root_path, other)) kept.push_back(std::move(a));
  kept.push_back(std::move(attachment));
  if (Status written = write_integrity_document(list_path, kept); !written)
    return named(std::move(written.error()), list_path);
  return {};
}

}  // namespace qv
