/*
 * Forwards a classification task's progress and status to its record through update_running.
 */
#include "app_fs/classification_work/classification_task_report.hpp"

namespace qv {

void TaskRecordReport::add_to_total(int64_t delta) {
  task_.update_running([delta](TaskRecord& r) {
    if (!r.total) return;
    // Signed arithmetic lets a large negative delta clamp: a total of 3 with delta -5 gives -2,
    // stored as 0.
    const int64_t total = static_cast<int64_t>(*r.total) + delta;
    r.total = total < 0 ? 0 : static_cast<uint64_t>(total);
  });
}

void TaskRecordReport::set_total(uint64_t total) {
  task_.update_running([total](TaskRecord& r) { r.total = total; });
}

void TaskRecordReport::set_done(uint64_t done) {
  task_.update_running([done](TaskRecord& r) {
    r.done = done;
    r.item_count = done;
  });
}

void TaskRecordReport::set_status(std::optional<std::string_view> key) {
  task_.update_running([key](TaskRecord& r) { r.status_key = key; });
}

}  // namespace qv
