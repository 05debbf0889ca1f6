/*
 * Both functions take the mutation gate before the write lock; growing first asks under a read
 * lock, so a call with nothing due takes neither.
 */
#include "scan_pipeline/name_index_growth.hpp"

namespace qv {

Status make_name_index_ready(const SnapshotHandle& handle) {
  auto gate = MutationGate::lock(handle.mutation_gate());
  if (!gate) return fail(gate.error());
  auto guard = handle.write();
  if (!guard) return fail(guard.error());
  (*guard)->names().canonical_id(0);
  return {};
}

Status grow_name_index(const SnapshotHandle& handle, size_t names_due) {
  {
    // The guard ends with this block, before this thread asks for the write lock.
    auto guard = handle.read();
    if (!guard) return fail(guard.error());
    if (!(*guard)->names().index_growth_due(kNameIndexHeadroom, names_due)) return {};
  }
  auto gate = MutationGate::lock(handle.mutation_gate());
  if (!gate) return fail(gate.error());
  auto guard = handle.write();
  if (!guard) return fail(guard.error());
  (*guard)->names().grow_index(kNameIndexHeadroom, names_due);
  return {};
}

}  // namespace qv
