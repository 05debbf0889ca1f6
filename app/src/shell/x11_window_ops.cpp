/*
 * Hands window drags on X11 over to the window manager, and works out the rectangle a window gets
 * from a pointer offset. moveresize_direction supplies the code that start_wm_moveresize sends,
 * and start_wm_moveresize first checks through wm_supports that the window manager announces the
 * protocol. A false result means that no request went out. dragged_window_rect is plain arithmetic
 * and makes no X11 call.
 */
#include "app/shell/x11_window_ops.hpp"

#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

// The two native accessors of GLFW's X11 platform (declared here rather
// than through glfw3native.h, which needs the XRandR headers).
extern "C" {
Display* glfwGetX11Display(void);
Window glfwGetX11Window(GLFWwindow* window);
}

#include <algorithm>
#include <cstdio>

namespace qv {

using ui::ResizeDirection;

// The codes are those of the _NET_WM_MOVERESIZE message: clockwise from 0 at the top left corner
// to 7 at the left edge, with 8 for a move.
int moveresize_direction(std::optional<ResizeDirection> resize) {
  if (!resize) return 8;
  switch (*resize) {
    case ResizeDirection::NorthWest: return 0;
    case ResizeDirection::North: return 1;
    case ResizeDirection::NorthEast: return 2;
    case ResizeDirection::East: return 3;
    case ResizeDirection::SouthEast: return 4;
    case ResizeDirection::South: return 5;
    case ResizeDirection::SouthWest: return 6;
    case ResizeDirection::West: return 7;
  }
  return 8;
}

namespace {

bool wm_supports(Display* display, Atom wanted) {
  const Window root = DefaultRootWindow(display);
  // True looks the atom up without creating it, so None means that nobody on this display has
  // named it yet.
  const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
  if (supported == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &after, &data) !=
          Success ||
      data == nullptr)
    return false;
  bool found = false;
  // Xlib returns 32-bit format properties as an array of C longs, which is why the bytes can be
  // read as Atom even where long has 64 bits.
  const Atom* atoms = reinterpret_cast<const Atom*>(data);
  for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == wanted;
  XFree(data);
  return found;
}

}  // namespace

std::string x11_parent_text(GLFWwindow* window) {
  char text[32];
  std::snprintf(text, sizeof text, "x11:%lx", static_cast<unsigned long>(glfwGetX11Window(window)));
  return text;
}

bool start_wm_moveresize(GLFWwindow* window, int direction) {
  Display* display = glfwGetX11Display();
  if (display == nullptr) return false;
  const Atom moveresize = XInternAtom(display, "_NET_WM_MOVERESIZE", True);
  if (moveresize == None || !wm_supports(display, moveresize)) return false;
  const Window xwin = glfwGetX11Window(window);
  Window root_return, child;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned int mask = 0;
  XQueryPointer(display, xwin, &root_return, &child, &root_x, &root_y, &win_x, &win_y, &mask);
  // The button press leaves this client holding the pointer grab. Without releasing it the window
  // manager could not grab the pointer to follow the drag.
  XUngrabPointer(display, CurrentTime);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = xwin;
  event.xclient.message_type = moveresize;
  event.xclient.format = 32;
  event.xclient.data.l[0] = root_x;
  event.xclient.data.l[1] = root_y;
  event.xclient.data.l[2] = direction;
  event.xclient.data.l[3] = Button1;
  event.xclient.data.l[4] = 1;  // a normal application
  // The message goes to the root window, where the window manager listens with these masks; the
  // window field names the window to move. True below means sent, not that the window moved.
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
  return true;
}

ui::Rect dragged_window_rect(const ui::Rect& s, std::optional<ResizeDirection> resize, float dx, float dy,
                             float min_w, float min_h) {
  if (!resize) return ui::Rect{s.x0 + dx, s.y0 + dy, s.x1 + dx, s.y1 + dy};
  ui::Rect r = s;
  const auto d = *resize;
  const bool west = d == ResizeDirection::West || d == ResizeDirection::NorthWest || d == ResizeDirection::SouthWest;
  const bool east = d == ResizeDirection::East || d == ResizeDirection::NorthEast || d == ResizeDirection::SouthEast;
  const bool north = d == ResizeDirection::North || d == ResizeDirection::NorthEast || d == ResizeDirection::NorthWest;
  const bool south = d == ResizeDirection::South || d == ResizeDirection::SouthEast || d == ResizeDirection::SouthWest;
  // The opposite edge stays put and limits the moving one. With x0 = 100, x1 = 500, min_w = 300
  // and dx = 150, x0 stops at 200 instead of 250. A corner sets two flags and so moves two edges.
  if (west) r.x0 = std::min(s.x0 + dx, s.x1 - min_w);
  if (east) r.x1 = std::max(s.x1 + dx, s.x0 + min_w);
  if (north) r.y0 = std::min(s.y0 + dy, s.y1 - min_h);
  if (south) r.y1 = std::max(s.y1 + dy, s.y0 + min_h);
  return r;
}

}  // namespace qv
