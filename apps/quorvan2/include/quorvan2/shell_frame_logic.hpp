#pragma once
// The shell's per-frame logic: what no view owns. The frame hook runs at
// the start of every interface pass: the CJK fonts, the window title, the
// shortcuts of the application commands, the debounced search text, the
// background search, the scan-rate sampler and the repaint schedule. The
// window step runs with the logic step.
//
// Interface thread only; nothing here waits without bound.

#include <span>
#include <string_view>

#include "app_fs/render_context.hpp"
#include "uiutils/command.hpp"

namespace qv {

// Whether a language tag needs the CJK fonts: its language subtag is zh, ja
// or ko, or a later subtag is one of the CJK scripts (Bopo, Hanb, Hang,
// Hans, Hant, Hrkt, Jpan, Kore); "_" counts as "-", letters in any case.
bool is_cjk_language(std::string_view tag);

// The first enabled command (registration order) whose effective shortcut
// was pressed runs; its presses are consumed. Commands without shortcuts,
// disabled and hidden ones are passed over and leave their presses. Nothing
// runs while the palette or a modal is open. Answers whether one ran.
bool dispatch_shortcuts(RenderContext& app, ui::UiContext& ui, std::span<const std::unique_ptr<ui::Command>> commands);

// The frame hook.
void shell_frame_logic(RenderContext& app, ui::UiContext& ui, const ui::CommandRegistry& registry);

// The window step, where the drive eject and the pending "remove and
// ignore" run.
void pending_shell_requests(RenderContext& app, ui::UiContext& ui);
// The window step of copy, move, trash and extraction: starts a pending
// operation, and holds a close request while one runs (cancelling it),
// closing the window once nothing runs any more; then the queued node
// scans (a close request cancels them), so that an operation that ends
// here (cancelled before it started) leaves them free in the same frame.
void file_operation_step(RenderContext& app, ui::UiContext& ui);

// The application commands of this run, kept for the item context menus
// (their hashing entries): set by the frame hook every frame (a StateMap
// resource; the registry lives as long as the window).
struct RegisteredAppCommands {
  const ui::CommandRegistry* registry = nullptr;
};

}  // namespace qv
