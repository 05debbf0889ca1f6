#pragma once
// Starting a desktop helper program (a browser through xdg-open) without a
// shell and without waiting for it: the arguments are passed as they are,
// and the program runs on as a grandchild of this process, so no zombie is
// left behind and nothing waits for it to end.
//
// Any thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fsutils/error.hpp"

namespace qv {

// Starts `program` (looked up in PATH when it has no "/") with `args`.
// Fails with "<program>: not found" when no executable is found, or with
// the system error of the first fork. With `working_directory` the program
// starts in that folder (where it can be entered).
Status launch_detached(std::string_view program, std::span<const std::string> args,
                       const std::optional<std::string>& working_directory = std::nullopt);

}  // namespace qv
