#pragma once
// Rectangles of the charts in pixels, and the mapping that draws a layout
// onto another rectangle (the moving cell of a treemap zoom). Plain values.

namespace qv {

struct ChartPoint {
  float x = 0, y = 0;
  friend bool operator==(const ChartPoint&, const ChartPoint&) = default;
};

struct ChartRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // min and max corners

  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
  // Every side moved inwards by `d` (outwards for a negative d).
  ChartRect shrunk(float d) const { return {x0 + d, y0 + d, x1 - d, y1 - d}; }
  bool contains(ChartPoint p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
  friend bool operator==(const ChartRect&, const ChartRect&) = default;
};

// Takes `from` onto `to`, per axis: to.min + (p − from.min) / from size × to size.
struct ScreenMapping {
  ChartRect from, to;

  ChartPoint map(ChartPoint p) const {
    return {to.x0 + (p.x - from.x0) / from.width() * to.width(), to.y0 + (p.y - from.y0) / from.height() * to.height()};
  }
  ChartRect map(const ChartRect& r) const {
    const ChartPoint a = map(ChartPoint{r.x0, r.y0}), b = map(ChartPoint{r.x1, r.y1});
    return {a.x, a.y, b.x, b.y};
  }
};

}  // namespace qv
