// Pictures and picture buttons drawn with GDI, the same on every Windows from
// 95 on: pixels are composed over the background here, not by the system.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win32/dpi_win32.h"
#include "platform/win32/ui_win32.h"

namespace win32 {
namespace {

// GDI's 0x00BBGGRR as a 32-bit DIB pixel, 0x00RRGGBB.
uint32_t DibPixel(COLORREF Color) {
    // RGB(255, 128, 0) is 0x000080FF as a COLORREF and becomes 0x00FF8000. The top byte stays 0.
    return (static_cast<uint32_t>(GetRValue(Color)) << 16) | (static_cast<uint32_t>(GetGValue(Color)) << 8) |
           GetBValue(Color);
}

// Mixes each colour by Over's alpha: 0 gives Under, 255 gives Over. Adding 127 rounds to the
// nearest value: 255 over 0 at alpha 128 is (32640 + 127) / 255 = 128. Under's top byte is ignored
// and the result's is 0.
uint32_t Blend(uint32_t Over, uint32_t Under) {
    uint32_t Alpha = Over >> 24;
    uint32_t Result = 0;
    for (int Shift = 0; Shift <= 16; Shift += 8) {
        uint32_t A = (Over >> Shift) & 0xFF;
        uint32_t B = (Under >> Shift) & 0xFF;
        Result |= ((A * Alpha + B * (255 - Alpha) + 127) / 255) << Shift;
    }
    return Result;
}

// For places where a pixel is either there or not, the embossing and the icon mask: alpha 0x7F
// counts as see-through, 0x80 as solid.
bool Solid(uint32_t Pixel) { return (Pixel >> 24) >= 0x80; }

// Light pixels vanish from an embossed picture, as they would into the button's face.
bool Dark(uint32_t Pixel) {
    uint32_t R = (Pixel >> 16) & 0xFF, G = (Pixel >> 8) & 0xFF, B = Pixel & 0xFF;
    // The weights add up to 100, so the limit is a grey of 192 without a division: grey 191 gives
    // 19100 and is dark, grey 192 gives 19200 and is not.
    return R * 30 + G * 59 + B * 11 < 192 * 100;
}

BITMAPINFO TopDownInfo(int Width, int Height) {
    BITMAPINFO Info = {};
    Info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    Info.bmiHeader.biWidth = Width;
    // A negative height puts the top row first, the order in which Row * W + Col walks the
    // picture.
    Info.bmiHeader.biHeight = -Height;
    Info.bmiHeader.biPlanes = 1;
    Info.bmiHeader.biBitCount = 32;
    Info.bmiHeader.biCompression = BI_RGB;
    return Info;
}

}  // namespace

// Nothing is read back from Dc: see-through pixels are painted in Background, which has to be the
// colour really behind the picture.
void DrawPicture(HDC Dc, int X, int Y, const TPicture& Picture, COLORREF Background, bool Greyed) {
    const int W = Picture.Width, H = Picture.Height;
    // The loops below index by Width and Height, so a pixel count that differs from their product
    // would run past the data.
    if (Picture.Empty() || Picture.Pixels.size() != static_cast<std::size_t>(W) * static_cast<std::size_t>(H))
        return;
    std::vector<uint32_t> Out(Picture.Pixels.size(), DibPixel(Background));
    if (!Greyed) {
        for (std::size_t I = 0; I < Out.size(); ++I) Out[I] = Blend(Picture.Pixels[I], Out[I]);
    } else {
        const uint32_t Light = DibPixel(GetSysColor(COLOR_BTNHIGHLIGHT));
        const uint32_t Shadow = DibPixel(GetSysColor(COLOR_BTNSHADOW));
        // The first pass lays the highlight one pixel down and right, the second the shadow in
        // place, which wins where they meet. A dark pixel at row 2, column 3 puts light at row 3,
        // column 4.
        for (int Pass = 0; Pass < 2; ++Pass)
            for (int Row = 0; Row < H; ++Row)
                for (int Col = 0; Col < W; ++Col) {
                    uint32_t P = Picture.Pixels[static_cast<std::size_t>(Row * W + Col)];
                    if (!Solid(P) || !Dark(P)) continue;
                    // In the last column the index would otherwise wrap to the start of a later
                    // row, and in the last row it would leave the buffer.
                    if (Pass == 0 && Row + 1 < H && Col + 1 < W)
                        Out[static_cast<std::size_t>((Row + 1) * W + Col + 1)] = Light;
                    else if (Pass == 1)
                        Out[static_cast<std::size_t>(Row * W + Col)] = Shadow;
                }
    }
    BITMAPINFO Info = TopDownInfo(W, H);
    SetDIBitsToDevice(Dc, X, Y, static_cast<DWORD>(W), static_cast<DWORD>(H), 0, 0, 0, static_cast<UINT>(H),
                      Out.data(), &Info, DIB_RGB_COLORS);
}

// Paints from back to front: frame, face, picture, caption, focus cue. Picture and caption are
// centred as one group, with the picture on the left.
void DrawBitBtn(const DRAWITEMSTRUCT& Item, const std::string& Caption, const TPicture& Glyph,
                const TPicture& DisabledGlyph, HFONT Font, int Dpi) {
    HDC Dc = Item.hDC;
    const bool Pushed = (Item.itemState & ODS_SELECTED) != 0;
    const bool Focused = (Item.itemState & ODS_FOCUS) != 0;
    const bool Disabled = (Item.itemState & ODS_DISABLED) != 0;
    const bool HideCues = (Item.itemState & ODS_NOACCEL) != 0;
    const RECT Whole = Item.rcItem;

    // Only the face shrinks for the focus frame; the layout below uses Whole, so the content does
    // not move when the focus changes.
    RECT Face = Whole;
    // The focused button wears the dark frame of the button that Enter presses.
    if (Focused) {
        FrameRect(Dc, &Face, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        InflateRect(&Face, -1, -1);
    }
    if (Pushed) {
        FillRect(Dc, &Face, GetSysColorBrush(COLOR_BTNFACE));
        FrameRect(Dc, &Face, GetSysColorBrush(COLOR_BTNSHADOW));
    } else {
        DrawFrameControl(Dc, &Face, DFC_BUTTON, DFCS_BUTTONPUSH);
    }

    // Selected before measuring, because the size depends on the font. The old one goes back at
    // the end, so Dc does not keep a font that belongs to the caller.
    HGDIOBJ OldFont = SelectObject(Dc, Font);
    const UINT TextFlags = DT_SINGLELINE | DT_LEFT | DT_TOP | (HideCues ? DT_HIDEPREFIX : 0);
    RECT Measure = {0, 0, 0, 0};
    // DT_CALCRECT draws nothing and stores the caption's size in right and bottom. The flags match
    // those of the drawing, so both treat the & prefix alike.
    DrawTextA(Dc, Caption.c_str(), -1, &Measure, TextFlags | DT_CALCRECT);
    // A disabled button without a picture of its own for that state gets the normal one embossed.
    const TPicture& Picture = Disabled && !DisabledGlyph.Empty() ? DisabledGlyph : Glyph;
    const bool Greyed = Disabled && DisabledGlyph.Empty();
    const int Spacing = Picture.Empty() || Caption.empty() ? 0 : Scaled(4, Dpi);
    const int Total = Picture.Width + Spacing + Measure.right;
    const int Shift = Pushed ? std::max(1, Scaled(1, Dpi)) : 0;
    // A picture of 16, a gap of 4 and a caption of 50 make Total 70, so in a button 100 wide X
    // starts 15 from the left. Pushed moves it by Shift.
    int X = Whole.left + (Whole.right - Whole.left - Total) / 2 + Shift;
    const int Middle = Whole.top + (Whole.bottom - Whole.top) / 2 + Shift;

    DrawPicture(Dc, X, Middle - Picture.Height / 2, Picture, GetSysColor(COLOR_BTNFACE), Greyed);
    X += Picture.Width + Spacing;
    RECT Text = {X, Middle - Measure.bottom / 2, X + Measure.right, Middle - Measure.bottom / 2 + Measure.bottom};
    SetBkMode(Dc, TRANSPARENT);
    if (Disabled) {
        // The same relief as the greyed picture: a highlight copy one pixel down and right, then
        // the shadow text over it.
        RECT Raised = Text;
        OffsetRect(&Raised, 1, 1);
        SetTextColor(Dc, GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawTextA(Dc, Caption.c_str(), -1, &Raised, TextFlags);
        SetTextColor(Dc, GetSysColor(COLOR_BTNSHADOW));
    } else {
        SetTextColor(Dc, GetSysColor(COLOR_BTNTEXT));
    }
    DrawTextA(Dc, Caption.c_str(), -1, &Text, TextFlags);
    SelectObject(Dc, OldFont);

    if (Focused && (Item.itemState & ODS_NOFOCUSRECT) == 0) {
        RECT Cue = Whole;
        InflateRect(&Cue, -Scaled(4, Dpi), -Scaled(4, Dpi));
        // DrawFocusRect inverts pixels, so a second call on the same rectangle would erase the
        // cue.
        DrawFocusRect(Dc, &Cue);
    }
}

// Null means an unusable picture or a failed system call. The caller owns the icon and frees it
// with DestroyIcon.
HICON IconFromPicture(const TPicture& Picture) {
    const int W = Picture.Width, H = Picture.Height;
    if (Picture.Empty() || Picture.Pixels.size() != static_cast<std::size_t>(W) * static_cast<std::size_t>(H))
        return nullptr;
    BITMAPINFO Info = TopDownInfo(W, H);
    void* Bits = nullptr;
    HBITMAP Color = CreateDIBSection(nullptr, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0);
    if (Color == nullptr) return nullptr;
    // A 32-bit DIB keeps each pixel as B, G, R, A: the picture's 0xAARRGGBB read little-endian.
    std::memcpy(Bits, Picture.Pixels.data(), Picture.Pixels.size() * sizeof(uint32_t));

    // Systems that ignore the alpha channel take the see-through pixels from the mask.
    const int Stride = ((W + 15) / 16) * 2;
    // CreateBitmap wants rows padded to 16 bits, so a width of 17 takes 4 bytes a row. A mask bit
    // of 0 is opaque, 1 see-through; the leftmost pixel is the highest bit, so column 10 is 0x20
    // in byte 1.
    std::vector<uint8_t> MaskBits(static_cast<std::size_t>(Stride * H), 0);
    for (int Row = 0; Row < H; ++Row)
        for (int Col = 0; Col < W; ++Col)
            if (!Solid(Picture.Pixels[static_cast<std::size_t>(Row * W + Col)]))
                MaskBits[static_cast<std::size_t>(Row * Stride + Col / 8)] |= static_cast<uint8_t>(0x80 >> (Col % 8));
    HBITMAP Mask = CreateBitmap(W, H, 1, 1, MaskBits.data());

    ICONINFO Icon = {};
    Icon.fIcon = TRUE;
    Icon.hbmMask = Mask;
    Icon.hbmColor = Color;
    HICON Result = CreateIconIndirect(&Icon);
    // CreateIconIndirect copies both bitmaps, so they are deleted whether or not it succeeded.
    DeleteObject(Mask);
    DeleteObject(Color);
    return Result;
}

}  // namespace win32
