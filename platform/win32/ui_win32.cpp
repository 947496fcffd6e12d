// How messages reach the windows of the thread, and which window a modal box belongs to.
#include "platform/win32/ui_win32.h"

namespace win32 {
namespace {

BOOL CALLBACK FirstUsableWindow(HWND Window, LPARAM Found) {
    if (!IsWindowVisible(Window) || !IsWindowEnabled(Window)) return TRUE;
    *reinterpret_cast<HWND*>(Found) = Window;
    return FALSE;
}

}  // namespace

void DispatchWindowMessage(MSG& Msg) {
    HWND Root = Msg.hwnd ? GetAncestor(Msg.hwnd, GA_ROOT) : nullptr;
    if (Root && GetPropA(Root, kFormProp) && IsDialogMessageA(Root, &Msg)) return;
    TranslateMessage(&Msg);
    DispatchMessageA(&Msg);
}

HWND ModalOwner() {
    if (HWND Active = GetActiveWindow()) return Active;
    HWND Found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FirstUsableWindow, reinterpret_cast<LPARAM>(&Found));
    return Found;
}

}  // namespace win32
