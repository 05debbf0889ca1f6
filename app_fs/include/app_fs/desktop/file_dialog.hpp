#pragma once
// File dialogs as futures that a FutureJob polls once per frame: the
// interface never waits for the user's answer.
//
// With QUORVAN_DIALOG_ANSWERS=<file> in the environment no dialog is shown:
// each dialog takes the next line of that file as its answer (one answer
// per line, in order, counted across the process and from the first line
// again when the variable names another file); an empty line or a line
// past the end means cancelled. Tests and end-to-end scripts answer
// dialogs this way.
//
// Otherwise zenity runs as a child process with a plain argument list (no
// shell). Its output is read without waiting; while it runs the future
// asks for a frame every 100 ms. Dropping the future ends a dialog still
// open. Without zenity the dialog answers cancelled and logs why.
//
// Interface thread only.

#include <memory>
#include <optional>
#include <string>

#include "app_fs/app/repaint_requester.hpp"
#include "app_fs/jobs/ui_job.hpp"

namespace qv {

struct FileDialogFilter {
  std::string name;       // "SVG"
  std::string extension;  // "svg", without the dot
};

// The chosen path, or none when cancelled.
using FileDialogAnswer = std::optional<std::string>;

// A save-file dialog with one filter, no title, default name or folder.
JobFuture<FileDialogAnswer> save_file_dialog(FileDialogFilter filter, std::shared_ptr<RepaintRequester> repaint);

}  // namespace qv
