/*
 * Offers archive scanning and collects passwords for archives. The scan command queues a file
 * dialog whose answer starts the scan on a later frame, so the command's availability and the
 * answer both check for a running file operation. Passwords pass through the shared
 * ArchivePasswordState: a frame hook runs the intake, and a floating window draws a block for each
 * pending entry, which is then applied or dismissed by its archive path.
 */
#include "fsviews/archive_module.hpp"

#include <imgui.h>

#include <algorithm>

#include "app/dialogs/file_dialog.hpp"
#include "app_command.hpp"
#include "app_fs/jobs/archive_passwords.hpp"
#include "app_fs/jobs/snapshot_starters.hpp"
#include "fsutils/unicode.hpp"
#include "fsviews/file_commands.hpp"
#include "fsviews/node_scan_commands.hpp"
#include "fsviews/snapshot_commands.hpp"
#include "panel_widgets.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/imgui_ext/widgets.hpp"

namespace qv {
namespace {

// The command base keeps just a span over these keys, so the array needs static storage; a local
// array would leave the span dangling.
constexpr ui::Shortcut open_archive_keys[] = {ui::Shortcut::cmd(ui::Key::O)};

// The known archive formats' extensions, in the formats' order.
constexpr std::string_view archive_extensions[] = {
    "ace", "arc", "arj", "zoo", "sq",  "sq2", "qqq", "sqz", "Z",   "gz",      "bz2", "ice", "pi9", "hyp",     "ha",
    "j",   "uc2", "ue2", "lha", "lzh", "zip", "rar", "7z",  "tar", "tgz", "tar.gz", "tbz", "tbz2", "tar.bz2", "tar.Z",
};

// A file operation may have started while the dialog was open, so availability is asked again
// here. If one is running, the chosen path is dropped without a message.
void scan_chosen_archive(RenderContext& app, std::string path) {
  if (busy_disabled_reason(app)) return;
  start_archive_file_scan(app, std::move(path));
}

class StartArchiveScan final : public AppCommand {
 public:
  StartArchiveScan()
      : AppCommand("start_archive_scan", "cmd-start-archive-label", "cmd-start-archive-desc", ui::icons::open_archive,
                   open_archive_keys) {}
  std::optional<ui::DisabledReason> disabled_reason(const RenderContext& app) const override {
    return busy_disabled_reason(app);
  }
  // True means the dialog was queued, not that a scan has started.
  bool run(RenderContext& app, ui::UiContext&) override {
    std::vector<std::string> globs;
    for (const std::string& p : archive_filter_patterns()) globs.push_back(case_insensitive_glob(p));
    FileDialogRequest request{FileDialogKind::open,
                              std::nullopt,
                              {{l10n::tr("dialog-filter-archive"), std::move(globs)},
                               {l10n::tr("dialog-filter-all-files"), {"*"}}}};
    queue_file_dialog(app, std::move(request), scan_chosen_archive);
    return true;
  }
};

// `paths` must not alias the live entries: `path` is still read after applying may have removed
// the entry it came from.
void draw_entries(RenderContext& app, ui::UiContext& ui, const std::vector<std::string>& paths) {
  ImGui::TextUnformatted(l10n::tr("archive-passwords-intro").c_str());
  ImGui::Dummy(ImVec2(0, 6));
  bool focus_given = false;
  ArchivePasswordState& state = app.state.get_or_create<ArchivePasswordState>();
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    PendingPasswordEntry* entry = state.find(path);
    if (entry == nullptr) continue;  // applied or dismissed earlier in this frame
    // The index keeps the equally labelled buttons of different entries apart. The push comes
    // after the skip above, so each push meets its pop.
    ImGui::PushID(static_cast<int>(i));
    if (i > 0) {
      ImGui::Separator();
      ImGui::Dummy(ImVec2(0, 6));
    }
    ImGui::TextUnformatted(unicode::to_lossy(path).c_str());
    const std::string field_id = "archive_password/" + path;
    // One field can hold the focus, so the first entry asking for it wins. Later entries keep
    // their flag and get their turn on a following frame.
    if (!focus_given && entry->request_focus) {
      // ImGui hashes this id together with the pushed index, so it has to be computed after PushID
      // to name the field of this entry.
      ui.focus().request_focus(ImGui::GetID(("##" + field_id).c_str()));
      focus_given = true;
      entry->request_focus = false;
      app.repaint->request_repaint();
    }
    ui::TextFieldOptions options;
    options.password = true;
    options.width = 220;
    // The field edits the entry's own text: no other copy is made.
    const ui::TextFieldResponse field = ui::text_field(ui, field_id, entry->password, options);
    if (field.changed) app.repaint->request_repaint();
    const bool has_text = !entry->password.empty();
    // Submitting an empty field does nothing; the Apply button is likewise tied to the field
    // having text.
    bool apply = field.submitted && has_text;
    bool dismiss = field.cancelled;
    if (recorded_button(ui, l10n::tr("app-btn-apply"), has_text)) apply = true;
    ImGui::SameLine();
    if (recorded_button(ui, l10n::tr("common-dismiss"), true)) dismiss = true;
    ImGui::PopID();
    if (apply || dismiss) ui::wipe_text_field_state();
    // If both flags are set in one frame, applying goes first. `entry` may be gone by then, so the
    // dismissal uses the path alone.
    if (apply) apply_archive_password(app, path, entry->password);
    if (dismiss) dismiss_archive_password(app, path);
  }
}

}  // namespace

// Reduces each extension to its last part in lower case: "tar.gz" gives "gz", whose glob still
// matches a name ending in ".tar.gz".
std::vector<std::string> archive_filter_patterns() {
  std::vector<std::string> out;
  for (std::string_view ext : archive_extensions) {
    while (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
    if (size_t dot = ext.rfind('.'); dot != std::string_view::npos) ext.remove_prefix(dot + 1);
    std::string pattern(ext);
    for (char& c : pattern)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out.push_back(std::move(pattern));
  }
  std::sort(out.begin(), out.end());
  // unique() drops equal neighbours only, which is why the sort comes first. "Z" and "tar.Z" both
  // arrive as "z" and leave one pattern.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Expects a lower-case extension without its dot: "7z" gives "*.7[zZ]". An upper-case letter
// passes through unchanged and would match only itself.
std::string case_insensitive_glob(std::string_view pattern) {
  std::string out = "*.";
  for (char c : pattern) {
    if (c >= 'a' && c <= 'z') {
      out += '[';
      out += c;
      out += static_cast<char>(c - 'a' + 'A');
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

std::unique_ptr<ui::Command> start_archive_scan_command() { return std::make_unique<StartArchiveScan>(); }

void draw_archive_passwords_window(RenderContext& app, ui::UiContext& ui) {
  ArchivePasswordState* state = app.state.get<ArchivePasswordState>();
  if (state == nullptr || state->entries.empty()) return;
  // The drawing loop walks a copy of the paths: entries applied or
  // dismissed meanwhile leave the live list only.
  std::vector<std::string> paths;
  for (const auto& e : state->entries) paths.push_back(e->archive_path);
  ui::FloatingWindowOptions options;
  options.x = 120;
  options.y = 120;
  // ImGui takes the window's identity from the part after "###", so the translated title can
  // change without making it a different window.
  ui::floating_window(ui, l10n::tr("archive-passwords-window-title") + "###archive_passwords", nullptr, options,
                      [&] { draw_entries(app, ui, paths); });
}

void ArchiveModule::register_module(AppBuilder& builder) {
  builder.add_command(start_archive_scan_command());
  std::vector<std::unique_ptr<ui::NodeCommand>> node_commands;
  node_commands.push_back(extract_to_command());
  node_commands.push_back(scan_archive_command());
  builder.add_node_commands(std::move(node_commands));
  // The intake is a hook of its own because the window's drawing returns early while no entry is
  // pending.
  builder.add_frame_hook([](RenderContext& app, ui::UiContext&, const ui::CommandRegistry&) {
    pending_password_intake(app);
  });
  builder.add_named_window("archive_passwords", [](RenderContext& app, ui::UiContext& ui, const ui::CommandRegistry&) {
    draw_archive_passwords_window(app, ui);
  });
}

}  // namespace qv
