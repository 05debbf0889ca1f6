#pragma once
// The pointer shapes the interface asks for. The window system's standard
// set has no diagonal resize arrows, so those four are drawn here.

#include "uiutils/imgui_ext/viewport.hpp"

struct GLFWcursor;
struct GLFWwindow;

namespace qv {

class CursorSet {
 public:
  CursorSet();  // after the window system is initialised
  ~CursorSet();
  CursorSet(const CursorSet&) = delete;
  CursorSet& operator=(const CursorSet&) = delete;
  // Sets the window's pointer shape when it changed.
  void apply(GLFWwindow* window, ui::CursorShape shape);

 private:
  GLFWcursor* arrow_ = nullptr;
  GLFWcursor* hand_ = nullptr;
  GLFWcursor* ibeam_ = nullptr;
  GLFWcursor* horizontal_ = nullptr;
  GLFWcursor* vertical_ = nullptr;
  GLFWcursor* falling_ = nullptr;  // north-west to south-east
  GLFWcursor* rising_ = nullptr;   // south-west to north-east
  ui::CursorShape current_ = ui::CursorShape::Default;
  bool applied_ = false;
};

}  // namespace qv
