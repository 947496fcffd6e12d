// The form as a real window: one top-level window of its own class, and a
// system control for each control (Static, Edit, owner-drawn Button, status bar).
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "platform/dialogs.h"
#include "platform/error.h"
#include "platform/form.h"
#include "platform/win32/ui_win32.h"

namespace {

// Control IDs start above IDOK and IDCANCEL, which the dialog keys send.
constexpr int kFirstControlId = 100;

HWND Wnd(std::intptr_t Handle) { return reinterpret_cast<HWND>(Handle); }

// The common controls (the status bar's class) are loaded when a form is
// made, not imported: comctl32 is not one of the DLLs Windows always takes
// from its own folder, and by now the program has kept the DLL search to
// that folder. Loaded by name, so the manifest's version 6 is the one found.
void InitStatusBarClass() {
    HMODULE Controls = LoadLibraryA("comctl32.dll");
    if (Controls == nullptr) return;
    using TInitCommonControlsEx = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    auto Init = reinterpret_cast<TInitCommonControlsEx>(
        reinterpret_cast<void*>(GetProcAddress(Controls, "InitCommonControlsEx")));
    INITCOMMONCONTROLSEX Classes = {sizeof Classes, ICC_BAR_CLASSES};
    if (Init != nullptr) Init(&Classes);
}

HFONT MakeFont(const TFont& Font) {
    return CreateFontA(Font.Height, 0, 0, 0, Font.Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       Font.Name.c_str());
}

COLORREF ColorRef(TColor Color) {
    if (Color & 0x80000000) return GetSysColor(static_cast<int>(Color & 0xFF));
    return static_cast<COLORREF>(Color & 0xFFFFFF);
}

std::string WindowText(HWND Window) {
    int Len = GetWindowTextLengthA(Window);
    std::string Text(static_cast<std::size_t>(Len) + 1, '\0');
    Len = GetWindowTextA(Window, Text.data(), Len + 1);
    Text.resize(static_cast<std::size_t>(std::max(Len, 0)));
    return Text;
}

LRESULT CALLBACK FormWindowProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam);

void RegisterFormClass(const std::string& ClassName) {
    WNDCLASSEXA Class = {};
    Class.cbSize = sizeof Class;
    if (GetClassInfoExA(GetModuleHandleA(nullptr), ClassName.c_str(), &Class)) return;
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = FormWindowProc;
    Class.hInstance = GetModuleHandleA(nullptr);
    Class.hCursor = LoadCursor(nullptr, IDC_ARROW);
    Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    Class.lpszClassName = ClassName.c_str();
    RegisterClassExA(&Class);
}

}  // namespace

struct TForm::TImpl {
    HWND Window = nullptr;
    HFONT FormFont = nullptr;
    std::vector<HFONT> OwnFonts;
    HICON Icon = nullptr;
    HWND SavedFocus = nullptr;

    ~TImpl() {
        if (FormFont) DeleteObject(FormFont);
        for (HFONT F : OwnFonts) DeleteObject(F);
        if (Icon) DestroyIcon(Icon);
    }
};

struct TFormBackend {
    static TControl* Find(TForm& Form, HWND Control) {
        if (Control == nullptr) return nullptr;
        for (TControl* C : Form.FControls)
            if (Wnd(C->FHandle) == Control) return C;
        return nullptr;
    }

    static HFONT FontOf(TForm& Form, const TControl& Control) {
        if (Control.FHandle == 0) return Form.FImpl->FormFont;
        HFONT F = reinterpret_cast<HFONT>(SendMessageA(Wnd(Control.FHandle), WM_GETFONT, 0, 0));
        return F ? F : Form.FImpl->FormFont;
    }

    // Tab order is Windows' z-order: controls in the Tab order come first, in
    // their order, then the rest as declared; a bevel goes last, below the
    // controls it frames, so that they paint over it.
    static std::vector<TControl*> CreationOrder(const TForm& Form) {
        std::vector<TControl*> Order = Form.FControls;
        std::stable_sort(Order.begin(), Order.end(), [](const TControl* A, const TControl* B) {
            auto Rank = [](const TControl* C) { return C->Kind() == ckBevel ? 2 : C->TabOrder >= 0 ? 0 : 1; };
            if (Rank(A) != Rank(B)) return Rank(A) < Rank(B);
            return Rank(A) == 0 && A->TabOrder < B->TabOrder;
        });
        return Order;
    }

    static void CreateControl(TForm& Form, TControl& C, int Id) {
        const char* Class = "Static";
        DWORD Style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
        DWORD ExStyle = 0;
        switch (C.Kind()) {
            case ckLabel:
                // One line, as the label was laid out; a text wider than its label is cut, never wrapped.
                Style |= (C.Alignment == taCenter ? SS_CENTER : SS_LEFTNOWORDWRAP) | SS_NOPREFIX;
                break;
            case ckEdit:
                Class = "Edit";
                Style |= ES_AUTOHSCROLL;
                ExStyle |= WS_EX_CLIENTEDGE;
                break;
            case ckBitBtn:
                Class = "Button";
                Style |= BS_OWNERDRAW;
                break;
            case ckImage:
                Style |= SS_OWNERDRAW;
                break;
            case ckBevel:
                Style |= SS_SUNKEN;
                break;
            case ckStatusBar:
                Class = STATUSCLASSNAMEA;
                // Where the form puts it, not where a status bar would put itself.
                Style |= CCS_NORESIZE | CCS_NOPARENTALIGN;
                break;
        }
        if (C.TabOrder >= 0) Style |= WS_TABSTOP;
        if (!C.FEnabled) Style |= WS_DISABLED;
        const TBounds& B = C.Bounds();
        HWND Control = CreateWindowExA(ExStyle, Class, C.FText.c_str(), Style, B.Left, B.Top, B.Width, B.Height,
                                       Form.FImpl->Window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)),
                                       GetModuleHandleA(nullptr), nullptr);
        C.FHandle = reinterpret_cast<std::intptr_t>(Control);
        HFONT Font = Form.FImpl->FormFont;
        if (!C.ParentFont) {
            Font = MakeFont(C.Font);
            Form.FImpl->OwnFonts.push_back(Font);
        }
        SendMessageA(Control, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    }

    static void Create(TForm& Form) {
        InitStatusBarClass();
        RegisterFormClass(Form.FClassName);
        TForm::TImpl& Impl = *Form.FImpl;
        Impl.FormFont = MakeFont(Form.Font);

        const DWORD Style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
        const DWORD ExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
        RECT Outer = {0, 0, Form.ClientWidth, Form.ClientHeight};
        AdjustWindowRectEx(&Outer, Style, FALSE, ExStyle);
        const int Width = Outer.right - Outer.left, Height = Outer.bottom - Outer.top;
        const int Left = (GetSystemMetrics(SM_CXSCREEN) - Width) / 2;
        const int Top = (GetSystemMetrics(SM_CYSCREEN) - Height) / 2;
        Impl.Window = CreateWindowExA(ExStyle, Form.FClassName.c_str(), Form.Caption.c_str(), Style, Left, Top, Width,
                                      Height, nullptr, nullptr, GetModuleHandleA(nullptr), &Form);
        if (Impl.Window == nullptr) return;

        int Id = kFirstControlId;
        for (TControl* C : CreationOrder(Form)) CreateControl(Form, *C, Id++);
        if ((Impl.Icon = win32::IconFromPicture(Form.Icon)) != nullptr) {
            SendMessageA(Impl.Window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(Impl.Icon));
            SendMessageA(Impl.Window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(Impl.Icon));
        }
        ShowWindow(Impl.Window, SW_SHOW);
        UpdateWindow(Impl.Window);
        if (Form.ActiveControl && Form.ActiveControl->FHandle) SetFocus(Wnd(Form.ActiveControl->FHandle));
    }

    // The control the focus goes back to: the one that last had it, or the
    // form's first control.
    static HWND ReturnOfFocus(TForm& Form) {
        HWND Focus = Form.FImpl->SavedFocus;
        if (!Focus || !IsWindow(Focus)) Focus = Form.ActiveControl ? Wnd(Form.ActiveControl->FHandle) : nullptr;
        return Focus;
    }

    // A control being disabled loses the focus for good unless it is noted
    // first; enabled again, it takes the focus back if nothing else has it.
    static void Enabling(TForm& Form, HWND Control, bool Enable) {
        HWND Window = Form.FImpl->Window;
        if (!Enable) {
            if (GetFocus() == Control) Form.FImpl->SavedFocus = Control;
            EnableWindow(Control, FALSE);
            return;
        }
        EnableWindow(Control, TRUE);
        HWND Focus = GetFocus();
        if (GetActiveWindow() == Window && (Focus == nullptr || Focus == Window) && ReturnOfFocus(Form) == Control)
            SetFocus(Control);
    }

    static void Clicked(TForm& Form, HWND Control) {
        TControl* C = Find(Form, Control);
        if (C && C->Kind() == ckBitBtn) C->Click();
    }

    static LRESULT Message(TForm& Form, HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
        TForm::TImpl& Impl = *Form.FImpl;
        switch (Msg) {
            case WM_COMMAND:
                if (LParam != 0 && HIWORD(WParam) == BN_CLICKED)
                    Clicked(Form, reinterpret_cast<HWND>(LParam));
                else if (LParam == 0 && LOWORD(WParam) == IDOK)
                    // Enter: no button is the default, so the focused one is pressed.
                    Clicked(Form, GetFocus());
                return 0;
            case WM_DRAWITEM: {
                const auto& Item = *reinterpret_cast<const DRAWITEMSTRUCT*>(LParam);
                TControl* C = Find(Form, Item.hwndItem);
                if (C == nullptr) break;
                if (C->Kind() == ckBitBtn)
                    win32::DrawBitBtn(Item, C->FText, C->Picture, C->DisabledPicture, FontOf(Form, *C));
                else if (C->Kind() == ckImage) {
                    FillRect(Item.hDC, &Item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
                    win32::DrawPicture(Item.hDC, Item.rcItem.left, Item.rcItem.top, C->Picture,
                                       GetSysColor(COLOR_BTNFACE), false);
                }
                return TRUE;
            }
            case WM_CTLCOLORSTATIC: {
                TControl* C = Find(Form, reinterpret_cast<HWND>(LParam));
                if (C == nullptr) break;
                HDC Dc = reinterpret_cast<HDC>(WParam);
                SetTextColor(Dc, ColorRef(C->ParentFont ? Form.Font.Color : C->Font.Color));
                SetBkColor(Dc, GetSysColor(COLOR_BTNFACE));
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
            }
            case WM_ACTIVATE:
                if (LOWORD(WParam) == WA_INACTIVE) {
                    HWND Focus = GetFocus();
                    if (Focus && IsChild(Window, Focus)) Impl.SavedFocus = Focus;
                } else if (!HIWORD(WParam)) {
                    // Back to the control that had the focus, as a dialog does.
                    // One still disabled (the button whose handler showed the
                    // box) takes it back when it is enabled again.
                    HWND Focus = ReturnOfFocus(Form);
                    if (Focus && IsWindowEnabled(Focus)) {
                        SetFocus(Focus);
                        return 0;
                    }
                }
                break;
            case WM_CLOSE:
                Form.Close();
                return 0;
            case WM_DESTROY:
                // The window goes; what the user typed stays readable.
                for (TControl* C : Form.FControls)
                    if (C->FHandle) C->FText = WindowText(Wnd(C->FHandle));
                PostQuitMessage(0);
                return 0;
            case WM_NCDESTROY:
                for (TControl* C : Form.FControls) C->FHandle = 0;
                Impl.Window = nullptr;
                Form.FClosed = true;
                break;
        }
        return DefWindowProcA(Window, Msg, WParam, LParam);
    }
};

namespace {

LRESULT CALLBACK FormWindowProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
    if (Msg == WM_NCCREATE)
        SetPropA(Window, win32::kFormProp, reinterpret_cast<CREATESTRUCTA*>(LParam)->lpCreateParams);
    TForm* Form = static_cast<TForm*>(GetPropA(Window, win32::kFormProp));
    if (Msg == WM_NCDESTROY) RemovePropA(Window, win32::kFormProp);
    if (Form == nullptr) return DefWindowProcA(Window, Msg, WParam, LParam);
    // Nothing unwinds through the system's code that called this procedure:
    // a failure no handler caught is shown here and goes no further.
    try {
        return TFormBackend::Message(*Form, Window, Msg, WParam, LParam);
    } catch (const Exception& E) {
        MessageDlgInfo(E.Message(), mbOK);
    } catch (const std::exception& E) {
        MessageDlgInfo(E.what(), mbOK);
    }
    return 0;
}

}  // namespace

TForm::TForm(std::string ClassName) : FClassName(std::move(ClassName)), FImpl(std::make_unique<TImpl>()) {}

TForm::~TForm() {
    // The controls are gone already (they were members of the derived form):
    // the window must not reach this object while it is destroyed.
    if (HWND Window = FImpl->Window) {
        RemovePropA(Window, win32::kFormProp);
        DestroyWindow(Window);
    }
}

void TForm::Show() {
    if (FClosed || FImpl->Window) return;
    TFormBackend::Create(*this);
}

bool TForm::Showing() const { return FImpl->Window != nullptr && IsWindowVisible(FImpl->Window); }

void TForm::Run() {
    Show();
    MSG Msg;
    while (!FClosed && GetMessageA(&Msg, nullptr, 0, 0) > 0) win32::DispatchWindowMessage(Msg);
}

void TForm::DestroyHandle() {
    if (FImpl->Window) DestroyWindow(FImpl->Window);
}

std::string TControl::Text() const { return FHandle ? WindowText(Wnd(FHandle)) : FText; }

void TControl::SetText(const std::string& Value) {
    FText = Value;
    if (FHandle) SetWindowTextA(Wnd(FHandle), Value.c_str());
}

void TControl::SetEnabled(bool Value) {
    FEnabled = Value;
    if (FHandle) TFormBackend::Enabling(FOwner, Wnd(FHandle), Value);
}
