#pragma once
// Archive scans, extraction and archive passwords. Module id "archive":
// the command start_archive_scan (open an archive file as a snapshot of
// its own), the item command scan_archive, the per-frame password intake
// and the "archive_passwords" window.

#include <string>
#include <vector>

#include "app/builder.hpp"

namespace qv {

class ArchiveModule final : public AppModule {
 public:
  std::string_view name() const override { return "archive"; }
  void register_module(AppBuilder& builder) override;
};

// The 27 file-name patterns of the archive filter: every extension of the
// known archive formats, its last part only, lower-cased, sorted by bytes,
// each once ("7z" … "zoo").
std::vector<std::string> archive_filter_patterns();

// A pattern as the dialog's glob, matching either case ("zip" →
// "*.[zZ][iI][pP]"), so "BACKUP.ZIP" and ".Z" files show.
std::string case_insensitive_glob(std::string_view pattern);

std::unique_ptr<ui::Command> start_archive_scan_command();

// The "archive_passwords" window: one masked field per waiting archive with
// Apply (Enter) and Dismiss (Escape); shown while any archive waits.
void draw_archive_passwords_window(RenderContext& app, ui::UiContext& ui);

}  // namespace qv
