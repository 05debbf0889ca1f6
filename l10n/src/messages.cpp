#include "l10n/messages.hpp"

#include <atomic>
#include <map>
#include <mutex>

namespace qv::l10n {
namespace {

// en-US texts of the ids used before the message catalogue is loaded.
// "{ $name }" stands for the argument `name`.
const std::map<std::string_view, std::string_view>& builtin_texts() {
  static const std::map<std::string_view, std::string_view> texts = {
      {"tree-folder-link", "Folder link"},
      {"tree-folder-not-scanned", "Not scanned"},
      {"tree-link-destination", "Points to: { $target }"},
      {"tree-link-destination-unavailable", "Destination unavailable"},
      {"tree-link-not-scanned", "Linked contents aren't included in this scan."},
      {"tree-special-folder-not-scanned",
       "Contents aren't included because this folder uses a special Windows folder type."},
      {"tree-mount-not-scanned", "Contents aren't included because this folder is a mount on another filesystem."},
      {"search-anywhere", "Search anywhere"},
      {"search-anywhere-help",
       "On: implicit * at both ends (report matches anywhere). Off: report* starts with report; *.ts ends with .ts; "
       "report*.ts does both."},
      {"status-search-timings", "search { $search_ms }ms, sort { $sort_ms }ms"},
      {"classification-technical", "Technical details"},
      {"classification-select", "Select a file or folder to see its classification evidence."},
      // Classification evidence and class labels.
      {"classification-declared", "Declared"},
      {"classification-contextual", "Detected from context"},
      {"classification-heuristic", "Likely"},
      {"classification-inherited", "Inherited from { $path }"},
      {"classification-incomplete", "Some evidence is unavailable or has not been read."},
      {"classification-content-observed", "Stored content evidence; files may have changed since identification."},
      {"classification-covered", "Individual classification skipped; included in { $path }."},
      {"classification-unknown", "Unknown"},
      {"classification-no-match", "No matching rule"},
      {"classification-class-role-cache", "Cache"},
      {"classification-class-role-generated", "Generated"},
      {"classification-class-role-build-output", "Build output"},
      {"classification-class-role-temporary", "Temporary"},
      {"classification-class-role-dependencies", "Dependencies"},
      {"classification-class-role-backup", "Backup"},
      {"classification-class-role-recovery", "Recovery data"},
      {"classification-class-role-logs", "Logs"},
      {"classification-class-role-diagnostics", "Diagnostics"},
      {"classification-class-role-manifest", "Project manifest"},
      {"classification-class-role-dependency-lock", "Dependency lockfile"},
      {"classification-class-repository-git", "Git repository"},
      {"classification-class-repository-metadata", "Repository metadata"},
      {"classification-class-package-application", "Application package"},
      {"classification-class-project-rust", "Rust project"},
      {"classification-class-workspace-cargo", "Cargo workspace"},
      {"classification-class-package-cargo", "Cargo package"},
      {"classification-class-project-python", "Python project"},
      {"classification-class-project-node", "Node project"},
      {"classification-class-project-go", "Go module"},
      {"classification-class-workspace-go", "Go workspace"},
      {"classification-class-project-dotnet", ".NET project"},
      {"classification-class-project-godot", "Godot project"},
      {"classification-class-project-video", "Video project"},
      {"classification-class-project-audio", "Audio project"},
      {"classification-class-environment-python", "Python environment"},
      {"classification-class-library-photos", "Photo library"},
      {"classification-class-library-ebooks", "E-book library"},
      {"classification-class-library-games", "Game library"},
      {"classification-class-game-saves", "Saved games"},
      {"classification-class-backup-device", "Device backup"},
      {"classification-class-profile-browser", "Browser profile"},
      {"classification-class-profile-mail", "Mail profile"},
      {"classification-class-generated-previews", "Photo previews"},
      {"classification-class-location-downloads", "Downloads"},
      {"classification-class-location-desktop", "Desktop"},
      {"classification-class-location-documents", "Documents folder"},
      {"classification-class-location-pictures", "Pictures folder"},
      {"classification-class-location-music", "Music folder"},
      {"classification-class-location-videos", "Videos folder"},
      {"classification-class-storage-onedrive", "OneDrive"},
      {"classification-class-cache-browser", "Browser cache"},
      {"classification-class-cache-thumbnails", "Thumbnail cache"},
      {"classification-class-cache-shader", "Shader cache"},
      {"classification-class-cache-packages", "Package cache"},
      {"classification-class-windows-update-downloads", "Windows Update downloads"},
      {"classification-class-windows-previous-installation", "Previous Windows installation"},
      {"classification-class-diagnostics-crash-dumps", "Crash dumps"},
      {"classification-class-diagnostics-error-reports", "Windows error reports"},
      {"classification-class-mail-outlook", "Outlook data"},
      {"classification-class-recovery-office", "Office recovery files"},
      {"classification-class-package-installer", "Installation packages"},
      {"classification-class-storage-trash", "Trash"},
      {"classification-class-storage-cloud-placeholder", "Cloud placeholder"},
      {"classification-class-download-incomplete", "Incomplete download"},
      {"classification-class-content-image", "Images"},
      {"classification-class-content-audio", "Audio"},
      {"classification-class-content-document", "Documents"},
      {"classification-class-container-archive", "Archive"},
      {"classification-class-data-sqlite", "SQLite database"},
      {"classification-class-format-png", "PNG image"},
      {"classification-class-format-jpeg", "JPEG image"},
      {"classification-class-format-gif", "GIF image"},
      {"classification-class-format-webp", "WebP image"},
      {"classification-class-format-tiff", "TIFF image"},
      {"classification-class-format-pdf", "PDF document"},
      {"classification-class-format-wave", "WAVE audio"},
      {"classification-class-format-flac", "FLAC audio"},
      {"classification-class-format-zip", "ZIP container"},
      {"classification-class-format-gzip", "Gzip archive"},
      {"classification-class-format-7zip", "7-Zip archive"},
      {"classification-class-type-videos", "Videos"},
      {"classification-class-type-temporary-files", "Temporary Files"},
      {"classification-class-type-text", "Text"},
      {"classification-class-type-applications", "Applications"},
      {"classification-class-type-data", "Data"},
      {"classification-class-type-spreadsheets", "Spreadsheets"},
      {"classification-class-type-presentations", "Presentations"},
      {"classification-class-type-ebooks", "Ebooks"},
      {"classification-class-type-source-code", "Source Code"},
      {"classification-class-type-web", "Web"},
      {"classification-class-type-fonts", "Fonts"},
      {"classification-class-type-3d-models", "3D Models"},
      {"classification-class-type-cad-engineering", "CAD/Engineering"},
      {"classification-class-type-gis-geo", "GIS/Geo"},
      {"classification-class-type-virtual-machines", "Virtual Machines"},
      {"classification-class-type-containers-images", "Containers/Images"},
      {"classification-class-type-backups", "Backups"},
      {"classification-class-type-certificates-crypto", "Certificates/Crypto"},
      {"classification-class-type-email", "Email"},
      {"classification-class-type-configs-infra", "Configs/Infra"},
      {"classification-class-type-logs-traces", "Logs/Traces"},
      {"classification-class-type-scientific-research", "Scientific/Research"},
      {"classification-class-type-game-assets", "Game Assets"},
      {"classification-class-type-firmware-embedded", "Firmware/Embedded"},
      {"classification-class-type-accounting-finance", "Accounting/Finance"},
      // Background jobs.
      {"common-busy", "Busy"},
      {"err-folder-path-missing", "Folder path no longer exists"},
  };
  return texts;
}

class BuiltinSource final : public MessageSource {
 public:
  std::string format(std::string_view id, const MessageArgs& args) const override {
    auto it = builtin_texts().find(id);
    if (it == builtin_texts().end()) return std::string(id);
    std::string out;
    std::string_view text = it->second;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t open = text.find("{ $", pos);
      if (open == std::string_view::npos) break;
      size_t close = text.find(" }", open);
      if (close == std::string_view::npos) break;
      out.append(text.substr(pos, open - pos));
      std::string_view name = text.substr(open + 3, close - open - 3);
      for (const auto& [key, value] : args)
        if (key == name) out += value;
      pos = close + 2;
    }
    out.append(text.substr(pos));
    return out;
  }
};

std::mutex g_mutex;
std::shared_ptr<const MessageSource> g_source;

std::shared_ptr<const MessageSource> current() {
  std::lock_guard lock(g_mutex);
  if (!g_source) g_source = std::make_shared<BuiltinSource>();
  return g_source;
}

}  // namespace

void install_message_source(std::shared_ptr<const MessageSource> source) {
  std::lock_guard lock(g_mutex);
  g_source = std::move(source);
}

void language_loader_init() { current(); }

std::string tr(std::string_view id, const MessageArgs& args) { return current()->format(id, args); }

}  // namespace qv::l10n
