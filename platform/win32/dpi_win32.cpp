/*
 * Finds the dots per inch to draw at, and fits window frames and pictures to it. DpiOf asks for
 * the window's own value and falls back to ScreenDpi, which in turn falls back to kLayoutDpi.
 * OuterRect and ScaledPicture take the number as an argument, so the caller decides which scale
 * applies; the only state kept between calls is the looked-up user32 functions.
 */
#include "platform/win32/dpi_win32.h"

#include <algorithm>
#include <cmath>

namespace win32 {

namespace {
template <typename T>
T UserFunction(const char* Name) {
    // Looked up at run time, so the program still starts where user32 lacks the function; callers
    // must test for null.
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), Name)));
}
}  // namespace

int ScreenDpi() {
    HDC Screen = GetDC(nullptr);
    const int Dpi = Screen ? GetDeviceCaps(Screen, LOGPIXELSY) : kLayoutDpi;
    if (Screen) ReleaseDC(nullptr, Screen);
    return Dpi > 0 ? Dpi : kLayoutDpi;
}

int DpiOf(HWND Window) {
    using TGetDpiForWindow = UINT(WINAPI*)(HWND);
    static const auto GetDpiForWindow = UserFunction<TGetDpiForWindow>("GetDpiForWindow");
    if (GetDpiForWindow != nullptr && Window != nullptr) {
        if (const UINT Dpi = GetDpiForWindow(Window); Dpi > 0) return static_cast<int>(Dpi);
    }
    return ScreenDpi();
}

RECT OuterRect(int ClientWidth, int ClientHeight, DWORD Style, DWORD ExStyle, int Dpi) {
    RECT Outer = {0, 0, ClientWidth, ClientHeight};
    using TAdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto AdjustForDpi = UserFunction<TAdjustForDpi>("AdjustWindowRectExForDpi");
    if (AdjustForDpi == nullptr || !AdjustForDpi(&Outer, Style, FALSE, ExStyle, static_cast<UINT>(Dpi)))
        AdjustWindowRectEx(&Outer, Style, FALSE, ExStyle);
    // Left and top are usually negative, as the client area starts at 0, 0: the window's width is
    // right minus left.
    return Outer;
}

TPicture ScaledPicture(const TPicture& Picture, int Dpi) {
    const int W = Picture.Width, H = Picture.Height;
    // The size check also keeps the index Y * W + X below within Pixels.
    if (Dpi == kLayoutDpi || Picture.Empty() ||
        Picture.Pixels.size() != static_cast<std::size_t>(W) * static_cast<std::size_t>(H))
        return Picture;
    TPicture Result;
    Result.Width = std::max(1, Scaled(W, Dpi));
    Result.Height = std::max(1, Scaled(H, Dpi));
    Result.Pixels.resize(static_cast<std::size_t>(Result.Width) * static_cast<std::size_t>(Result.Height));
    // One pixel of the result spans Step pixels of the picture.
    const double StepX = static_cast<double>(W) / Result.Width, StepY = static_cast<double>(H) / Result.Height;
    for (int Row = 0; Row < Result.Height; ++Row) {
        // For example, 2 pixels at 144 dpi become 3, with a step of 2/3: the middle one spans 0.67
        // to 1.33 and takes 1/3 from each neighbour.
        const double Top = Row * StepY, Bottom = Top + StepY;
        for (int Col = 0; Col < Result.Width; ++Col) {
            const double Left = Col * StepX, Right = Left + StepX;
            // Colours are summed weighted by coverage and opacity, so a
            // see-through neighbour lends no colour, only transparency.
            double Sum[4] = {0, 0, 0, 0}, Area = 0;
            // The test against H stops a Bottom rounded slightly too high from reading past the
            // last row.
            for (int Y = static_cast<int>(Top); Y < H && Y < Bottom; ++Y) {
                const double Dy = std::min<double>(Y + 1, Bottom) - std::max<double>(Y, Top);
                for (int X = static_cast<int>(Left); X < W && X < Right; ++X) {
                    const double Weight = Dy * (std::min<double>(X + 1, Right) - std::max<double>(X, Left));
                    if (Weight <= 0) continue;
                    const uint32_t P = Picture.Pixels[static_cast<std::size_t>(Y * W + X)];
                    const double Alpha = (P >> 24) / 255.0;
                    Sum[0] += Weight * Alpha * ((P >> 16) & 0xFF);
                    Sum[1] += Weight * Alpha * ((P >> 8) & 0xFF);
                    Sum[2] += Weight * Alpha * (P & 0xFF);
                    Sum[3] += Weight * Alpha;
                    Area += Weight;
                }
            }
            uint32_t Pixel = 0;
            // With no opacity at all the pixel stays 0, which also avoids dividing by zero.
            if (Sum[3] > 0) {
                auto Channel = [](double V) { return static_cast<uint32_t>(std::clamp(std::lround(V), 0L, 255L)); };
                // Half opaque red, half clear: Sum[0] is 127.5 and Sum[3] 0.5 over an area of 1,
                // giving alpha 128 and red still 255.
                Pixel = (Channel(255.0 * Sum[3] / Area) << 24) | (Channel(Sum[0] / Sum[3]) << 16) |
                        (Channel(Sum[1] / Sum[3]) << 8) | Channel(Sum[2] / Sum[3]);
            }
            Result.Pixels[static_cast<std::size_t>(Row * Result.Width + Col)] = Pixel;
        }
    }
    return Result;
}

}  // namespace win32
