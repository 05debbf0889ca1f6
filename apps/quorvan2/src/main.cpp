// The executable's entry point: logging from the environment, the command
// line, portable mode, then the window until it closes.

#include <clocale>
#include <cstdio>
#include <variant>

#include "app/launch.hpp"
#include "app_fs/jobs/snapshot_load.hpp"
#include "fsclassify/classification_rules.hpp"
#include "fsutils/log.hpp"
#include "fsutils/malloc_tuning.hpp"
#include "quorvan2/command_line.hpp"
#include "quorvan2/modules.hpp"

int main(int argc, char** argv) {
  qv::tune_malloc();
  qv::log::init_window_logging();
  std::setlocale(LC_CTYPE, "C.UTF-8");
  // Snapshots without rules of their own, however they arrive (scan, load,
  // archive scan), take their archive and folder flags from the built-in ones.
  qv::install_builtin_classification_rules();
  auto parsed = qv::parse_command_line(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const qv::Args& args = std::get<qv::Args>(parsed);

  qv::LaunchOptions options;
  options.snapshot_arg = args.snapshot;
  options.portable_root = qv::resolve_portable_root(args, qv::executable_folder());
  options.scan_mft_arg = args.scan_mft;
  options.modules = qv::ui_modules();
  options.start_snapshot_load = [](qv::RenderContext& app, std::string path) {
    qv::start_snapshot_load(app, std::move(path), false);
  };
  auto result = qv::launch_app(std::move(options));
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().display().c_str());
    return 1;
  }
  return 0;
}
