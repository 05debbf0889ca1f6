#pragma once
// The launcher: turns the settled command line into a running window. It
// creates the portable folders, lets the modules register in their fixed
// order, sets up the window and runs it until it closes.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/builder.hpp"
#include "fsutils/error.hpp"

namespace qv {

struct LaunchOptions {
  std::optional<std::string> snapshot_arg;
  std::optional<std::string> portable_root;
  std::optional<std::string> scan_mft_arg;
  // The UI modules in registration order (the shell first).
  std::vector<std::unique_ptr<AppModule>> modules;
  // Starts the start-up load of a snapshot file.
  std::function<void(RenderContext&, std::string)> start_snapshot_load;
};

// Creates "snapshots" and "settings" inside the portable root (with
// parents); failures are written to standard error and do not stop the
// launch. Returns the snapshots folder and the settings file.
struct PortableFolders {
  std::string snapshots;
  std::string settings_file;
};
PortableFolders create_portable_folders(const std::string& portable_root);

// Runs until the window closes: success, or the window's failure.
Status launch_app(LaunchOptions options);

}  // namespace qv
