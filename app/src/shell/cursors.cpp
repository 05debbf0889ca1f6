/*
 * Creates the mouse cursors for one window and switches between them as the requested shape
 * changes. Five come from GLFW's standard set, and the two diagonal ones are drawn pixel by pixel.
 * The set owns them all, so it must be created after glfwInit() and destroyed before
 * glfwTerminate().
 */
#include "app/shell/cursors.hpp"

#include <GLFW/glfw3.h>

#include <array>
#include <cstdlib>

namespace qv {
namespace {

// A 16 × 16 double-headed diagonal arrow, black with a white outline.
GLFWcursor* diagonal_cursor(bool falling) {
  constexpr int n = 16;
  std::array<unsigned char, n * n * 4> pixels{};
  auto put = [&](int x, int y, unsigned char v) {
    if (x < 0 || y < 0 || x >= n || y >= n) return;
    // Only the falling arrow (top left to bottom right) is described; the rising one is its mirror
    // image, with x = 2 landing on 13.
    if (!falling) x = n - 1 - x;
    unsigned char* p = &pixels[(y * n + x) * 4];
    if (p[3] != 0 && v == 255) return;  // black wins over the outline
    p[0] = p[1] = p[2] = static_cast<unsigned char>(255 - v);
    p[3] = 255;
  };
  // The first pass draws the shape widened by one pixel, the second repaints its core in the
  // opposite shade.
  for (int pass = 0; pass < 2; ++pass) {
    const unsigned char v = pass == 0 ? 255 : 0;  // 255: outline (white), 0: black
    const int grow = pass == 0 ? 1 : 0;
    for (int i = 2; i <= 13; ++i)
      for (int d = -grow; d <= grow; ++d) {
        put(i + d, i, v);
        put(i, i + d, v);
      }
    // Arrowheads: two arms of five pixels each from (1, 1) and from (14, 14). Widened, they reach
    // 0 and 15, the edges of the image.
    for (int k = 0; k <= 4; ++k)
      for (int d = -grow; d <= grow; ++d) {
        put(1 + k + d, 1, v), put(1, 1 + k + d, v);
        put(14 - k + d, 14, v), put(14, 14 - k + d, v);
      }
  }
  GLFWimage image{n, n, pixels.data()};
  // GLFW copies the pixels during the call, so the local array may go out of scope. The hot spot
  // is (8, 8).
  return glfwCreateCursor(&image, n / 2, n / 2);
}

}  // namespace

CursorSet::CursorSet()
    : arrow_(glfwCreateStandardCursor(GLFW_ARROW_CURSOR)),
      hand_(glfwCreateStandardCursor(GLFW_HAND_CURSOR)),
      ibeam_(glfwCreateStandardCursor(GLFW_IBEAM_CURSOR)),
      horizontal_(glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR)),
      vertical_(glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR)),
      falling_(diagonal_cursor(true)),
      rising_(diagonal_cursor(false)) {}

CursorSet::~CursorSet() {
  for (GLFWcursor* c : {arrow_, hand_, ibeam_, horizontal_, vertical_, falling_, rising_})
    if (c != nullptr) glfwDestroyCursor(c);
}

void CursorSet::apply(GLFWwindow* window, ui::CursorShape shape) {
  // applied_ lets the first call through even if the shape equals the initial current_. One shape
  // is remembered, not one per window.
  if (applied_ && shape == current_) return;
  using S = ui::CursorShape;
  GLFWcursor* c = arrow_;
  switch (shape) {
    case S::Default: c = arrow_; break;
    case S::PointingHand: c = hand_; break;
    case S::Text: c = ibeam_; break;
    case S::ResizeEast: case S::ResizeWest: c = horizontal_; break;
    case S::ResizeNorth: case S::ResizeSouth: c = vertical_; break;
    case S::ResizeNorthWest: case S::ResizeSouthEast: c = falling_; break;
    case S::ResizeNorthEast: case S::ResizeSouthWest: c = rising_; break;
  }
  // A cursor that could not be created is null, for which GLFW shows the default arrow.
  glfwSetCursor(window, c);
  current_ = shape;
  applied_ = true;
}

}  // namespace qv
