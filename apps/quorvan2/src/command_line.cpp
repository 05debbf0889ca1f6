/*
 * Turns the process arguments into Args or an exit status, and decides which folder, if there is
 * one, holds portable data. main parses first and returns at once when it gets an int; otherwise
 * it hands the Args and the executable's folder to resolve_portable_root, whose empty answer means
 * no portable folder.
 */
#include "quorvan2/command_line.hpp"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace qv {

std::variant<Args, int> parse_command_line(int argc, const char* const* argv) {
  Args args;
  const std::string program =
      argc > 0 && argv[0] != nullptr ? std::filesystem::path(argv[0]).filename().string() : "quorvan2";
  CLI::App app("Directory size analyzer", program);
  std::string snapshot, portable_dir, scan_mft;
  auto* snapshot_opt = app.add_option("-s,--snapshot", snapshot, "Path to a snapshot file to load")
                           ->type_name("SNAPSHOT");
  app.add_flag("--portable", args.portable,
               "Use a directory next to the executable for snapshots and settings (creates it if missing)");
  auto* portable_opt =
      app.add_option("--portable-dir", portable_dir,
                     "Use this directory for portable data (snapshots + settings). Mainly for testing. Implies "
                     "portable mode")
          ->type_name("PORTABLE_DIR");
  auto* mft_opt = app.add_option("--scan-mft", scan_mft,
                                 "(Windows) Restart as admin and scan this drive root using NTFS MFT. Used internally "
                                 "when user chooses \"Restart as admin (MFT scan)\"")
                      ->type_name("SCAN_MFT");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    app.exit(e);
    return 0;
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }
  // The counts tell an option that was given from one left out, so these fields stay empty unless
  // the user set them.
  if (snapshot_opt->count() > 0) args.snapshot = snapshot;
  if (portable_opt->count() > 0) args.portable_dir = portable_dir;
  if (mft_opt->count() > 0) args.scan_mft = scan_mft;
  return args;
}

std::optional<std::string> executable_folder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path().string();
}

std::optional<std::string> resolve_portable_root(const Args& args, const std::optional<std::string>& exe_folder) {
  // An explicit directory beats the flag, and the flag beats detection. With neither, a program in
  // /opt/q runs portably from /opt/q only if /opt/q/snapshots is already a directory.
  if (args.portable_dir) return args.portable_dir;
  if (args.portable) return exe_folder;
  if (exe_folder) {
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::path(*exe_folder) / "snapshots", ec) && !ec) return exe_folder;
  }
  return std::nullopt;
}

}  // namespace qv
