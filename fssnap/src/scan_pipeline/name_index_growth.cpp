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

Status grow_name_index(const SnapshotHandle& handle) {
  NamePool::PreparedIndex prepared;
  {
    auto guard = handle.read();
    if (!guard) return fail(guard.error());
    const NamePool& names = (*guard)->names();
    if (!names.index_needs_growth(kNameIndexHeadroom)) return {};
    prepared = names.prepare_index(2 * (names.size() + kNameIndexHeadroom));
  }
  auto gate = MutationGate::lock(handle.mutation_gate());
  if (!gate) return fail(gate.error());
  auto guard = handle.write();
  if (!guard) return fail(guard.error());
  (*guard)->names().install_index(std::move(prepared));
  return {};
}

}  // namespace qv
