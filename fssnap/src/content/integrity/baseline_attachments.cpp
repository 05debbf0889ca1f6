#include "fssnap/content/integrity/baseline_attachments.hpp"

#include "fssnap/content/integrity/integrity_document.hpp"
#include "fssnap/content/integrity/integrity_identity.hpp"
#include "fssnap/content/integrity/integrity_lock.hpp"
#include "fssnap/content/integrity/integrity_store.hpp"
#include "fssnap/content/integrity/stored_path.hpp"

namespace qv {

Result<std::vector<RootAttachment>> read_root_attachments(std::string_view store) {
  auto list = read_integrity_document<std::vector<RootAttachment>>(attachments_path(store));
  if (!list) {
    if (list.error().has_kind(ErrorKind::not_found)) return std::vector<RootAttachment>{};
    return list;
  }
  for (const RootAttachment& a : *list)
    if (!is_identity_text(a.baseline)) return fail("Invalid attached baseline identity");
  return list;
}

Status attach_baseline(std::string_view store, RootAttachment attachment, const std::optional<std::string>& other_root) {
  if (auto baseline = read_baseline(store, attachment.baseline); !baseline) return fail(std::move(baseline.error()));
  if (auto made = create_folder_chain(std::string(store)); !made) return made;
  auto lock = IntegrityLock::acquire(attachments_lock_path(store),
                                     "Baseline attachments are being updated by another process");
  if (!lock) return fail(std::move(lock.error()));

  auto list = read_root_attachments(store);
  if (!list) return fail(std::move(list.error()));
  std::vector<RootAttachment> kept;
  kept.reserve(list->size() + 1);
  const std::string* other = other_root ? &*other_root : nullptr;
  for (RootAttachment& a : *list)
    if (attachment_unaffected(attachment.root_path, a.root_path, other)) kept.push_back(std::move(a));
  kept.push_back(std::move(attachment));
  return write_integrity_document(attachments_path(store), kept);
}

}  // namespace qv
