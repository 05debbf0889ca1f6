/*
 * Pool threads read the whole pieces of a large file, each into its thread's own buffer, and store
 * one chaining value per piece in a vector indexed by position. The calling thread then reads the
 * tail left over, probes for the end of the file, and pushes the values into the tree in file
 * order, holding back the last one for the finish. The first failure stops pieces not yet begun
 * and is returned instead of a digest.
 */
#include "split_file_hash.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "blake3_tree.h"

namespace qv {
namespace {

constexpr uint64_t kChunksPerPiece = kSplitPieceSize / QV_BLAKE3_CHUNK;
static_assert(kChunksPerPiece == QV_BLAKE3_MAX_SUBTREE_CHUNKS);

// Reads exactly `want` bytes at `offset`; Unstable when the file ends first.
std::optional<ContentReadError> read_at(int fd, uint8_t* into, uint64_t want, uint64_t offset,
                                        const std::atomic<bool>& attention) {
  uint64_t got = 0;
  while (got < want) {
    // A read may return fewer bytes than asked, so each pass resumes after the `got` bytes already
    // held.
    ssize_t n = ::pread(fd, into + got, want - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno != EINTR) return ContentReadError::io(errno);
      if (attention.load(std::memory_order_acquire)) return ContentReadError::interrupted();
      continue;
    }
    if (n == 0) return ContentReadError::unstable();
    got += static_cast<uint64_t>(n);
  }
  return std::nullopt;
}

uint8_t* piece_buffer() {
  // Allocated on a thread's first piece and reused for its later ones, so each piece overwrites
  // the one before.
  thread_local std::unique_ptr<uint8_t[]> buffer(new uint8_t[kSplitPieceSize]);
  return buffer.get();
}

}  // namespace

ContentResult<ContentDigest> hash_file_split(int fd, uint64_t size, const std::atomic<bool>& attention,
                                             const std::function<void(uint64_t)>& report, uint8_t* tail_buffer) {
  const uint64_t pieces = size / kSplitPieceSize;
  const uint64_t tail = size % kSplitPieceSize;
  // Each piece writes only its own slot, so the values need no lock and end up in file order
  // whichever thread finishes first.
  std::vector<ContentDigest> cvs(pieces);
  std::atomic<bool> stop{false};
  std::mutex failure_mutex;
  std::optional<ContentReadError> failure;
  auto fail = [&](ContentReadError e) {
    std::lock_guard lock(failure_mutex);
    if (!failure) failure = std::move(e);
    stop.store(true, std::memory_order_release);
  };

  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, pieces, 4), [&](const tbb::blocked_range<uint64_t>& range) {
    uint8_t* buffer = piece_buffer();
    for (uint64_t i = range.begin(); i != range.end(); ++i) {
      if (stop.load(std::memory_order_acquire)) return;
      if (attention.load(std::memory_order_acquire)) return fail(ContentReadError::interrupted());
      if (auto e = read_at(fd, buffer, kSplitPieceSize, i * kSplitPieceSize, attention)) return fail(std::move(*e));
      qv_blake3_subtree_cv(buffer, kChunksPerPiece, i * kChunksPerPiece, cvs[i].data());
      report(kSplitPieceSize);
    }
  });
  // Read without the mutex: parallel_for has returned, so no task can still be writing it.
  if (failure) return std::unexpected(std::move(*failure));

  if (tail > 0) {
    if (auto e = read_at(fd, tail_buffer, tail, pieces * kSplitPieceSize, attention)) return std::unexpected(*e);
    report(tail);
  }
  // The file must end where its size said.
  for (;;) {
    uint8_t probe;
    ssize_t n = ::pread(fd, &probe, 1, static_cast<off_t>(size));
    if (n == 0) break;
    if (n > 0) return std::unexpected(ContentReadError::unstable());
    if (errno != EINTR) return std::unexpected(ContentReadError::io(errno));
    if (attention.load(std::memory_order_acquire)) return std::unexpected(ContentReadError::interrupted());
  }

  qv_blake3_tree tree;
  qv_blake3_tree_init(&tree);
  // Without a tail the last piece closes the tree, so it is not pushed. This needs at least one
  // whole piece, or `pieces - 1` would wrap around.
  const uint64_t pushed_pieces = tail > 0 ? pieces : pieces - 1;
  for (uint64_t i = 0; i < pushed_pieces; ++i) qv_blake3_tree_push(&tree, cvs[i].data(), kChunksPerPiece);
  ContentDigest last;
  if (tail == 0) {
    last = cvs[pieces - 1];
  } else {
    // Subtracting 1 keeps the last chunk non-empty: with 1024-byte chunks, a tail of 4096 gives 3
    // full chunks and a last one of 1024 bytes, and 5000 gives 4 and 904.
    const uint64_t full_chunks = (tail - 1) / QV_BLAKE3_CHUNK;  // every chunk but the last
    const uint64_t first = pieces * kChunksPerPiece;
    // Runs of 128, 64, ... chunks, largest first: each starts at a multiple of its length.
    uint64_t done = 0;
    // The set bits of full_chunks choose the runs: 7 chunks become runs of 4, 2 and 1, starting at
    // 0, 4 and 6.
    for (uint64_t run = kChunksPerPiece / 2; run > 0; run /= 2) {
      if (!(full_chunks & run)) continue;
      ContentDigest cv;
      qv_blake3_subtree_cv(tail_buffer + done * QV_BLAKE3_CHUNK, run, first + done, cv.data());
      qv_blake3_tree_push(&tree, cv.data(), run);
      done += run;
    }
    qv_blake3_chunk_cv(tail_buffer + full_chunks * QV_BLAKE3_CHUNK, tail - full_chunks * QV_BLAKE3_CHUNK,
                       first + full_chunks, last.data());
  }
  ContentDigest digest;
  qv_blake3_tree_finish(&tree, last.data(), digest.data());
  return digest;
}

}  // namespace qv
