/*
 * Maps each kind of integrity file to its place in a store folder, and reads and retains documents
 * there. Paths that carry an identity are built by one helper that refuses malformed ones.
 * Retaining validates the document before it is filed under its identity; reading a baseline
 * validates it again and compares the identity of what was read with the one asked for, so a file
 * under the wrong name is an error.
 */
#include "fssnap/content/integrity/integrity_store.hpp"

#include "fssnap/content/blake3_hasher.hpp"
#include "fssnap/content/integrity/integrity_document.hpp"
#include "fssnap/content/integrity/integrity_identity.hpp"

namespace qv {

namespace {

// An empty store gives a relative name, not one at the file system root: "" with "work" gives
// "work", while "s" and "s/" both give "s/work".
std::string store_folder(std::string_view store, std::string_view folder) {
  std::string out(store);
  if (!out.empty() && out.back() != '/') out += '/';
  out += folder;
  return out;
}

std::string store_file(std::string_view store, std::string_view folder, std::string_view prefix,
                       std::string_view identity, std::string_view extension) {
  // The identity becomes part of a file name, so a malformed one is fatal here. Callers with
  // unchecked text run check_identity_text first to get an ordinary error.
  if (!is_identity_text(identity)) fatal("integrity store path built from an unchecked identity");
  std::string out = store_folder(store, folder);
  out += '/';
  out += prefix;
  out += identity;
  out += extension;
  return out;
}

std::string store_root_file(std::string_view store, std::string_view name) {
  std::string out(store);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace

std::string baseline_path(std::string_view store, std::string_view id) {
  return store_file(store, "baselines", "", id, ".fhb");
}
std::string journal_path(std::string_view store, std::string_view id) {
  return store_file(store, "work", "", id, ".fhj");
}
std::string state_path(std::string_view store, std::string_view id) {
  return store_file(store, "states", "", id, ".fhs");
}
std::string report_path(std::string_view store, std::string_view id) {
  return store_file(store, "reports", "", id, ".fhr");
}
std::string latest_path(std::string_view store, std::string_view id) {
  return store_file(store, "latest", "", id, ".fhi");
}
std::string creation_intent_path(std::string_view store, std::string_view id) {
  return store_file(store, "work", "create-", id, ".fhi");
}
// Differs from creation_intent_path only in the extension; the prefix keeps both apart from the
// journals in the same folder.
std::string creation_lock_path(std::string_view store, std::string_view id) {
  return store_file(store, "work", "create-", id, ".lock");
}
std::string attachments_path(std::string_view store) { return store_root_file(store, "roots.fhi"); }
std::string attachments_lock_path(std::string_view store) { return store_root_file(store, "roots.lock"); }

Result<Baseline> read_baseline(std::string_view store, std::string_view identity) {
  // Has to precede baseline_path, which treats a malformed identity as fatal.
  if (auto checked = check_identity_text(identity); !checked) return fail(std::move(checked.error()));
  return read_baseline_file(baseline_path(store, identity), identity);
}

Result<Baseline> read_baseline_file(const std::string& path, std::string_view identity) {
  auto read = read_identified_document<Baseline>(path);
  if (!read) return fail(std::move(read.error()));
  if (auto valid = validate_baseline(read->value); !valid) return fail(std::move(valid.error()));
  // The identity is only compared here, never made into a path, so the file may lie anywhere.
  if (digest_hex(read->identity) != identity) return fail("Baseline version identity mismatch");
  return std::move(read->value);
}

Result<std::string> retain_integrity_document(std::string_view store, const Baseline& baseline) {
  if (auto valid = validate_baseline(baseline); !valid) return fail(std::move(valid.error()));
  // The path comes from a callback because the file name depends on the identity, which
  // retain_document_by_identity passes in.
  return retain_document_by_identity(store_folder(store, "baselines"), baseline,
                                     [&](const std::string& identity) { return baseline_path(store, identity); });
}

Result<std::string> retain_integrity_document(std::string_view store, const Report& report) {
  if (auto valid = validate_report(report); !valid) return fail(std::move(valid.error()));
  return retain_document_by_identity(store_folder(store, "reports"), report,
                                     [&](const std::string& identity) { return report_path(store, identity); });
}

}  // namespace qv
