#pragma once
// Deleting saved snapshot files as the job "snapshot_delete": the starter
// (the saved-snapshots list, after the user confirmed) hands the files to a
// worker (snapshot_delete_job.hpp); the completion finishes the "side-delete"
// card by how many files went (all: completed, none: failed, else issues)
// and lists the snapshot folder again. Open snapshots are not touched.

#include <string>
#include <vector>

namespace qv {

struct RenderContext;

// Starts the deletion of `paths`, in the order given, with a card labelled
// `label`. Does nothing and answers false when a path is not free (a load,
// save, export or deletion of it is under way). While the job runs, its
// paths count as busy and the window stays open. When the platform refuses
// the worker thread, the bookkeeping is undone and the card fails.
bool start_snapshot_delete_job(RenderContext& context, std::vector<std::string> paths, std::string label);

}  // namespace qv
