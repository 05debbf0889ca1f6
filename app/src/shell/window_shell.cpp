/*
 * Opens a GLFW window with an OpenGL context, sets up Dear ImGui on it and runs the application's
 * frame loop until a close request is not cancelled. GLFW callbacks turn events into bridge
 * entries and set flags in Shell; the loop reads those flags to decide whether to run a frame or
 * sleep. A frame takes the input, runs the application and draws only if the result looks
 * different or the window was damaged. Window requests made during a frame go through
 * GlfwViewport. Settings are loaded before the application is created and saved at intervals and
 * at the end.
 */
#include "app/shell/window_shell.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/shell/cursors.hpp"
#include "app/shell/font_texture.hpp"
#include "app/shell/glfw_input.hpp"
#include "app/shell/kv_store.hpp"
#include "app/shell/ui_probe.hpp"
#include "app/dialogs/file_dialog.hpp"
#include "app/shell/x11_window_ops.hpp"
#include "fsutils/log.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/font_set.hpp"
#include "uiutils/imgui_ext/frame.hpp"
#include "uiutils/imgui_ext/imgui_input_bridge.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv {
namespace {

constexpr std::string_view log_module = "app::shell";

// GLFW's error callback carries no user pointer, so the text is held here between the callback and
// the failure path that reports it.
std::string& last_glfw_error() {
  static std::string text;
  return text;
}

// Counts this thread's processor time, so waiting for the display or for events adds next to
// nothing.
double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// The window requests of the interface, carried out between frames.
class GlfwViewport final : public ui::ViewportCommands {
 public:
  GlfwViewport(GLFWwindow* window, float min_width, float min_height)
      : window_(window), min_width_(min_width), min_height_(min_height) {}

  void minimize() override { glfwIconifyWindow(window_); }
  void set_maximized(bool maximized) override {
    if (maximized) {
      glfwMaximizeWindow(window_);
    } else {
      glfwRestoreWindow(window_);
    }
  }
  // Only notes the wish. The empty event ends a wait in the loop, which then runs a frame where
  // the application sees the request and may cancel it.
  void close() override {
    close_pending_ = true;
    glfwPostEmptyEvent();
  }
  void cancel_close() override { cancelled_ = true; }
  void start_move() override { start_drag(std::nullopt); }
  void start_resize(ui::ResizeDirection d) override { start_drag(d); }
  void set_cursor(ui::CursorShape shape) override { cursor_ = shape; }
  void set_title(const std::string& title) override { glfwSetWindowTitle(window_, title.c_str()); }

  // Frame boundaries.
  bool take_close_request() {
    // Joins the interface's own close with the window manager's and clears both, so one request is
    // shown to one frame. Clearing cancelled_ keeps an earlier refusal from voiding this request.
    bool r = close_pending_ || glfwWindowShouldClose(window_);
    close_pending_ = false;
    glfwSetWindowShouldClose(window_, GLFW_FALSE);
    cancelled_ = false;
    return r;
  }
  bool cancelled() const { return cancelled_; }
  bool close_pending() const { return close_pending_; }
  ui::CursorShape cursor() const { return cursor_; }

  // The emulated move or resize (no window manager): follows the pointer
  // while the primary button is down. True while one runs.
  bool follow_drag() {
    // Called by the loop between frames. It polls the button rather than waiting for a release
    // event, and works out the whole rectangle anew from the start of the drag, so rounding does
    // not add up.
    if (!drag_) return false;
    if (glfwGetMouseButton(window_, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) {
      drag_.reset();
      return false;
    }
    double cx = 0, cy = 0;
    glfwGetCursorPos(window_, &cx, &cy);
    int wx = 0, wy = 0;
    glfwGetWindowPos(window_, &wx, &wy);
    // The cursor is given relative to the window, which itself moves, so the two are added to get
    // a screen position. With the window at 100 and the cursor at 50 that is 150; a drag begun at
    // 140 has gone 10.
    const float sx = static_cast<float>(wx + cx), sy = static_cast<float>(wy + cy);
    const ui::Rect r =
        dragged_window_rect(drag_->start_rect, drag_->resize, sx - drag_->start_x, sy - drag_->start_y, min_width_,
                            min_height_);
    glfwSetWindowPos(window_, static_cast<int>(std::lround(r.x0)), static_cast<int>(std::lround(r.y0)));
    if (drag_->resize)
      glfwSetWindowSize(window_, static_cast<int>(std::lround(r.width())), static_cast<int>(std::lround(r.height())));
    return true;
  }
  // Set when the window manager took the pointer: the release it keeps.
  bool take_released_by_wm() {
    // Reading clears the flag, so one taken drag yields one made-up release.
    bool r = released_by_wm_;
    released_by_wm_ = false;
    return r;
  }

 private:
  // An empty resize means a plain move. The start point and rectangle are in screen coordinates.
  struct Drag {
    std::optional<ui::ResizeDirection> resize;
    float start_x, start_y;
    ui::Rect start_rect;
  };

  // Asks the window manager first, and falls back to follow_drag when it does not take the
  // request.
  void start_drag(std::optional<ui::ResizeDirection> resize) {
    if (start_wm_moveresize(window_, moveresize_direction(resize))) {
      released_by_wm_ = true;
      return;
    }
    // Anchored where the button went down, not where the drag was noticed:
    // the point taken stays under the pointer.
    const ImVec2 pressed = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left];
    int wx = 0, wy = 0, ww = 0, wh = 0;
    glfwGetWindowPos(window_, &wx, &wy);
    glfwGetWindowSize(window_, &ww, &wh);
    drag_ = Drag{resize, static_cast<float>(wx) + pressed.x, static_cast<float>(wy) + pressed.y,
                 ui::Rect{static_cast<float>(wx), static_cast<float>(wy), static_cast<float>(wx + ww),
                          static_cast<float>(wy + wh)}};
  }

  GLFWwindow* window_;
  float min_width_, min_height_;  // of the shell's own resizing
  bool close_pending_ = false;
  bool cancelled_ = false;
  bool released_by_wm_ = false;
  ui::CursorShape cursor_ = ui::CursorShape::Default;
  std::optional<Drag> drag_;
};

// Reached by the callbacks through the window's user pointer, so it must outlive the window. GLFW
// calls them on the thread that handles its events, the one running the loop, so no lock is
// needed.
struct Shell {
  GLFWwindow* window = nullptr;
  ui::ImGuiInputBridge bridge;
  // Set by every callback and cleared at the start of a frame; the loop runs a frame when it finds
  // it set.
  bool input_arrived = false;
  // The window's pixels may no longer show the last frame (exposed,
  // resized, restored): the next frame is drawn even when unchanged.
  bool damaged = true;
};

// What a frame would put on screen: its draw lists (vertices, indices and
// commands), the display and framebuffer sizes and the clear colour. Equal
// hashes mean the frame looks the same as the one on screen.
uint64_t frame_look_hash(const ImDrawData* data, std::array<float, 4> clear, int fw, int fh) {
  uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](std::string_view bytes) {
    // Folds the old hash into the new one, so the order of the parts counts as well as their
    // content.
    h ^= std::hash<std::string_view>{}(bytes) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  };
  // Hashes the raw bytes of a value, which suits types without padding. The draw commands below go
  // in field by field, which keeps padding bytes out.
  const auto mix_value = [&mix](const auto& v) { mix(std::string_view(reinterpret_cast<const char*>(&v), sizeof v)); };
  mix_value(clear);
  mix_value(fw);
  mix_value(fh);
  // The toolkit has no draw data before its first rendered frame.
  if (data == nullptr) return h;
  mix_value(data->DisplayPos);
  mix_value(data->DisplaySize);
  mix_value(data->FramebufferScale);
  for (int i = 0; i < data->CmdListsCount; ++i) {
    const ImDrawList* list = data->CmdLists[i];
    mix(std::string_view(reinterpret_cast<const char*>(list->VtxBuffer.Data),
                         static_cast<size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert)));
    mix(std::string_view(reinterpret_cast<const char*>(list->IdxBuffer.Data),
                         static_cast<size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx)));
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      mix_value(cmd.ClipRect);
      mix_value(cmd.TextureId);
      mix_value(cmd.VtxOffset);
      mix_value(cmd.IdxOffset);
      mix_value(cmd.ElemCount);
      mix_value(cmd.UserCallback);
    }
  }
  return h;
}

// Valid only after the user pointer is set, as the callbacks do not test for null.
Shell* shell_of(GLFWwindow* w) { return static_cast<Shell*>(glfwGetWindowUserPointer(w)); }

void mark_damaged(GLFWwindow* w) {
  shell_of(w)->input_arrived = true;
  shell_of(w)->damaged = true;
}

// The callbacks only queue events and set flags; the interface itself sees the input later, when
// the frame begins.
void install_callbacks(GLFWwindow* window) {
  glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
    Shell* s = shell_of(w);
    const char* name = glfwGetKeyName(key, scancode);
    auto k = key_from_glfw(key, name);
    // A repeat counts as down, and is told apart by the last argument of key_event.
    const bool down = action != GLFW_RELEASE;
    // Modifier keys alone update the held modifiers (no key).
    auto m = modifiers_from_glfw(mods);
    // X11 reports the modifiers as they were before the event: pressing Ctrl arrives without its
    // bit, and releasing it still with it. The key's own direction corrects that.
    if (key == GLFW_KEY_LEFT_CONTROL || key == GLFW_KEY_RIGHT_CONTROL) m.ctrl = down;
    if (key == GLFW_KEY_LEFT_SHIFT || key == GLFW_KEY_RIGHT_SHIFT) m.shift = down;
    if (key == GLFW_KEY_LEFT_ALT || key == GLFW_KEY_RIGHT_ALT) m.alt = down;
    if (key == GLFW_KEY_LEFT_SUPER || key == GLFW_KEY_RIGHT_SUPER) m.super = down;
    s->bridge.push(ui::RawEvent::key_event(k.value_or(ui::Key{}), down, m, action == GLFW_REPEAT));
    s->input_arrived = true;
  });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int ch) {
    shell_of(w)->bridge.push(ui::RawEvent::text(static_cast<char32_t>(ch)));
    shell_of(w)->input_arrived = true;
  });
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
    shell_of(w)->bridge.push(ui::RawEvent::mouse_move(static_cast<float>(x), static_cast<float>(y)));
    shell_of(w)->input_arrived = true;
  });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
    // The toolkit's mark for no mouse position; without it the last widget under the pointer would
    // stay hovered.
    if (!entered) shell_of(w)->bridge.push(ui::RawEvent::mouse_move(-FLT_MAX, -FLT_MAX));
    shell_of(w)->input_arrived = true;
  });
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int mods) {
    shell_of(w)->bridge.push(ui::RawEvent::mouse_button(button, action == GLFW_PRESS, modifiers_from_glfw(mods)));
    shell_of(w)->input_arrived = true;
  });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double dx, double dy) {
    shell_of(w)->bridge.push(ui::RawEvent::scroll(static_cast<float>(dx), static_cast<float>(dy)));
    shell_of(w)->input_arrived = true;
  });
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int focused) {
    shell_of(w)->bridge.push(ui::RawEvent::focus(focused != 0));
    shell_of(w)->input_arrived = true;
  });
  glfwSetWindowRefreshCallback(window, mark_damaged);
  glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int, int) { mark_damaged(w); });
  glfwSetWindowMaximizeCallback(window, [](GLFWwindow* w, int) { mark_damaged(w); });
  glfwSetWindowIconifyCallback(window, [](GLFWwindow* w, int) { mark_damaged(w); });
  // GLFW has already set the should-close flag when this runs. The window stays open, and the next
  // frame hands the request to the application.
  glfwSetWindowCloseCallback(window, [](GLFWwindow* w) { shell_of(w)->input_arrived = true; });
}

void read_viewport_state(GLFWwindow* window, ui::ViewportState& s) {
  int x = 0, y = 0, w = 0, h = 0;
  glfwGetWindowPos(window, &x, &y);
  glfwGetWindowSize(window, &w, &h);
  s.outer = ui::Rect{static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w), static_cast<float>(y + h)};
  s.maximized = glfwGetWindowAttrib(window, GLFW_MAXIMIZED) == GLFW_TRUE;
  s.minimized = glfwGetWindowAttrib(window, GLFW_ICONIFIED) == GLFW_TRUE;
  s.focused = glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE;
  // A window has a monitor only while it is full screen.
  s.fullscreen = glfwGetWindowMonitor(window) != nullptr;
  float sx = 1, sy = 1;
  glfwGetWindowContentScale(window, &sx, &sy);
  // The horizontal scale stands for both directions; a scale of zero or less falls back to 1.
  s.pixels_per_point = sx > 0 ? sx : 1.0f;
}

// Gathers everything into the store first and flushes once, so a save is at most one write. With
// values unchanged, flush writes nothing.
void save_all(ShellApp& app, ui::UiContext& ui, KvStore* store) {
  if (store == nullptr) return;
  app.save(*store);
  if (app.persist_widget_memory()) store->set("ui_memory", ui.memory().serialize());
  std::size_t size = 0;
  const char* ini = ImGui::SaveIniSettingsToMemory(&size);
  // The text belongs to the toolkit and is reused by it, hence the copy.
  store->set("imgui_ini", std::string(ini, size));
  // Tells the toolkit that its settings have been saved, which it leaves to the caller when it has
  // no ini file name.
  ImGui::GetIO().WantSaveIniSettings = false;
  (void)store->flush();
}

}  // namespace

// Returns an error only when GLFW cannot start or the window cannot be made. Missing settings or
// fonts are survived.
Status run_window_shell(const WindowOptions& options, const AppCreator& creator) {
  // The font bake needs neither the window nor the toolkit's context: it
  // runs on a worker while the display connection and the GL context are
  // made, the slowest two steps of the start. No toolkit context may exist
  // until it is joined (the toolkit's allocator counts into the current one).
  ImFontAtlas atlas;
  ui::FontSet fonts;
  fonts.set_icon_code_points(ui::icon_code_points());
  // Room for fallback glyphs, touched here, off the interface thread.
  fonts.keep_room_for_fallbacks(true);
  bool fonts_built = false;
  std::thread bake([&] { fonts_built = fonts.build(atlas, 1.0f); });
  // Destroying a joinable thread ends the program, so the early returns below need this. It is
  // declared after the atlas, the fonts and the flag the worker writes, and so joins before they
  // are destroyed.
  struct Join {
    std::thread& t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  } join_bake{bake};

  // Installed before glfwInit, so that the reason for a failed start is caught too.
  glfwSetErrorCallback([](int, const char* text) { last_glfw_error() = text != nullptr ? text : ""; });
  if (!glfwInit()) {
    return std::unexpected(Error("Failed to open the window").with_cause(last_glfw_error()));
  }
  // Declared this early so that the locals after it are destroyed before GLFW shuts down.
  struct Terminate {
    ~Terminate() { glfwTerminate(); }
  } terminate;

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_DECORATED, options.decorated ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, options.transparent ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_id.c_str());
  GLFWwindow* window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  if (window == nullptr) {
    return std::unexpected(Error("Failed to open the window").with_cause(last_glfw_error()));
  }
  if (options.min_width > 0 || options.min_height > 0)
    glfwSetWindowSizeLimits(window, options.min_width > 0 ? options.min_width : GLFW_DONT_CARE,
                            options.min_height > 0 ? options.min_height : GLFW_DONT_CARE, GLFW_DONT_CARE, GLFW_DONT_CARE);
  glfwMakeContextCurrent(window);
  // Makes a buffer swap wait for the display's refresh, which paces back-to-back frames.
  glfwSwapInterval(1);
  log::debug(log_module, "window open");
  set_file_dialog_parent(x11_parent_text(window));
  if (const auto* icon = options.icon.valid() ? &options.icon.get() : nullptr; icon && *icon && (*icon)->width > 0) {
    // GLFW copies the pixels before it returns and does not write to them; its struct just lacks
    // the const.
    GLFWimage image{(*icon)->width, (*icon)->height, const_cast<unsigned char*>((*icon)->rgba.data())};
    glfwSetWindowIcon(window, 1, &image);
  }

  Shell shell;
  shell.window = window;
  // Must come before the callbacks are installed, since they follow this pointer.
  glfwSetWindowUserPointer(window, &shell);
  install_callbacks(window);

  // Settings.
  std::optional<KvStore> store;
  auto env = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
  std::optional<std::string> settings = options.settings_path;
  // A path given in the options wins. With none found at all there is no store, and the run goes
  // on without saving.
  if (!settings) settings = KvStore::settings_path(std::nullopt, env);
  if (settings) store.emplace(KvStore::open(*settings));

  // Toolkit.
  bake.join();
  // The worker writes this flag, so it may be read only after the join.
  if (fonts_built) log::debug(log_module, "fonts built");
  else log::error(log_module, "The fonts could not be built");
  float sx = 1, sy = 1;
  glfwGetWindowContentScale(window, &sx, &sy);
  // The context borrows the atlas and does not free it, so the atlas must outlive it; it does, as
  // the context is destroyed before this function returns.
  ImGuiContext* context = ImGui::CreateContext(&atlas);
  ui::configure_toolkit();
  ImGuiIO& io = ImGui::GetIO();
  io.FontDefault = fonts.imfont(fonts.style_font(ui::TextStyle::Body));
  io.ClipboardUserData = window;
  io.SetClipboardTextFn = [](void* w, const char* text) { glfwSetClipboardString(static_cast<GLFWwindow*>(w), text); };
  io.GetClipboardTextFn = [](void* w) { return glfwGetClipboardString(static_cast<GLFWwindow*>(w)); };
  if (store) {
    if (auto ini = store->get("imgui_ini")) ImGui::LoadIniSettingsFromMemory(ini->data(), ini->size());
  }
  // GLSL 1.30 is the shading language of the OpenGL 3.0 context asked for above.
  ImGui_ImplOpenGL3_Init("#version 130");
  // The renderer's device objects, but the font texture is ours (one byte
  // per pixel, rows updated in place): the renderer makes its own from a
  // one-pixel stand-in and gives it up at once.
  {
    ImFontAtlas stand_in;
    // The atlas frees these pixels with the toolkit's own allocator when it is destroyed, so they
    // must come from it.
    stand_in.TexPixelsRGBA32 = static_cast<unsigned int*>(IM_ALLOC(sizeof(unsigned int)));
    *stand_in.TexPixelsRGBA32 = 0xFFFFFFFFu;
    stand_in.TexWidth = stand_in.TexHeight = 1;
    io.Fonts = &stand_in;
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    io.Fonts = &atlas;
  }
  auto font_texture = std::make_unique<FontTexture>();
  font_texture->make(atlas);

  // Floors for the emulated resize: a minimum of 0 gives 200 by 150, while a larger one from the
  // options is kept.
  GlfwViewport viewport(window, static_cast<float>(std::max(options.min_width, 200)),
                        static_cast<float>(std::max(options.min_height, 150)));
  auto clock = [] { return ui::Clock::now(); };
  // A repaint request posts an empty event to end the loop's wait. GLFW allows that call from any
  // thread.
  auto ui = std::make_unique<ui::UiContext>(clock, [] { glfwPostEmptyEvent(); }, fonts, viewport);
  if (store) {
    // A memory text that does not load marks the store, so the file is copied aside before a later
    // save replaces it.
    if (auto memory = store->get("ui_memory"); memory && !ui->memory().load(*memory)) store->mark_unreadable("ui_memory");
  }
  CursorSet cursors;
  const char* probe_path = std::getenv("QUORVAN_UI_PROBE");
  UiProbe probe(probe_path != nullptr ? probe_path : "");
  ui->a11y().set_recording(probe.enabled());

  // The application gets the store by plain pointer, null when there is none. The store is
  // declared earlier and outlives it.
  CreationContext creation{*ui, store ? &*store : nullptr};
  std::unique_ptr<ShellApp> app = creator(creation);
  log::debug(log_module, "application created");

  auto next_save = ui::Clock::now() + app->auto_save_interval();
  auto last_frame = ui::Clock::now();
  FrameInfo info;
  // Its starting value does not matter: damaged begins true, so the first frame is drawn whatever
  // its hash.
  uint64_t shown_look = 0;  // frame_look_hash of the frame on screen
  bool run_frame = true;   // the first frame
  bool extra_frame = false;
  for (;;) {
    if (run_frame) {
      // A new atlas (glyphs of fallback faces packed by the font worker)
      // is put together between frames; its cost counts to the frame.
      const double cpu0 = thread_cpu_seconds();
      if (fonts.take_rebuild_request()) {
        const auto t0 = std::chrono::steady_clock::now();
        const ui::AtlasChange change = fonts.update(atlas);
        io.FontDefault = fonts.imfont(fonts.style_font(ui::TextStyle::Body));
        font_texture->follow(atlas, change);
        log::debug(log_module, "font atlas {}: rows {}..{} in {:.1f} ms", change.rebuilt ? "baked anew" : "updated",
                   change.first_row, change.end_row,
                   std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      }
      const auto now = ui::Clock::now();
      const float dt = std::chrono::duration<float>(now - last_frame).count();
      last_frame = now;
      ui->repaint_handle()->take_due(now);
      // The toolkit saw the press but not the release, and would otherwise go on treating the
      // button as held.
      if (viewport.take_released_by_wm()) shell.bridge.push(ui::RawEvent::mouse_button(0, false));
      // Taken and cleared before the interface runs, so that input arriving during the frame sets
      // it again and earns another frame.
      bool had_input = shell.input_arrived;
      shell.input_arrived = false;
      read_viewport_state(window, ui->viewport_state());
      // Filled in before the application runs, so it can answer the request within this same
      // frame.
      ui->viewport_state().close_requested = viewport.take_close_request();
      int w = 0, h = 0, fw = 0, fh = 0;
      glfwGetWindowSize(window, &w, &h);
      glfwGetFramebufferSize(window, &fw, &fh);
      // A window of 800 with a framebuffer of 1600 gives 2. A window without size gives 1 instead
      // of a division by zero.
      io.DisplayFramebufferScale = ImVec2(w > 0 ? static_cast<float>(fw) / w : 1.0f, h > 0 ? static_cast<float>(fh) / h : 1.0f);
      ImGui_ImplOpenGL3_NewFrame();
      ui::begin_ui_frame(*ui, shell.bridge, dt, static_cast<float>(w), static_cast<float>(h));
      // Events held back by the bridge (a release queued behind its press)
      // arrive in a frame of their own: that frame had input too, and what
      // it starts (a click's selection) needs the frame after it.
      had_input = had_input || shell.bridge.had_input();
      app->logic(*ui, info);
      app->ui(*ui, info);
      ui::end_ui_frame(*ui, shell.bridge);
      cursors.apply(window, viewport.cursor());
      const auto clear = app->clear_color();
      // A frame that looks like the one on screen is not drawn again: an
      // idle window woken by a timer (the sidebar's periodic checks) then
      // costs no rendering, which in software GL is most of a frame.
      const uint64_t look = frame_look_hash(ImGui::GetDrawData(), clear, fw, fh);
      if (shell.damaged || look != shown_look) {
        glViewport(0, 0, fw, fh);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
        // Changed only with a swap, because it must describe what is really on screen.
        shown_look = look;
        shell.damaged = false;
      }
      const float cpu = static_cast<float>(thread_cpu_seconds() - cpu0);
      info.previous_cpu_seconds = cpu;
      ++info.frame;

      // Tested after the application has run, when a cancel from this frame is already known.
      const bool closing = ui->viewport_state().close_requested && !viewport.cancelled();
      const auto deadline = ui->repaint_handle()->deadline();
      // Idle means that this frame had no input, no event is held back and no repaint is due yet.
      const bool idle = !had_input && !shell.bridge.pending() && !(deadline && *deadline <= ui::Clock::now());
      if (info.frame == 1) log::debug(log_module, "first frame drawn ({:.1f} ms CPU)", cpu * 1000.0f);
      if (probe.enabled()) {
        // Glyphs on their way change the picture without input.
        std::string members = std::string("\"fonts_pending\":") + (fonts.glyphs_pending() ? "true" : "false");
        if (std::string more = app->probe_members(); !more.empty()) members += "," + more;
        probe.frame(info.frame, idle, ui->viewport_state(), ui->a11y().records(), cpu * 1000.0f, members);
      }
      // The last frame has been drawn and recorded by now; the final save follows the loop.
      if (closing) break;
      // One more frame after input lets hover and release states settle.
      extra_frame = had_input;
    }
    // While an emulated drag runs, frames follow one another without sleeping. The continue also
    // skips the timed save, which waits until the drag ends.
    if (viewport.follow_drag()) {
      run_frame = true;
      glfwPollEvents();
      continue;
    }
    // Sleep until input, the repaint deadline or the save.
    const auto now = ui::Clock::now();
    // The earliest time wins: with a save due in 30 s and a repaint in 0.1 s, the wait lasts 0.1
    // s.
    auto wake = next_save;
    if (auto d = ui->repaint_handle()->deadline()) wake = std::min(wake, *d);
    if (shell.bridge.pending() || extra_frame) wake = now;
    // GLFW's timed wait does not accept a negative time, so a moment already past polls instead.
    if (wake <= now) {
      glfwPollEvents();
    } else {
      glfwWaitEventsTimeout(std::chrono::duration<double>(wake - now).count());
    }
    const auto after = ui::Clock::now();
    if (after >= next_save) {
      save_all(*app, *ui, store ? &*store : nullptr);
      // Counted from now rather than from the missed time, so a long pause leads to one save and
      // not a burst.
      next_save = after + app->auto_save_interval();
    }
    const auto due = ui->repaint_handle()->deadline();
    // A wake for the save alone matches none of these and runs no frame. The two close tests
    // matter because a close must be shown to the application by a frame.
    run_frame = shell.input_arrived || extra_frame || shell.bridge.pending() || (due && *due <= after) ||
                glfwWindowShouldClose(window) || viewport.close_pending();
    // Used up here; the next frame sets it again only if it had input, so one click leads to one
    // settling frame.
    extra_frame = false;
  }

  // Needs the application, the interface and the toolkit's context, so it comes before the
  // teardown.
  save_all(*app, *ui, store ? &*store : nullptr);
  app->on_exit();
  ui->repaint_handle()->detach();
  // The application was given a reference to the interface, so it goes first. The font texture and
  // the renderer go while the GL context still exists, the renderer before the toolkit's context,
  // and the window last.
  app.reset();
  font_texture.reset();
  ImGui_ImplOpenGL3_Shutdown();
  ui.reset();
  ImGui::DestroyContext(context);
  glfwDestroyWindow(window);
  log::debug(log_module, "window closed after {} frames", info.frame);
  return {};
}

}  // namespace qv
