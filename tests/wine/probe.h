// What the Windows test programs use to look at windows from outside, as a
// person would: find them, read their texts, places and styles, capture their
// pixels. Texts are code page 1252, like the program's own.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace probe {

std::string WindowText(HWND Window);
std::string ClassName(HWND Window);
// The window's rectangle in the client coordinates of Parent.
RECT RectIn(HWND Window, HWND Parent);
// Direct children, top of the z-order first.
std::vector<HWND> Children(HWND Parent);
// How long a wait for something the program does may last before the test
// calls it broken: five minutes. Every wait ends as soon as the event comes;
// the limit only keeps a broken program from hanging a test run, and is long
// enough for the i686 programs under CPU emulation on a busy machine.
constexpr DWORD WaitLimit = 300000;
// Waits for a visible top-level window of the process with the class (null:
// any) and caption.
HWND WaitForWindow(DWORD ProcessId, const char* Class, const std::string& Caption);
// Waits for Ready to hold; false if it never does.
template <class TTest>
bool WaitFor(TTest Ready) {
    for (DWORD Waited = 0; Waited < WaitLimit; Waited += 100) {
        if (Ready()) return true;
        Sleep(100);
    }
    return Ready();
}

// Checks a message box: its text, the information icon, the button "OK" alone
// or with a cancel button; then presses OK or cancel. Returns what was wrong ("" for nothing).
std::string AnswerMessageBox(HWND Box, const std::string& Text, bool WithCancel, bool PressCancel);
// Checks an input box: its prompt, the edit holding Value all selected and
// taking at most 255 characters, the buttons "OK" (the default) and
// "Cancelar", its place at the centre of the screen; types NewText when
// given, then presses OK or "Cancelar". Returns what was wrong ("" for nothing).
std::string AnswerInputBox(HWND Box, const std::string& Prompt, const std::string& Value, bool PressCancel,
                           const std::string* NewText);

// The screen's pixels (0x00RRGGBB) inside a rectangle given in screen coordinates.
struct TCapture {
    RECT Area = {0, 0, 0, 0};
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;
};
TCapture CaptureScreen(const RECT& Area);
bool SaveBmp(const TCapture& Capture, const std::string& FileName);
// How many pixels of the capture, inside Area (screen coordinates), are within
// Tolerance of Color on every channel.
int CountPixels(const TCapture& Capture, const RECT& Area, uint32_t Color, int Tolerance);

// UTF-8 (the scripts' encoding) to code page 1252.
std::string Cp1252FromUtf8(const std::string& Text);
// Code page 1252 shown safely on a UTF-8 terminal.
std::string Printable(const std::string& Text);

}  // namespace probe
