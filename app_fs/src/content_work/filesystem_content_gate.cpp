/*
 * Adapts the filesystem gate to the interface a content pass expects, registering each file as a
 * single read claim.
 */
#include "app_fs/content_work/filesystem_content_gate.hpp"

namespace qv {
namespace {

struct GateJob final : ContentReadGate::Job {
  explicit GateJob(FilesystemJobGuard g) : guard(std::move(g)) {}
  FilesystemJobGuard guard;
};

}  // namespace

std::unique_ptr<ContentReadGate::Job> FilesystemContentGate::register_read(const std::string& path) {
  FilesystemJobRequest request;
  request.claims.push_back({FilesystemAccess::Read, path});
  return std::make_unique<GateJob>(FilesystemGate::register_job(gate_, std::move(request)));
}

Result<bool> FilesystemContentGate::try_acquire(Job& job) {
  // The cast relies on jobs coming from register_read, which makes nothing but GateJob.
  return FilesystemGate::try_acquire(static_cast<GateJob&>(job).guard);
}

Result<bool> FilesystemContentGate::wait(Job& job, const std::atomic<bool>& cancel) {
  return FilesystemGate::wait(static_cast<GateJob&>(job).guard, &cancel);
}

}  // namespace qv
