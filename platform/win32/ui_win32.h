// What the Windows backend's form and dialogs share: the way a message reaches
// its window, the owner of a modal box, and the drawing of pictures and buttons.
#pragma once

#include <windows.h>

#include <string>

#include "platform/form.h"

namespace win32 {

// The window property that ties a form's window to its TForm.
inline constexpr const char* kFormProp = "QxForm";

// Hands a message to its window. A form gets the first go at it, the way a
// dialog does, so Tab, Enter and a button's Alt+letter work there.
void DispatchWindowMessage(MSG& Msg);

// The window a modal box belongs to (and disables while it is shown): the
// thread's active window, or else its first visible, enabled top-level window.
HWND ModalOwner();

// Draws Picture with its top left corner at X, Y over Background. Greyed
// draws it embossed and colourless, the way a disabled button shows a glyph
// that has no picture of its own for that state.
void DrawPicture(HDC Dc, int X, int Y, const TPicture& Picture, COLORREF Background, bool Greyed);

// Draws a push button with a glyph left of its caption, both centred,
// in the state the item gives (pushed, focused, disabled, keyboard cues hidden);
// the glyphs come already drawn for the scale Dpi, the gaps are scaled here.
void DrawBitBtn(const DRAWITEMSTRUCT& Item, const std::string& Caption, const TPicture& Glyph,
                const TPicture& DisabledGlyph, HFONT Font, int Dpi);

// An icon from a picture; its see-through pixels stay see-through. Null when
// the picture is empty.
HICON IconFromPicture(const TPicture& Picture);

}  // namespace win32
