#pragma once
// The frame sequence that the window shell and the headless test harness
// share, so tests drive exactly the production input path.

namespace qv::ui {

class UiContext;
class ImGuiInputBridge;

// Sets up a toolkit context the way the application uses it: our key map,
// keyboard navigation off, no ini file, no cursor changes by the toolkit.
void configure_toolkit();

// Feeds this frame's input, starts the toolkit's frame and the context's
// per-frame state. True when input waits for the next frame (the caller
// asks for that frame).
bool begin_ui_frame(UiContext& ui, ImGuiInputBridge& bridge, float delta_seconds, float width, float height);
// Ends the frame: a repaint request when a window appeared hidden (a popup
// is measured in its first frame), focus bookkeeping, the pointer's shape,
// the toolkit's render (draw data ready).
void end_ui_frame(UiContext& ui, ImGuiInputBridge& bridge);

}  // namespace qv::ui
