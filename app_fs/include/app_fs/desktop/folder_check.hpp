#pragma once
// Acting on a path only once it is known to be a folder, without waiting
// on the interface thread: the check runs on a worker of the JobQueue (a
// path on an unreachable mount can keep the system call waiting), and the
// answer comes back as a UI job in a later frame.
//
// Interface thread only.

#include <string>

#include "fsutils/unique_function.hpp"

namespace qv {

struct RenderContext;

// Runs `then` with the RenderContext in a later frame when `path` names an
// existing folder (links followed); otherwise nothing happens, and nothing
// happens either when no worker can be started.
void when_folder_exists(RenderContext& context, std::string path, UniqueFunction<void(RenderContext&)> then);

}  // namespace qv
