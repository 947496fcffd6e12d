// The display scale. The form's layout is written for 96 dots per inch; on a
// monitor of another scale each length is that 96-dpi value times Dpi / 96,
// taken from the table every time rather than from an earlier scaled value,
// so moving between monitors never accumulates rounding.
#pragma once

#include <windows.h>

#include "platform/form.h"

namespace win32 {

inline constexpr int kLayoutDpi = 96;

inline int Scaled(int Value, int Dpi) { return MulDiv(Value, Dpi, kLayoutDpi); }

// The scale of the monitor the window is on (Windows 10 on); before that,
// the screen's, which is what the system scales a program for.
int DpiOf(HWND Window);

// The screen's scale, for a window not made yet.
int ScreenDpi();

// The window rectangle (at 0, 0) around a client area of that size, with the
// frame and caption as the system draws them at Dpi.
RECT OuterRect(int ClientWidth, int ClientHeight, DWORD Style, DWORD ExStyle, int Dpi);

// A picture drawn at Dpi: each of its pixels covers Dpi / 96 pixels, and a
// pixel of the result that two of them share takes each one's colour by the
// area it covers. At whole multiples (200 %) every pixel becomes a square
// block, as sharp as the original.
TPicture ScaledPicture(const TPicture& Picture, int Dpi);

}  // namespace win32
