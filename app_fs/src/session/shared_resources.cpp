/*
 * Hands out one filesystem gate and one archive secrets object per StateMap: the first request
 * creates a holder struct, whose initializer makes the object, and later requests share ownership
 * of it.
 */
#include "app_fs/session/shared_resources.hpp"

#include "app_fs/filesystem_jobs/filesystem_gate.hpp"
#include "app_fs/state_map.hpp"

namespace qv {
namespace {

struct SharedFilesystemGate {
  std::shared_ptr<FilesystemGate> gate = std::make_shared<FilesystemGate>();
};
struct SharedArchiveSecrets {
  std::shared_ptr<ArchiveSecrets> secrets = std::make_shared<ArchiveSecrets>();
};

}  // namespace

std::shared_ptr<FilesystemGate> filesystem_gate(StateMap& state) {
  return state.get_or_create<SharedFilesystemGate>().gate;
}

std::shared_ptr<ArchiveSecrets> archive_secrets(StateMap& state) {
  return state.get_or_create<SharedArchiveSecrets>().secrets;
}

}  // namespace qv
