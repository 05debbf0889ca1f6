#pragma once
// HeadlessUi: a real toolkit context without a window or GL, for tests. The
// display is 1000 × 700 points, each frame lasts 1/60 s on a fake clock,
// the embedded fonts are built once per process, viewport requests and the
// clipboard are recorded, and accessibility records are on.
//
// Scripted input goes through the production input bridge and spans
// frames as real input does: a click is a press frame and a release frame.
// One HeadlessUi per test; not thread-safe.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "uiutils/imgui_ext/font_set.hpp"
#include "uiutils/imgui_ext/imgui_input_bridge.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/testing/recording_viewport.hpp"

struct ImGuiContext;

namespace qv::ui::testing {

class HeadlessUi {
 public:
  // The window's size until set_window_size().
  static constexpr float width = 1000, height = 700;
  static constexpr float frame_seconds = 1.0f / 60.0f;

  HeadlessUi();
  ~HeadlessUi();
  HeadlessUi(const HeadlessUi&) = delete;
  HeadlessUi& operator=(const HeadlessUi&) = delete;

  UiContext& ui() { return *ui_; }
  RecordingViewport& viewport() { return viewport_; }
  FakeClock& clock() { return clock_; }
  FontSet& fonts();
  // Drops the shared fonts (and any fallback faces a test added to them):
  // the next HeadlessUi builds them anew, with room for fallback glyphs in
  // the atlas as the window keeps it, or (the default, quicker to build)
  // without. Only while no HeadlessUi exists.
  static void reset_fonts(bool room_for_fallbacks = false);
  const std::string& clipboard() const { return clipboard_; }
  // The window's size from the next frame on.
  void set_window_size(float w, float h) { size_ = {w, h}; }

  // Queued input (applied from the next frame on).
  void move(float x, float y);
  void press(int button = 0, Modifiers mods = {});
  void release(int button = 0, Modifiers mods = {});
  void click(float x, float y, int button = 0);  // move, press and release
  void key(Key key, Modifiers mods = {});         // press and release
  void key_down(Key key, Modifiers mods = {});
  void key_up(Key key, Modifiers mods = {});
  void text(std::string_view utf8);
  void scroll(float notches);
  void raw(const RawEvent& event) { bridge_.push(event); }

  using DrawFn = std::function<void(UiContext&)>;
  // One frame: a font update when one is due, input, the toolkit's
  // frame, `draw`, the render. Answers whether input waits for another frame.
  bool frame(const DrawFn& draw);
  // Frames until no input waits (at most `limit`); the number run.
  int settle(const DrawFn& draw, int limit = 16);
  int frames_run() const { return frames_; }

  // Whether a repaint is due now (taken: the next call answers anew).
  bool repaint_due();

  // The colour (packed, straight alpha) of the topmost solid (non-text)
  // triangle covering the point in the last frame, or none.
  std::optional<uint32_t> filled_at(float x, float y) const;
  // The boxes of the glyphs drawn in the last frame, centred inside `area`,
  // that their clip rectangle cuts at its left or right edge: text that ran
  // past the room it was given (glyphs wholly outside are never drawn).
  std::vector<Rect> cut_glyphs(const Rect& area) const;

 private:
  FakeClock clock_;
  RecordingViewport viewport_;
  ImGuiInputBridge bridge_;
  ImGuiContext* context_ = nullptr;
  std::unique_ptr<UiContext> ui_;
  std::string clipboard_;
  Modifiers held_;
  int frames_ = 0;
  std::pair<float, float> size_{width, height};
};

}  // namespace qv::ui::testing
