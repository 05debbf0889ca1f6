/*
 * Starts the application from its launch options. launch_app makes the portable folders if a root
 * was given, begins decoding the icon on another thread, fills the builder, the window options and
 * the capture, and then enters the window shell. The shell gets a callback that creates the
 * application from the builder and the capture.
 */
#include "app/launch.hpp"

#include <stb/stb_image.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <system_error>

#include "app/application.hpp"
#include "app/shell/kv_store.hpp"
#include "app/shell/window_shell.hpp"

extern "C" {
extern const unsigned char qv_embed_window_icon[], qv_embed_window_icon_end[];
}

namespace qv {
namespace {

WindowIcon decode_window_icon() {
  int w = 0, h = 0, channels = 0;
  // The final 4 asks for RGBA whatever the image holds, so the buffer has four bytes per pixel;
  // `channels` receives the image's own count.
  unsigned char* pixels = stbi_load_from_memory(qv_embed_window_icon,
                                                static_cast<int>(qv_embed_window_icon_end - qv_embed_window_icon), &w,
                                                &h, &channels, 4);
  if (pixels == nullptr) fatal("The icon data must be valid");
  WindowIcon icon;
  icon.width = w;
  icon.height = h;
  // Widening before the multiplication keeps the product out of int: 64 by 64 pixels give 16384
  // bytes. The copy must precede the free.
  icon.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
  stbi_image_free(pixels);
  return icon;
}

}  // namespace

// A folder that cannot be made is reported on stderr and does not stop the launch; its path is
// returned all the same, so callers cannot take its existence for granted.
PortableFolders create_portable_folders(const std::string& root) {
  namespace fs = std::filesystem;
  PortableFolders out;
  out.snapshots = (fs::path(root) / "snapshots").string();
  const std::string settings = (fs::path(root) / "settings").string();
  out.settings_file = (fs::path(settings) / "quorvan.settings").string();
  std::error_code ec;
  fs::create_directories(out.snapshots, ec);
  if (ec) std::fprintf(stderr, "Failed to create portable snapshots dir %s: %s\n", out.snapshots.c_str(), ec.message().c_str());
  ec.clear();
  fs::create_directories(settings, ec);
  if (ec) std::fprintf(stderr, "Failed to create portable settings dir %s: %s\n", settings.c_str(), ec.message().c_str());
  return out;
}

Status launch_app(LaunchOptions options) {
  std::optional<PortableFolders> portable;
  if (options.portable_root) portable = create_portable_folders(*options.portable_root);
  // The icon's decode runs beside the window's making.
  std::shared_future<std::optional<WindowIcon>> icon =
      std::async(std::launch::async, [] { return std::optional<WindowIcon>(decode_window_icon()); }).share();
  TitlesAndColumns titles = app_titles_and_columns();

  AppBuilder builder;
  builder.window_title = titles.window_title;
  builder.shell_title = titles.shell_title;
  for (auto& module : options.modules) builder.register_module(std::move(module));

  WindowOptions window;
  // The window's options are taken from the builder here, before the callback below moves it away.
  window.title = builder.window_title;
  window.width = 1000;
  window.height = 700;
  // Narrow enough for a small screen, wide enough for the toolbar's compact
  // row in every interface language.
  window.min_width = 800;
  window.min_height = 480;
  window.icon = icon;
  window.decorated = !builder.custom_chrome;
  window.transparent = builder.custom_chrome;
  if (portable) window.settings_path = portable->settings_file;

  LaunchCapture capture;
  capture.snapshot_arg = std::move(options.snapshot_arg);
  if (portable) capture.portable_snapshots = portable->snapshots;
  capture.scan_mft_arg = std::move(options.scan_mft_arg);
  capture.start_snapshot_load = std::move(options.start_snapshot_load);

  // Captures locals by reference, which live until run_window_shell returns. It moves the builder
  // and the capture out, so it can serve one call.
  auto creator = [&](CreationContext& creation) -> std::unique_ptr<ShellApp> {
    // Waits if the decode is not finished. The future is shared because the window options hold a
    // copy of it too.
    capture.icon = icon.get();
    return create_application(creation, std::move(builder), std::move(capture));
  };
  return run_window_shell(window, creator);
}

}  // namespace qv
