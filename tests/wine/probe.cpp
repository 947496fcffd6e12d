/*
 * Finds another process's dialog on screen, checks its contents, answers it, and captures and
 * compares screen pixels. A caller gets a box from WaitForWindow, then passes it to
 * AnswerMessageBox or AnswerInputBox, which gather mismatches into one string and post a button
 * click; an empty result means that nothing differed and there was a button to press. Captures
 * keep the screen rectangle they came from, so CountPixels can take its area in screen
 * coordinates. Texts are compared as bytes from the ANSI window calls, which is where
 * Cp1252FromUtf8 helps with UTF-8 literals.
 */
#include "probe.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace probe {

std::string WindowText(HWND Window) {
    char Buffer[4096];
    // WM_GETTEXT rather than GetWindowText: it reads another process's edit too.
    DWORD_PTR Len = 0;
    // A window that doesn't answer within ten seconds yields an empty string, the same result as a
    // window with no text. On success Len is the number of characters copied without the
    // terminator, so at most 4095 here.
    if (!SendMessageTimeoutA(Window, WM_GETTEXT, sizeof Buffer, reinterpret_cast<LPARAM>(Buffer), SMTO_NORMAL,
                             10000, &Len))
        return std::string();
    return std::string(Buffer, static_cast<std::size_t>(Len));
}

std::string ClassName(HWND Window) {
    char Buffer[256];
    int Len = GetClassNameA(Window, Buffer, sizeof Buffer);
    return std::string(Buffer, static_cast<std::size_t>(Len > 0 ? Len : 0));
}

RECT RectIn(HWND Window, HWND Parent) {
    RECT R;
    GetWindowRect(Window, &R);
    // A RECT is laid out as two POINTs, hence the count of 2. The null source means screen
    // coordinates; a null Parent leaves them as they are.
    MapWindowPoints(nullptr, Parent, reinterpret_cast<POINT*>(&R), 2);
    return R;
}

// Lists direct children only, in z-order; a control nested inside another child is not returned.
std::vector<HWND> Children(HWND Parent) {
    std::vector<HWND> Result;
    for (HWND Child = GetWindow(Parent, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT))
        Result.push_back(Child);
    return Result;
}

namespace {

// Carries the criteria into the EnumWindows callback and the match back out. Caption is only
// pointed to, so the string must outlive the search.
struct TSearch {
    DWORD ProcessId;
    const char* Class;
    const std::string* Caption;
    HWND Found;
};

BOOL CALLBACK Match(HWND Window, LPARAM Param) {
    auto& S = *reinterpret_cast<TSearch*>(Param);
    DWORD Pid = 0;
    GetWindowThreadProcessId(Window, &Pid);
    // TRUE continues the enumeration. The cheap tests come first because WindowText sends a
    // message that can block on an unresponsive window.
    if (Pid != S.ProcessId || !IsWindowVisible(Window)) return TRUE;
    // A null Class accepts a window of any class.
    if (S.Class && ClassName(Window) != S.Class) return TRUE;
    if (WindowText(Window) != *S.Caption) return TRUE;
    S.Found = Window;
    return FALSE;
}

}  // namespace

HWND WaitForWindow(DWORD ProcessId, const char* Class, const std::string& Caption) {
    TSearch S{ProcessId, Class, &Caption, nullptr};
    // The enumeration reruns on each call of the predicate, so a window that appears later is
    // still found. Found stays null until something matches, and that null is what the caller gets
    // if the wait ends without a match.
    WaitFor([&] {
        EnumWindows(Match, reinterpret_cast<LPARAM>(&S));
        return S.Found != nullptr;
    });
    return S.Found;
}

namespace {

// The visible buttons of a box, by their ids.
std::map<int, HWND> Buttons(HWND Box) {
    // Buttons sharing an id leave one entry, the last in z-order, so the map's size counts
    // distinct ids.
    std::map<int, HWND> Found;
    for (HWND Child : Children(Box))
        if (ClassName(Child) == "Button" && IsWindowVisible(Child)) Found[GetDlgCtrlID(Child)] = Child;
    return Found;
}

bool Centred(HWND Window) {
    RECT R;
    GetWindowRect(Window, &R);
    const LONG Left = (GetSystemMetrics(SM_CXSCREEN) - (R.right - R.left)) / 2;
    const LONG Top = (GetSystemMetrics(SM_CYSCREEN) - (R.bottom - R.top)) / 2;
    // One pixel of slack absorbs the rounding of the halves: with a 1024 wide screen and a 301
    // wide window, Left is 723 / 2 = 361, and 360 to 362 pass.
    return std::labs(R.left - Left) <= 1 && std::labs(R.top - Top) <= 1;
}

std::string Press(HWND Button) {
    if (Button == nullptr) return "no button to press";
    // Posted: whoever waits on the box's answer must not keep this caller waiting.
    PostMessageA(Button, BM_CLICK, 0, 0);
    return {};
}

}  // namespace

// Mismatches don't stop the answer: the button is still pressed, so the box doesn't stay open. If
// Text is "Hi" but the box shows "Ho", the result holds: text is "Ho";
std::string AnswerMessageBox(HWND Box, const std::string& Text, bool WithCancel, bool PressCancel) {
    std::string Texts, Problems;
    bool Icon = false, TextFound = false;
    for (HWND Child : Children(Box)) {
        if (ClassName(Child) != "Static" || !IsWindowVisible(Child)) continue;
        if ((GetWindowLongPtrA(Child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            Icon = true;
            continue;
        }
        std::string T = WindowText(Child);
        TextFound = TextFound || T == Text;
        (Texts += ' ') += Printable(T);
    }
    if (!TextFound) Problems += "text is" + Texts + "; ";
    if (!Icon) Problems += "no icon; ";
    std::map<int, HWND> Shown = Buttons(Box);
    if (Shown.size() != (WithCancel ? 2u : 1u) || !Shown.count(IDOK) || (WithCancel && !Shown.count(IDCANCEL)))
        Problems += std::to_string(Shown.size()) + " button(s); ";
    // Indexing a missing id inserts a null handle, which Press reports instead of posting.
    return Problems + Press(Shown[PressCancel ? IDCANCEL : IDOK]);
}

std::string AnswerInputBox(HWND Box, const std::string& Prompt, const std::string& Value, bool PressCancel,
                           const std::string* NewText) {
    std::string Problems;
    HWND Edit = nullptr;
    bool PromptFound = false;
    for (HWND Child : Children(Box)) {
        if (ClassName(Child) == "Edit") Edit = Child;
        if (ClassName(Child) == "Static" && WindowText(Child) == Prompt) PromptFound = true;
    }
    if (!PromptFound) Problems += "no such prompt; ";
    // The remaining checks need the edit, so this returns without pressing anything and the box
    // stays open.
    if (Edit == nullptr) return Problems + "no edit";
    if (WindowText(Edit) != Value) Problems += "value is " + Printable(WindowText(Edit)) + "; ";
    DWORD From = 0, To = 0;
    SendMessageA(Edit, EM_GETSEL, reinterpret_cast<WPARAM>(&From), reinterpret_cast<LPARAM>(&To));
    // The whole initial value must be selected: a value of five characters expects 0..5, an empty
    // one 0..0.
    if (From != 0 || To != Value.size())
        Problems += "selection " + std::to_string(From) + ".." + std::to_string(To) + "; ";
    if (SendMessageA(Edit, EM_GETLIMITTEXT, 0, 0) != 255) Problems += "limit is not 255; ";
    std::map<int, HWND> Shown = Buttons(Box);
    if (Shown.size() != 2 || !Shown.count(IDOK) || WindowText(Shown[IDOK]) != "OK" || !Shown.count(IDCANCEL) ||
        WindowText(Shown[IDCANCEL]) != "Cancelar")
        Problems += "buttons are not OK and Cancelar; ";
    else if ((GetWindowLongPtrA(Shown[IDOK], GWL_STYLE) & BS_TYPEMASK) != BS_DEFPUSHBUTTON)
        Problems += "OK is not the default button; ";
    if (!Centred(Box)) Problems += "not centred; ";
    if (NewText) {
        DWORD_PTR Result = 0;
        // Sent, not posted, so the new text is normally in place before the click posted below is
        // handled.
        SendMessageTimeoutA(Edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(NewText->c_str()), SMTO_NORMAL, 10000,
                            &Result);
    }
    return Problems + Press(Shown[PressCancel ? IDCANCEL : IDOK]);
}

TCapture CaptureScreen(const RECT& Area) {
    TCapture C;
    C.Area = Area;
    C.Width = Area.right - Area.left;
    C.Height = Area.bottom - Area.top;
    // An empty or inverted area returns with no Pixels.
    if (C.Width <= 0 || C.Height <= 0) return C;
    BITMAPINFO Info = {};
    Info.bmiHeader.biSize = sizeof Info.bmiHeader;
    Info.bmiHeader.biWidth = C.Width;
    // A negative height makes the bitmap top-down, so row 0 of Pixels is the top of Area.
    // CountPixels and SaveBmp rely on that order.
    Info.bmiHeader.biHeight = -C.Height;
    Info.bmiHeader.biPlanes = 1;
    Info.bmiHeader.biBitCount = 32;
    Info.bmiHeader.biCompression = BI_RGB;
    HDC Screen = GetDC(nullptr);
    HDC Memory = CreateCompatibleDC(Screen);
    void* Bits = nullptr;
    HBITMAP Bitmap = CreateDIBSection(Memory, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0);
    HGDIOBJ Old = SelectObject(Memory, Bitmap);
    BitBlt(Memory, 0, 0, C.Width, C.Height, Screen, Area.left, Area.top, SRCCOPY);
    // GDI may batch drawing calls; the flush completes the BitBlt before Bits is read directly.
    GdiFlush();
    const uint32_t* P = static_cast<const uint32_t*>(Bits);
    C.Pixels.assign(P, P + static_cast<std::size_t>(C.Width) * static_cast<std::size_t>(C.Height));
    // The top byte carries no colour, so it is cleared to leave plain 0xRRGGBB values.
    for (uint32_t& Pixel : C.Pixels) Pixel &= 0xFFFFFF;
    // A bitmap can't be deleted while selected into a DC, so the old one goes back first.
    SelectObject(Memory, Old);
    DeleteObject(Bitmap);
    DeleteDC(Memory);
    ReleaseDC(nullptr, Screen);
    return C;
}

bool SaveBmp(const TCapture& C, const std::string& FileName) {
    FILE* F = std::fopen(FileName.c_str(), "wb");
    if (F == nullptr) return false;
    const uint32_t ImageSize = static_cast<uint32_t>(C.Pixels.size() * 4);
    BITMAPFILEHEADER File = {};
    File.bfType = 0x4D42;
    File.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    File.bfSize = File.bfOffBits + ImageSize;
    BITMAPINFOHEADER Info = {};
    Info.biSize = sizeof Info;
    Info.biWidth = C.Width;
    Info.biHeight = C.Height;  // bottom row first, which every reader takes
    Info.biPlanes = 1;
    Info.biBitCount = 32;
    Info.biCompression = BI_RGB;
    Info.biSizeImage = ImageSize;
    bool Ok = std::fwrite(&File, sizeof File, 1, F) == 1 && std::fwrite(&Info, sizeof Info, 1, F) == 1;
    // Pixels is stored top row first, so the rows are written in reverse: a height of 3 writes
    // rows 2, 1, 0. At 32 bits a pixel, rows need no padding.
    for (int Row = C.Height - 1; Ok && Row >= 0; --Row)
        Ok = std::fwrite(&C.Pixels[static_cast<std::size_t>(Row) * static_cast<std::size_t>(C.Width)], 4,
                         static_cast<std::size_t>(C.Width), F) == static_cast<std::size_t>(C.Width);
    // The file is closed even after a failed write, and a failure to flush the last data also
    // gives false.
    return std::fclose(F) == 0 && Ok;
}

int CountPixels(const TCapture& C, const RECT& Area, uint32_t Color, int Tolerance) {
    int Count = 0;
    for (LONG Y = Area.top; Y < Area.bottom; ++Y)
        for (LONG X = Area.left; X < Area.right; ++X) {
            // Converts screen coordinates to capture ones: X = 105 in a capture starting at 100 is
            // column 5. Points outside the capture are skipped and not counted.
            LONG Col = X - C.Area.left, Row = Y - C.Area.top;
            if (Col < 0 || Row < 0 || Col >= C.Width || Row >= C.Height) continue;
            uint32_t P = C.Pixels[static_cast<std::size_t>(Row * C.Width + Col)];
            bool Near = true;
            // Compares blue, green and red separately, so Tolerance applies per channel: 0x10
            // against 0x14 passes with 4 but not with 3.
            for (int Shift = 0; Shift <= 16; Shift += 8) {
                int D = static_cast<int>((P >> Shift) & 0xFF) - static_cast<int>((Color >> Shift) & 0xFF);
                if (D < -Tolerance || D > Tolerance) Near = false;
            }
            if (Near) ++Count;
        }
    return Count;
}

std::string Cp1252FromUtf8(const std::string& Text) {
    // The conversion calls reject a zero length, so empty text returns early. Below, each
    // conversion runs twice, first to get the size and then to fill the buffer; explicit lengths
    // keep a terminator out of the result. The bytes C3 A9 become the single byte E9.
    if (Text.empty()) return Text;
    int Wide = MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
    std::wstring W(static_cast<std::size_t>(Wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), W.data(), Wide);
    int Narrow = WideCharToMultiByte(1252, 0, W.data(), Wide, nullptr, 0, nullptr, nullptr);
    std::string Result(static_cast<std::size_t>(Narrow), '\0');
    WideCharToMultiByte(1252, 0, W.data(), Wide, Result.data(), Narrow, nullptr, nullptr);
    return Result;
}

std::string Printable(const std::string& Text) {
    std::string Out = "\"";
    // Unsigned, so that bytes from 0x80 up don't turn negative and fall under the wrong test; byte
    // E9 comes out as \xE9.
    for (unsigned char C : Text) {
        if (C == '\r')
            Out += "\\r";
        else if (C == '\n')
            Out += "\\n";
        else if (C == '"' || C == '\\')
            (Out += '\\') += static_cast<char>(C);
        else if (C < 0x20 || C >= 0x7F) {
            char Hex[8];
            std::snprintf(Hex, sizeof Hex, "\\x%02X", C);
            Out += Hex;
        } else
            Out += static_cast<char>(C);
    }
    return Out + "\"";
}

}  // namespace probe
