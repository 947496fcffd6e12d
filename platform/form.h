// A window with the few kinds of control the installer shows: labels, a
// one-line edit, buttons with pictures, a picture, a sunken frame and a status
// bar. The form and its controls keep their own state, so a handler reads and
// changes them the same way on every backend: the Windows backend shows them as
// a real window, the posix backend keeps them headless for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A colour as Windows keeps one, 0x00BBGGRR; with the top bit set, the low
// byte names a system colour instead (the user's choice, not a fixed value).
using TColor = uint32_t;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clWindowText = 0x80000008;

struct TFont {
    std::string Name;
    int Height = 0;  // negative: the characters' height in pixels, as Windows fonts are asked for
    bool Bold = false;
    TColor Color = clWindowText;
};

// A picture as rows of 0xAARRGGBB pixels, top row first; alpha 0 is see-through.
struct TPicture {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;
    bool Empty() const { return Pixels.empty(); }
};

// Left, top, width and height in pixels of the form's client area at 96 dots per inch.
struct TBounds {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};

enum TControlKind { ckLabel, ckEdit, ckBitBtn, ckImage, ckBevel, ckStatusBar };
enum TAlignment { taLeftJustify, taCenter };

class TForm;
struct TFormBackend;

class TControl {
public:
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;
    ~TControl();

    TControlKind Kind() const { return FKind; }
    const std::string& Name() const { return FName; }
    const TBounds& Bounds() const { return FBounds; }

    // What the control shows; for an edit, the text as the user left it.
    std::string Text() const;
    void SetText(const std::string& Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);

    // Set before the form shows, as a designer stores them.
    int TabOrder = -1;  // place in the Tab order; -1: Tab passes it by
    TAlignment Alignment = taLeftJustify;
    bool ParentFont = true;  // false: Font below instead of the form's
    TFont Font;
    TPicture Picture;          // a picture's image, a button's glyph
    TPicture DisabledPicture;  // a button's glyph while disabled; empty: the glyph greyed
    std::function<void()> OnClick;

    // What a click by the user does. A disabled control, or one whose handler
    // is already running (its window keeps answering while a long handler lets
    // messages run), ignores it.
    void Click();

protected:
    TControl(TForm& Owner, TControlKind Kind, std::string Name, TBounds Bounds, std::string Text);

private:
    friend class TForm;
    friend struct TFormBackend;

    TForm& FOwner;
    TControlKind FKind;
    std::string FName;
    TBounds FBounds;
    std::string FText;
    bool FEnabled = true;
    bool FInClick = false;
    std::intptr_t FHandle = 0;  // the backend's own handle, 0 while not shown
};

class TLabel : public TControl {
public:
    TLabel(TForm& Owner, std::string Name, TBounds Bounds) : TControl(Owner, ckLabel, std::move(Name), Bounds, {}) {}
};

class TEdit : public TControl {
public:
    TEdit(TForm& Owner, std::string Name, TBounds Bounds) : TControl(Owner, ckEdit, std::move(Name), Bounds, {}) {}
};

class TBitBtn : public TControl {
public:
    TBitBtn(TForm& Owner, std::string Name, TBounds Bounds) : TControl(Owner, ckBitBtn, std::move(Name), Bounds, {}) {}
};

class TImage : public TControl {
public:
    TImage(TForm& Owner, std::string Name, TBounds Bounds) : TControl(Owner, ckImage, std::move(Name), Bounds, {}) {}
};

class TBevel : public TControl {
public:
    TBevel(TForm& Owner, std::string Name, TBounds Bounds) : TControl(Owner, ckBevel, std::move(Name), Bounds, {}) {}
};

class TStatusBar : public TControl {
public:
    TStatusBar(TForm& Owner, std::string Name, TBounds Bounds)
        : TControl(Owner, ckStatusBar, std::move(Name), Bounds, {}) {}
};

class TForm {
public:
    // ClassName names the window's class, by which other programs may find it.
    explicit TForm(std::string ClassName);
    virtual ~TForm();
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    // Set before the form shows. The window is centred on the screen, has a
    // dialog border and neither minimise nor maximise box.
    std::string Caption;
    int ClientWidth = 0;
    int ClientHeight = 0;
    TFont Font;
    TPicture Icon;
    TControl* ActiveControl = nullptr;  // takes the focus when the form shows

    void Show();
    bool Showing() const;
    // Shows the form and runs the program's messages until the form closes.
    void Run();
    // Closes the form for good. Asked while a handler runs, the closing waits
    // for the handler to end, so no handler ever finds its window gone.
    void Close();
    bool Closed() const { return FClosed; }
    bool CloseRequested() const { return FCloseRequested; }

    const std::string& ClassName() const { return FClassName; }
    // In the order they were declared.
    const std::vector<TControl*>& Controls() const { return FControls; }

private:
    friend class TControl;
    friend struct TFormBackend;
    struct TImpl;

    void DestroyHandle();

    std::string FClassName;
    std::vector<TControl*> FControls;
    int FHandlerDepth = 0;
    bool FCloseRequested = false;
    bool FClosed = false;
    std::unique_ptr<TImpl> FImpl;
};

inline TControl::TControl(TForm& Owner, TControlKind Kind, std::string Name, TBounds Bounds, std::string Text)
    : FOwner(Owner), FKind(Kind), FName(std::move(Name)), FBounds(Bounds), FText(std::move(Text)) {
    FOwner.FControls.push_back(this);
}

// A control goes before its form does (it is a member of the form's class), so
// it takes itself off the form's list; the form's window then never reaches it.
inline TControl::~TControl() {
    auto& List = FOwner.FControls;
    for (auto It = List.begin(); It != List.end(); ++It)
        if (*It == this) {
            List.erase(It);
            break;
        }
    if (FOwner.ActiveControl == this) FOwner.ActiveControl = nullptr;
}

inline void TControl::Click() {
    if (!FEnabled || FInClick || !OnClick || FOwner.FClosed) return;
    struct TRunning {
        TControl& Control;
        explicit TRunning(TControl& C) : Control(C) {
            Control.FInClick = true;
            ++Control.FOwner.FHandlerDepth;
        }
        ~TRunning() {
            Control.FInClick = false;
            if (--Control.FOwner.FHandlerDepth == 0 && Control.FOwner.FCloseRequested) Control.FOwner.Close();
        }
    } Running(*this);
    OnClick();
}

inline void TForm::Close() {
    if (FClosed) return;
    if (FHandlerDepth > 0) {
        FCloseRequested = true;
        return;
    }
    FClosed = true;
    DestroyHandle();
}
