#include "app_fs/jobs/archive_passwords.hpp"

#include <string.h>

#include <algorithm>

#include "app_fs/jobs/interface_read.hpp"
#include "app_fs/jobs/retried_step.hpp"
#include "app_fs/jobs/scan_start.hpp"
#include "app_fs/jobs/snapshot_starters.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "l10n/messages.hpp"

namespace qv {

void wipe_secret(std::string& text) {
  if (text.capacity() > 0) explicit_bzero(text.data(), text.capacity());
  text.clear();
}

PendingPasswordEntry::PendingPasswordEntry(std::string path) : archive_path(std::move(path)) {
  // Room for a long password, so typing never moves it to a new buffer
  // and leaves the old one behind.
  password.reserve(256);
}

PendingPasswordEntry::~PendingPasswordEntry() { wipe_secret(password); }

PendingPasswordEntry* ArchivePasswordState::find(std::string_view path) {
  for (auto& e : entries)
    if (same_path(e->archive_path, path)) return e.get();
  return nullptr;
}

void ArchivePasswordState::remove(std::string_view path) {
  std::erase_if(entries, [&](const std::unique_ptr<PendingPasswordEntry>& e) { return same_path(e->archive_path, path); });
}

std::shared_ptr<ExtractQueue> extract_queue(RenderContext& context) {
  auto& slot = context.state.get_or_create<std::shared_ptr<ExtractQueue>>();
  if (!slot) slot = std::make_shared<ExtractQueue>();
  return slot;
}

void pending_password_intake(RenderContext& context) {
  std::vector<std::string> arrived = archive_secrets(context.state)->take_pending();
  if (arrived.empty()) return;
  ArchivePasswordState& state = context.state.get_or_create<ArchivePasswordState>();
  const bool was_empty = state.entries.empty();
  bool focus_given = false;
  for (std::string& path : arrived) {
    if (state.find(path) != nullptr) continue;
    auto entry = std::make_unique<PendingPasswordEntry>(std::move(path));
    entry->request_focus = was_empty && !focus_given;
    focus_given = true;
    state.entries.push_back(std::move(entry));
  }
  context.repaint->request_repaint();
}

std::vector<DeferredArchiveAction> take_deferred_archive_actions(RenderContext& context, std::string_view path) {
  std::shared_ptr<ExtractQueue> queue = extract_queue(context);
  std::lock_guard lock(queue->mutex);
  auto it = queue->actions.find(std::string(path));
  if (it == queue->actions.end()) return {};
  std::vector<DeferredArchiveAction> out = std::move(it->second);
  queue->actions.erase(it);
  return out;
}

namespace {

// The archive's path relative to the root when the root leads it.
std::optional<std::string> relative_to(std::string_view path, std::string_view root) {
  std::vector<std::string_view> p = path_components(path), r = path_components(root);
  if (r.size() > p.size() || !std::equal(r.begin(), r.end(), p.begin())) return std::nullopt;
  std::string out;
  for (size_t i = r.size(); i < p.size(); ++i) {
    if (!out.empty()) out += '/';
    out += p[i];
  }
  return out;
}

// The scan that can now use the password; false (nothing changed) while
// the current snapshot cannot be read in time.
bool try_scan_protected_archive(RenderContext& context, const std::string& archive, bool waited) {
  ArchivePasswordState& state = context.state.get_or_create<ArchivePasswordState>();
  if (waited && state.find(archive) == nullptr) return true;  // dismissed while it waited
  if (context.session.scan_running()) {
    // The entry stays with its text: Apply again once the scan has ended.
    context.status_error = l10n::tr("common-scan-already-in-progress");
    if (PendingPasswordEntry* entry = state.find(archive)) entry->apply_waiting = false;
    return true;
  }
  std::optional<SnapshotHandle> primary;
  if (context.has_snapshot()) primary = context.session.current_snapshot();
  std::optional<NodeId> node;
  if (primary) {
    InterfaceRead read = attempt_interface_read(*primary);
    if (read.missed()) {
      if (PendingPasswordEntry* entry = state.find(archive)) entry->apply_waiting = true;
      return false;
    }
    // A poisoned snapshot cannot be searched: the archive opens on its own.
    if (read && !same_path(read->root_path(), archive))
      if (std::optional<std::string> relative = relative_to(archive, read->root_path()))
        node = read->lookup_path(*relative);
  }
  if (node && *node != kRootId)
    start_scan_task(context, *node);
  else
    start_archive_file_scan(context, archive);
  context.state.get_or_create<ArchivePasswordState>().remove(archive);
  return true;
}

}  // namespace

void apply_archive_password(RenderContext& context, std::string_view path, const std::string& password) {
  const std::string archive(path);
  std::shared_ptr<ArchiveSecrets> secrets = archive_secrets(context.state);
  // `password` may be the entry's own text: it is not touched after this,
  // as the entry (and the text with it) may go below.
  secrets->set_password(archive, password);
  secrets->clear_pending(archive);
  // An earlier Apply still waits for the snapshot: it goes on with this
  // password.
  if (PendingPasswordEntry* entry = context.state.get_or_create<ArchivePasswordState>().find(archive);
      entry && entry->apply_waiting)
    return;

  std::vector<DeferredArchiveAction> actions = take_deferred_archive_actions(context, archive);
  if (!actions.empty()) {
    for (DeferredArchiveAction& action : actions) action(context);
    context.state.get_or_create<ArchivePasswordState>().remove(archive);
    return;
  }
  run_or_retry(context,
               [archive](RenderContext& ctx, bool waited) { return try_scan_protected_archive(ctx, archive, waited); });
}

void dismiss_archive_password(RenderContext& context, std::string_view path) {
  take_deferred_archive_actions(context, path);
  context.state.get_or_create<ArchivePasswordState>().remove(path);
}

}  // namespace qv
