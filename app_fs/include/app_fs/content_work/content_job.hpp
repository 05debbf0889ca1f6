#pragma once
// A content or integrity job as the views and commands see it: its pause
// and cancel gate and the state it shares with the interface
// (content_job_registry.hpp says where the application keeps them).

#include <memory>

namespace qv {

class TaskControl;
struct ContentJobState;

struct ContentJob {
  std::shared_ptr<TaskControl> control;
  std::shared_ptr<ContentJobState> state;
};

}  // namespace qv
