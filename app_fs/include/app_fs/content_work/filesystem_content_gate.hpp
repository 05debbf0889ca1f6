#pragma once
// The application's FilesystemGate as the content reader lanes see it: one
// read claim per ticket (for an archive member, the archive file), so that
// a content read never runs beside a job that writes at, above or below
// the file. Shared by the lanes of one job; any thread.

#include <memory>

#include "app_fs/filesystem_jobs/filesystem_gate.hpp"
#include "fssnap/content/content_reader_loop.hpp"

namespace qv {

class FilesystemContentGate final : public ContentReadGate {
 public:
  explicit FilesystemContentGate(std::shared_ptr<FilesystemGate> gate) : gate_(std::move(gate)) {}

  std::unique_ptr<Job> register_read(const std::string& path) override;
  Result<bool> try_acquire(Job& job) override;
  Result<bool> wait(Job& job, const std::atomic<bool>& cancel) override;

 private:
  std::shared_ptr<FilesystemGate> gate_;
};

}  // namespace qv
