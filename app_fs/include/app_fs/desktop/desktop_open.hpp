#pragma once
// Opening a path with the desktop's default handler (the sidebar's "Open
// location", the shell's open operation). Paths often come from snapshot
// files, so they are outside input: the target goes to xdg-open as its only
// argument, without a shell; a target that does not start with "/" is
// refused, so that no path can become an option of xdg-open. The child is
// not waited for (launch_detached leaves no zombie).
//
// Any thread.

#include <string>
#include <string_view>

#include "fsutils/error.hpp"

namespace qv {

// The path to open: `path`, or with `parent` its parent folder when its
// last component is a name, "." or ".." ("/a/b.txt" → "/a", "/a" → "/");
// a root or an empty path stays as it is.
std::string default_app_target(std::string_view path, bool parent);

// Starts xdg-open on default_app_target. Fails with "Failed to reveal path:
// not an absolute path" for a target not starting with "/", and with
// "Failed to reveal path: " and the system's error when xdg-open cannot be
// started.
Status open_with_default_app(std::string_view path, bool parent);

}  // namespace qv
