// Geometry values with the framework's conveniences: CPoint, CSize, CRect.
#pragma once

#include "platform/user/winuser.h"

// Wraps the platform's POINT, SIZE and RECT structs in classes that keep the same layout but add
// constructors and small geometry helpers, so each object still converts to its struct, or to a
// RECT pointer, and goes straight to the platform calls.
class CPoint : public POINT {
 public:
  CPoint() = default;
  CPoint(int x0, int y0) : POINT{x0, y0} {}
  CPoint(POINT p) : POINT(p) {}  // NOLINT: converts like the framework's
  // Explicit so a plain number never turns into a point by accident; x comes from the low word and
  // y from the high word of a mouse message's lParam, as GET_X_LPARAM and GET_Y_LPARAM split it.
  explicit CPoint(LPARAM lp) : POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)} {}
  void Offset(int dx, int dy) {
    x += dx;
    y += dy;
  }
};

class CSize : public SIZE {
 public:
  CSize() = default;
  CSize(int cx0, int cy0) : SIZE{cx0, cy0} {}
  CSize(SIZE s) : SIZE(s) {}  // NOLINT
};

class CRect : public RECT {
 public:
  CRect() = default;
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& r) : RECT(r) {}  // NOLINT
  // Right and bottom are exclusive edges: top-left (10,20) with size (30,40) gives {10,20,40,60},
  // whose Width() is 30 again.
  CRect(POINT topLeft, SIZE size) : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint BottomRight() const { return CPoint(right, bottom); }
  // Integer division truncates, so left 0 and right 5 give a centre x of 2.
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  BOOL IsRectEmpty() const { return ::IsRectEmpty(this); }
  BOOL PtInRect(POINT p) const { return ::PtInRect(this, p); }
  void SetRect(int l, int t, int r, int b) { *this = CRect(l, t, r, b); }
  void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
  void InflateRect(int dx, int dy) { ::InflateRect(this, dx, dy); }
  operator LPRECT() { return this; }
  operator LPCRECT() const { return this; }
};
