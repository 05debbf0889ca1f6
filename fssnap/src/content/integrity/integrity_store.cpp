#include "fssnap/content/integrity/integrity_store.hpp"

#include "fssnap/content/integrity/integrity_document.hpp"
#include "fssnap/content/integrity/integrity_identity.hpp"

namespace qv {

namespace {

std::string store_file(std::string_view store, std::string_view folder, std::string_view prefix,
                       std::string_view identity, std::string_view extension) {
  if (!is_identity_text(identity)) fatal("integrity store path built from an unchecked identity");
  std::string out(store);
  if (!out.empty() && out.back() != '/') out += '/';
  out += folder;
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
std::string creation_lock_path(std::string_view store, std::string_view id) {
  return store_file(store, "work", "create-", id, ".lock");
}
std::string attachments_path(std::string_view store) { return store_root_file(store, "roots.fhi"); }
std::string attachments_lock_path(std::string_view store) { return store_root_file(store, "roots.lock"); }

Result<Baseline> read_baseline(std::string_view store, std::string_view identity) {
  if (auto checked = check_identity_text(identity); !checked) return fail(std::move(checked.error()));
  auto baseline = read_integrity_document<Baseline>(baseline_path(store, identity));
  if (!baseline) return baseline;
  if (auto valid = validate_baseline(*baseline); !valid) return fail(std::move(valid.error()));
  if (baseline_identity(*baseline) != identity) return fail("Baseline version identity mismatch");
  return baseline;
}

Result<std::string> retain_integrity_document(std::string_view store, const Baseline& baseline) {
  if (auto valid = validate_baseline(baseline); !valid) return fail(std::move(valid.error()));
  std::string identity = baseline_identity(baseline);
  if (auto kept = retain_document_at(baseline_path(store, identity), baseline); !kept)
    return fail(std::move(kept.error()));
  return identity;
}

Result<std::string> retain_integrity_document(std::string_view store, const Report& report) {
  if (auto valid = validate_report(report); !valid) return fail(std::move(valid.error()));
  std::string identity = report_identity(report);
  if (auto kept = retain_document_at(report_path(store, identity), report); !kept)
    return fail(std::move(kept.error()));
  return identity;
}

}  // namespace qv
