/*
 * Turns window requests into lines of text in call order, which tests can compare, while cursor
 * changes only replace the current shape.
 */
#include "uiutils/testing/recording_viewport.hpp"

namespace qv::ui::testing {

// The name becomes the tail of the line start_resize records, so its spelling is part of what
// tests compare. With no default case, compilers can warn about an enumerator left out; "?"
// answers a value outside the enumeration.
std::string_view resize_direction_name(ResizeDirection d) {
  switch (d) {
    case ResizeDirection::North: return "North";
    case ResizeDirection::South: return "South";
    case ResizeDirection::East: return "East";
    case ResizeDirection::West: return "West";
    case ResizeDirection::NorthEast: return "NorthEast";
    case ResizeDirection::SouthEast: return "SouthEast";
    case ResizeDirection::NorthWest: return "NorthWest";
    case ResizeDirection::SouthWest: return "SouthWest";
  }
  return "?";
}

std::string_view cursor_name(CursorShape s) {
  switch (s) {
    case CursorShape::Default: return "Default";
    case CursorShape::PointingHand: return "PointingHand";
    case CursorShape::Text: return "Text";
    case CursorShape::ResizeNorth: return "ResizeNorth";
    case CursorShape::ResizeSouth: return "ResizeSouth";
    case CursorShape::ResizeEast: return "ResizeEast";
    case CursorShape::ResizeWest: return "ResizeWest";
    case CursorShape::ResizeNorthEast: return "ResizeNorthEast";
    case CursorShape::ResizeSouthEast: return "ResizeSouthEast";
    case CursorShape::ResizeNorthWest: return "ResizeNorthWest";
    case CursorShape::ResizeSouthWest: return "ResizeSouthWest";
  }
  return "?";
}

void RecordingViewport::minimize() { requests.emplace_back("minimize"); }
void RecordingViewport::set_maximized(bool m) { requests.emplace_back(m ? "maximized true" : "maximized false"); }
void RecordingViewport::close() {
  requests.emplace_back("close");
  // Stays true once set; nothing in this class clears it.
  close_sent = true;
}
void RecordingViewport::cancel_close() {
  requests.emplace_back("cancel close");
  // close_sent is left as it is, so both flags can be true together; the order of the two requests
  // is in the list.
  close_cancelled = true;
}
void RecordingViewport::start_move() { requests.emplace_back("move"); }
void RecordingViewport::start_resize(ResizeDirection d) {
  requests.push_back("resize " + std::string(resize_direction_name(d)));
}
// Keeps the latest shape and adds no line, so the request list holds no cursor entries.
void RecordingViewport::set_cursor(CursorShape s) { cursor = s; }
void RecordingViewport::set_title(const std::string& t) { requests.push_back("title " + t); }

}  // namespace qv::ui::testing
