#pragma once
// How the update threads of folder and archive scans take their workers'
// batches: wait up to the receive deadline for one, then take whatever else
// is queued already, up to `max_batches` in the queue.

#include <chrono>
#include <cstddef>

#include "fsutils/bounded_channel.hpp"

namespace qv {

// Appends received batches to `fifo` (a deque or a RingQueue). Does nothing when `fifo` already holds
// `max_batches` or the channel is known to be disconnected; sets
// `disconnected` once every sender has gone and the channel is empty.
// `watch`: how the wait for the first batch watches the channel before it
// sleeps. Call from the update thread only.
template <class Batch, class Fifo>
void gather_batches(Receiver<Batch>& batches, Fifo& fifo, size_t max_batches,
                    std::chrono::steady_clock::duration receive_deadline, bool& disconnected,
                    const Watch& watch = {}) {
  if (fifo.size() >= max_batches || disconnected) return;
  // Taken in bulk: each take of a full channel wakes the workers blocked on
  // it, and one wake-up per batch cost the update thread more than applying.
  auto first = batches.recv_many_until(std::chrono::steady_clock::now() + receive_deadline,
                                       max_batches - fifo.size(), fifo, watch);
  if (!first) {
    if (first.error() == RecvError::disconnected) disconnected = true;
    return;
  }
  if (fifo.size() >= max_batches) return;
  // What came in meanwhile, and whether the channel ended.
  auto more = batches.try_recv_many(max_batches - fifo.size(), fifo);
  if (!more && more.error() == RecvError::disconnected) disconnected = true;
}

}  // namespace qv
