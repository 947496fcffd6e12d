// The information box is the system's message box; the input box is a modal
// dialog built in memory, laid out as the class library lays out its own.
#include <windows.h>

#include <vector>

#include "platform/dialogs.h"
#include "platform/dialogs_host.h"
#include "platform/messages.h"
#include "platform/win32/ui_win32.h"

namespace {

constexpr WORD kPromptId = 100;
constexpr WORD kEditId = 101;
constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kEditAtom = 0x0081;
constexpr WORD kStaticAtom = 0x0082;
// What the user may type into the input box.
constexpr WPARAM kInputLimit = 255;

// A dialog template in memory. Its texts are left empty and set through the
// "A" functions once the dialog exists, in the same code page as every other text.
class TDialogTemplate {
public:
    TDialogTemplate(DWORD Style, short Cx, short Cy, WORD Items, const wchar_t* FontName, WORD Points) {
        Dword(Style);
        Dword(0);
        FWords.push_back(Items);
        Coords(0, 0, Cx, Cy);
        FWords.push_back(0);  // no menu
        FWords.push_back(0);  // the dialog class
        FWords.push_back(0);  // no title yet
        FWords.push_back(Points);
        for (const wchar_t* C = FontName; *C; ++C) FWords.push_back(static_cast<WORD>(*C));
        FWords.push_back(0);
    }

    void Item(DWORD Style, DWORD ExStyle, short X, short Y, short Cx, short Cy, WORD Id, WORD ClassAtom) {
        if (FWords.size() % 2) FWords.push_back(0);  // every item starts on a DWORD
        Dword(Style | WS_CHILD | WS_VISIBLE);
        Dword(ExStyle);
        Coords(X, Y, Cx, Cy);
        FWords.push_back(Id);
        FWords.push_back(0xFFFF);
        FWords.push_back(ClassAtom);
        FWords.push_back(0);  // no text yet
        FWords.push_back(0);  // no creation data
    }

    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(FWords.data()); }

private:
    void Dword(DWORD Value) {
        FWords.push_back(LOWORD(Value));
        FWords.push_back(HIWORD(Value));
    }
    void Coords(short X, short Y, short Cx, short Cy) {
        for (short V : {X, Y, Cx, Cy}) FWords.push_back(static_cast<WORD>(V));
    }

    std::vector<WORD> FWords;
};

struct TInputState {
    const std::string& Caption;
    const std::string& Prompt;
    std::string& Value;
    bool Ok;
};

void CentreOnScreen(HWND Window) {
    RECT R;
    GetWindowRect(Window, &R);
    const int W = R.right - R.left, H = R.bottom - R.top;
    SetWindowPos(Window, nullptr, (GetSystemMetrics(SM_CXSCREEN) - W) / 2, (GetSystemMetrics(SM_CYSCREEN) - H) / 2,
                 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MoveBy(HWND Control, HWND Parent, int Dx, int Grow) {
    RECT R;
    GetWindowRect(Control, &R);
    MapWindowPoints(nullptr, Parent, reinterpret_cast<POINT*>(&R), 2);
    MoveWindow(Control, R.left + Dx, R.top, R.right - R.left + Grow, R.bottom - R.top, FALSE);
}

// A prompt longer than the box is wide widens the box rather than being cut.
void FitPrompt(HWND Dialog) {
    HWND Prompt = GetDlgItem(Dialog, kPromptId);
    std::string Text(static_cast<std::size_t>(GetWindowTextLengthA(Prompt)) + 1, '\0');
    int Len = GetWindowTextA(Prompt, Text.data(), static_cast<int>(Text.size()));
    HDC Dc = GetDC(Prompt);
    HGDIOBJ Old = SelectObject(Dc, reinterpret_cast<HFONT>(SendMessageA(Prompt, WM_GETFONT, 0, 0)));
    SIZE Size = {0, 0};
    GetTextExtentPoint32A(Dc, Text.c_str(), Len, &Size);
    SelectObject(Dc, Old);
    ReleaseDC(Prompt, Dc);
    RECT Room;
    GetClientRect(Prompt, &Room);
    const int Grow = Size.cx - Room.right;
    if (Grow <= 0) return;
    MoveBy(Prompt, Dialog, 0, Grow);
    MoveBy(GetDlgItem(Dialog, kEditId), Dialog, 0, Grow);
    MoveBy(GetDlgItem(Dialog, IDOK), Dialog, Grow / 2, 0);
    MoveBy(GetDlgItem(Dialog, IDCANCEL), Dialog, Grow / 2, 0);
    RECT Outer;
    GetWindowRect(Dialog, &Outer);
    SetWindowPos(Dialog, nullptr, 0, 0, Outer.right - Outer.left + Grow, Outer.bottom - Outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK InputProc(HWND Dialog, UINT Msg, WPARAM WParam, LPARAM LParam) {
    switch (Msg) {
        case WM_INITDIALOG: {
            SetWindowLongPtrA(Dialog, DWLP_USER, LParam);
            const auto& State = *reinterpret_cast<TInputState*>(LParam);
            SetWindowTextA(Dialog, State.Caption.c_str());
            SetDlgItemTextA(Dialog, kPromptId, State.Prompt.c_str());
            SetDlgItemTextA(Dialog, IDOK, PlatformText::ButtonOK);
            SetDlgItemTextA(Dialog, IDCANCEL, PlatformText::ButtonCancel);
            HWND Edit = GetDlgItem(Dialog, kEditId);
            SendMessageA(Edit, EM_LIMITTEXT, kInputLimit, 0);
            SetWindowTextA(Edit, State.Value.c_str());
            FitPrompt(Dialog);
            CentreOnScreen(Dialog);
            SetFocus(Edit);
            SendMessageA(Edit, EM_SETSEL, 0, -1);
            return FALSE;  // the focus is set already
        }
        case WM_COMMAND: {
            auto* State = reinterpret_cast<TInputState*>(GetWindowLongPtrA(Dialog, DWLP_USER));
            if (LOWORD(WParam) == IDOK) {
                HWND Edit = GetDlgItem(Dialog, kEditId);
                std::string Text(static_cast<std::size_t>(GetWindowTextLengthA(Edit)) + 1, '\0');
                int Len = GetWindowTextA(Edit, Text.data(), static_cast<int>(Text.size()));
                Text.resize(static_cast<std::size_t>(Len > 0 ? Len : 0));
                State->Value = Text;
                State->Ok = true;
                EndDialog(Dialog, IDOK);
                return TRUE;
            }
            if (LOWORD(WParam) == IDCANCEL) {
                EndDialog(Dialog, IDCANCEL);
                return TRUE;
            }
            break;
        }
    }
    return FALSE;
}

}  // namespace

TModalResult HostMessageDlgInfo(const std::string& Text, TMsgDlgButtons Buttons) {
    HWND Owner = win32::ModalOwner();
    UINT Style = MB_ICONINFORMATION | (Buttons == mbOKCancel ? MB_OKCANCEL : MB_OK);
    // With no window to belong to, the box still keeps the whole program waiting.
    if (Owner == nullptr) Style |= MB_TASKMODAL;
    switch (MessageBoxA(Owner, Text.c_str(), PlatformText::InfoCaption, Style)) {
        case IDOK:
            return mrOk;
        case IDCANCEL:
            return mrCancel;
        default:
            return mrNone;
    }
}

bool HostInputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
    // In dialog units of 8-point "MS Sans Serif", as the class library places
    // its input box: prompt, edit, and the two buttons centred below.
    TDialogTemplate Template(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU, 180, 63, 4,
                             L"MS Sans Serif", 8);
    Template.Item(SS_LEFT | SS_NOPREFIX, 0, 8, 8, 164, 8, kPromptId, kStaticAtom);
    Template.Item(ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, 8, 19, 164, 12, kEditId, kEditAtom);
    Template.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 38, 41, 50, 14, IDOK, kButtonAtom);
    Template.Item(BS_PUSHBUTTON | WS_TABSTOP, 0, 92, 41, 50, 14, IDCANCEL, kButtonAtom);

    std::string Edited = Value;
    TInputState State{Caption, Prompt, Edited, false};
    INT_PTR Result = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), Template.Get(), win32::ModalOwner(),
                                             InputProc, reinterpret_cast<LPARAM>(&State));
    if (Result != IDOK || !State.Ok) return false;
    Value = Edited;
    return true;
}

void ProcessMessages() {
    MSG Msg;
    while (PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE)) {
        if (Msg.message == WM_QUIT) {
            // Left for the loop that runs the program, which ends on it.
            PostQuitMessage(static_cast<int>(Msg.wParam));
            return;
        }
        win32::DispatchWindowMessage(Msg);
    }
}
