#pragma once
// Starting scans on the interface thread: the "task-scan" card every scan
// starter shows, and the archive scan of one archive node of the current
// snapshot (the archive passwords window and queued node scans call it).

#include <string_view>

#include "app_fs/jobs/scan_report.hpp"
#include "app_fs/tasks/task_manager.hpp"
#include "fstree/node.hpp"

namespace qv {

struct RenderContext;

// The scan's card: the card a queued node scan left (NodeScanHandoff),
// restarted, else a new "task-scan" card labelled with the absolute path
// (the path as given when it cannot be made absolute). Its cancel action
// sets `cancel`; its progress callback mirrors the flag into `cancelling`.
TaskHandle scan_task_card(RenderContext& context, std::string_view path, const ScanCancelFlag& cancel);

// Scans the members of the archive at `node` of the current snapshot into
// it. Refusals leave a message in the status error text: a scan already
// running ("common-scan-already-in-progress"), no current snapshot
// ("action-no-snapshot-archive"), a node id outside the snapshot
// ("err-scan-target-missing"); while a file operation runs it returns
// without a word. When a writer holds the snapshot past the interface's
// bounded read, the start is put off to a later frame (retried_step.hpp),
// with the card a queued node scan handed over; it gives up, saying so,
// when another snapshot has become the current one meanwhile.
void start_scan_task(RenderContext& context, NodeId node);

}  // namespace qv
