#pragma once
// The desktop portal's file chooser (org.freedesktop.portal.FileChooser)
// over the session bus, through GIO's GDBus (its headers stay inside
// portal_file_chooser.cpp). Private to the dialogs.

#include <string>

#include "app/dialogs/file_dialog.hpp"

namespace qv {

// The portal's end of a request: the dialog's answer, or `absent` when no
// portal with a file chooser could be reached (the caller then uses zenity).
struct PortalAnswer {
  FileDialogAnswer answer;
  bool absent = false;
};

// Whether a session bus is configured (DBUS_SESSION_BUS_ADDRESS): only then
// is the portal tried, so no bus is ever started for a dialog.
bool session_bus_configured();

// Asks the portal on a helper thread; nothing here waits. `parent` is the
// portal's parent window text ("x11:<hex id>", or empty). Dropping the future
// while the dialog is open closes the portal's request and joins the thread.
JobFuture<PortalAnswer> portal_file_dialog(const FileDialogRequest& request, std::string parent);

}  // namespace qv
