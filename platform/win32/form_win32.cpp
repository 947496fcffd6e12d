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
#include "platform/win32/dpi_win32.h"
#include "platform/win32/ui_win32.h"

namespace {

// Control IDs start above IDOK and IDCANCEL, which the dialog keys send.
constexpr int kFirstControlId = 100;
// WM_DPICHANGED, which headers for older Windows do not name.
constexpr UINT kDpiChanged = 0x02E0;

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

// The most a label's font is made smaller, in pixels, so that its text fits.
constexpr int kMostShrink = 3;

// Windows' scalable dialog face, there since Windows 2000.
constexpr const char* kScalableFace = "Tahoma";

HFONT CreateFace(const TFont& Font, const char* Face, int Dpi, int Shrink) {
    const int Height = win32::Scaled(Font.Height, Dpi);
    return CreateFontA(Height < 0 ? Height + Shrink : Height - Shrink, 0, 0, 0, Font.Bold ? FW_BOLD : FW_NORMAL,
                       FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, Face);
}

bool Raster(HFONT Font) {
    HDC Dc = CreateCompatibleDC(nullptr);
    HGDIOBJ Old = SelectObject(Dc, Font);
    TEXTMETRICA Metrics = {};
    const bool Got = GetTextMetricsA(Dc, &Metrics) != 0;
    SelectObject(Dc, Old);
    DeleteDC(Dc);
    return Got && (Metrics.tmPitchAndFamily & (TMPF_VECTOR | TMPF_TRUETYPE)) == 0;
}

// The font at the window's scale (its height is given in pixels at 96 dpi),
// Shrink pixels smaller. A bitmap face (MS Sans Serif) is drawn for 96 dpi
// and comes in a few sizes only; at another scale the system's scalable
// face takes its place.
HFONT MakeFont(const TFont& Font, int Dpi, int Shrink = 0) {
    HFONT Result = CreateFace(Font, Font.Name.c_str(), Dpi, Shrink);
    if (Dpi != win32::kLayoutDpi && Result != nullptr && Raster(Result)) {
        DeleteObject(Result);
        Result = CreateFace(Font, kScalableFace, Dpi, Shrink);
    }
    return Result;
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

int TextWidth(HWND Control, HFONT Font) {
    const std::string Text = WindowText(Control);
    HDC Dc = GetDC(Control);
    HGDIOBJ Old = SelectObject(Dc, Font);
    SIZE Size = {0, 0};
    GetTextExtentPoint32A(Dc, Text.c_str(), static_cast<int>(Text.size()), &Size);
    SelectObject(Dc, Old);
    ReleaseDC(Control, Dc);
    return Size.cx;
}

// Fonts do not grow exactly with the scale: at another scale a label whose text
// would be wider than the label gets its font up to kMostShrink pixels
// smaller, the largest that fits; failing that, the same in the system's
// scalable face. Null when the font given fits, or none does.
HFONT FittedFont(HWND Control, const TFont& Font, HFONT Given, int Dpi, int Width) {
    if (Dpi == win32::kLayoutDpi || TextWidth(Control, Given) <= Width) return nullptr;
    TFont Scalable = Font;
    Scalable.Name = kScalableFace;
    const TFont* Faces[] = {&Font, &Scalable};
    for (const TFont* Face : Faces)
        for (int Shrink = Face == &Font ? 1 : 0; Shrink <= kMostShrink; ++Shrink) {
            HFONT Smaller = MakeFont(*Face, Dpi, Shrink);
            if (TextWidth(Control, Smaller) <= Width) return Smaller;
            DeleteObject(Smaller);
        }
    return nullptr;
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
    int Dpi = win32::kLayoutDpi;  // the scale the window is laid out for now
    HFONT FormFont = nullptr;
    std::vector<HFONT> OwnFonts;
    HICON Icon = nullptr;
    HWND SavedFocus = nullptr;

    void DeleteFonts() {
        if (FormFont) DeleteObject(FormFont);
        for (HFONT F : OwnFonts) DeleteObject(F);
        FormFont = nullptr;
        OwnFonts.clear();
    }

    ~TImpl() {
        DeleteFonts();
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
        HWND Control = CreateWindowExA(ExStyle, Class, C.FText.c_str(), Style, 0, 0, 0, 0, Form.FImpl->Window,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), GetModuleHandleA(nullptr),
                                       nullptr);
        C.FHandle = reinterpret_cast<std::intptr_t>(Control);
    }

    // Places every control and gives it its font for the scale Dpi, from the
    // 96-dpi table; the window's own size is the caller's.
    static void LayOut(TForm& Form, int Dpi) {
        TForm::TImpl& Impl = *Form.FImpl;
        Impl.Dpi = Dpi;
        Impl.DeleteFonts();
        Impl.FormFont = MakeFont(Form.Font, Dpi);
        for (TControl* C : Form.FControls) {
            HWND Control = Wnd(C->FHandle);
            if (Control == nullptr) continue;
            const TBounds& B = C->Bounds();
            MoveWindow(Control, win32::Scaled(B.Left, Dpi), win32::Scaled(B.Top, Dpi), win32::Scaled(B.Width, Dpi),
                       win32::Scaled(B.Height, Dpi), FALSE);
            HFONT Font = Impl.FormFont;
            if (!C->ParentFont) {
                Font = MakeFont(C->Font, Dpi);
                Impl.OwnFonts.push_back(Font);
            }
            if (C->Kind() == ckLabel) {
                const TFont& Wanted = C->ParentFont ? Form.Font : C->Font;
                if (HFONT Fitted = FittedFont(Control, Wanted, Font, Dpi, win32::Scaled(B.Width, Dpi))) {
                    Font = Fitted;
                    Impl.OwnFonts.push_back(Font);
                }
            }
            SendMessageA(Control, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
        }
        InvalidateRect(Impl.Window, nullptr, TRUE);
    }

    static void Create(TForm& Form) {
        InitStatusBarClass();
        RegisterFormClass(Form.FClassName);
        TForm::TImpl& Impl = *Form.FImpl;

        // Made at the screen's scale, centred; then laid out for the scale of
        // the monitor it landed on, which may be another one.
        int Dpi = win32::ScreenDpi();
        RECT Outer = OuterRect(Form, Dpi);
        const int Width = Outer.right - Outer.left, Height = Outer.bottom - Outer.top;
        const int Left = (GetSystemMetrics(SM_CXSCREEN) - Width) / 2;
        const int Top = (GetSystemMetrics(SM_CYSCREEN) - Height) / 2;
        Impl.Window = CreateWindowExA(kExStyle, Form.FClassName.c_str(), Form.Caption.c_str(), kStyle, Left, Top,
                                      Width, Height, nullptr, nullptr, GetModuleHandleA(nullptr), &Form);
        if (Impl.Window == nullptr) return;

        int Id = kFirstControlId;
        for (TControl* C : CreationOrder(Form)) CreateControl(Form, *C, Id++);
        if (const int Actual = win32::DpiOf(Impl.Window); Actual != Dpi) {
            Dpi = Actual;
            Outer = OuterRect(Form, Dpi);
            SetWindowPos(Impl.Window, nullptr, 0, 0, Outer.right - Outer.left, Outer.bottom - Outer.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        LayOut(Form, Dpi);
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

    static constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    static constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

    static RECT OuterRect(const TForm& Form, int Dpi) {
        return win32::OuterRect(win32::Scaled(Form.ClientWidth, Dpi), win32::Scaled(Form.ClientHeight, Dpi), kStyle,
                                kExStyle, Dpi);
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
                // The pictures are drawn for the scale, not stretched by the system.
                if (C->Kind() == ckBitBtn)
                    win32::DrawBitBtn(Item, C->FText, win32::ScaledPicture(C->Picture, Impl.Dpi),
                                      win32::ScaledPicture(C->DisabledPicture, Impl.Dpi), FontOf(Form, *C), Impl.Dpi);
                else if (C->Kind() == ckImage) {
                    FillRect(Item.hDC, &Item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
                    win32::DrawPicture(Item.hDC, Item.rcItem.left, Item.rcItem.top,
                                       win32::ScaledPicture(C->Picture, Impl.Dpi), GetSysColor(COLOR_BTNFACE), false);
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
            case kDpiChanged: {
                // Moved to a monitor of another scale: laid out again from the
                // 96-dpi table, in the rectangle the system proposes.
                const RECT& Proposed = *reinterpret_cast<const RECT*>(LParam);
                LayOut(Form, HIWORD(WParam));
                SetWindowPos(Window, nullptr, Proposed.left, Proposed.top, Proposed.right - Proposed.left,
                             Proposed.bottom - Proposed.top, SWP_NOZORDER | SWP_NOACTIVATE);
                return 0;
            }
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
