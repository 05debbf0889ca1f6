#pragma once
// Native file dialogs as polled UI jobs: a folder, open-file or save-file
// request (optional title and filters) is answered through a future that a
// FutureJob polls every frame, so the interface thread never waits.
//
// On a session bus (DBUS_SESSION_BUS_ADDRESS set) the desktop portal's file
// chooser is asked first, over D-Bus from a helper thread; its file:// answer
// is decoded to the path's bytes. Without a portal that offers a file
// chooser, the dialog is zenity, started with a plain argument list (no
// shell); a helper thread reads its answer, reaps the child and wakes the
// job. A dialog still open when the job is dropped (the window closes) is
// ended (the portal's request closed, zenity terminated) and its helper
// joined.
//
// Test hook: with QUORVAN_DIALOG_ANSWERS=<file> no dialog opens. The n-th
// request answered from a file takes its n-th line (a path, or
// "cancel") and stays open until that line exists; each request is appended
// to "<file>.requests" as one JSON line
// {"kind":"folder|open|save","title":…,"filters":[{"name":…,"patterns":[…]}]}.
//
// Interface thread for the calls; the helper threads are internal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_fs/jobs/ui_job.hpp"
#include "fsutils/error.hpp"
#include "fsutils/unique_function.hpp"

namespace qv {

struct RenderContext;

enum class FileDialogKind : uint8_t { folder, open, save };

struct FileDialogFilter {
  std::string name;
  std::vector<std::string> patterns;  // globs ("*.fssz")
};

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::open;
  std::optional<std::string> title;
  std::vector<FileDialogFilter> filters;
};

// The dialog's end: a chosen path; neither (cancelled); or the reason the
// dialog could not be shown at all.
struct FileDialogAnswer {
  std::optional<std::string> path;
  std::optional<std::string> error;
};

// Opens the dialog (or takes its answer from the test hook) and returns its
// future.
JobFuture<FileDialogAnswer> start_file_dialog(FileDialogRequest request);

// Queues the dialog's FutureJob on the RenderContext's JobQueue. A chosen
// path goes to `on_path`; a cancelled dialog ends silently; one that could
// not be shown sets the status error "Failed to open file dialog: {cause}".
void queue_file_dialog(RenderContext& context, FileDialogRequest request,
                       UniqueFunction<void(RenderContext&, std::string)> on_path);

// The window the portal's dialogs belong to ("x11:<hex id>"); set by the
// window shell once its window exists. Empty (no parent) until then.
void set_file_dialog_parent(std::string parent);

// The local path a file:// URI names, as bytes: every %XX escape decoded
// (any byte value but NUL, also ones that are not UTF-8), the host empty or
// "localhost". An error for another scheme or host, a path that is not
// absolute, a malformed escape or an encoded NUL.
Result<std::string> file_uri_path(std::string_view uri);

// zenity's arguments for the request (without the program name).
std::vector<std::string> zenity_arguments(const FileDialogRequest& request);

// The request as the test hook logs it (one JSON line, no newline).
std::string file_dialog_request_json(const FileDialogRequest& request);

}  // namespace qv
