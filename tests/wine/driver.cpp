// qxdriver: runs a program and works its window from a script, the way a
// person would: reads what the window shows, types, presses buttons and keys,
// answers message and input boxes, and checks how the program ends.
//
//   qxdriver SCRIPT [NAME=VALUE ...]
//
// A script is UTF-8 text, one command a line; "#" starts a comment line.
// Words are separated by spaces; "quoted words" may hold spaces and the
// escapes \r \n \t \\ \" \xHH (a code page 1252 byte). ${NAME} is replaced by
// the value given on the command line. Commands:
//
//   start EXE [FOLDER]            start the program (in FOLDER)
//   window CAPTION                wait for its top-level window; later commands work on it
//   scale DPI                     later client sizes and control rectangles are the given
//                                 96-dpi ones at the display scale DPI, within a pixel
//   client W H                    client area size
//   centred                       window centred on the screen
//   style has|lacks FLAG...       the window's (extended) styles
//   controls N                    number of child controls
//   control ALIAS CLASS TEXT X Y W H [FLAG...]
//                                 a child of that class and text at that place
//                                 (client coordinates, within a pixel); names it ALIAS
//   fits ALIAS FACE HEIGHT [bold]  the control's text in that font (HEIGHT pixels at 96 dpi,
//                                 at the scale) is no wider than the control; at another
//                                 scale than 96, in a font the form may pick for a label
//                                 instead: up to 3 pixels smaller, then Tahoma likewise
//   taborder ALIAS...             Tab goes through them in this order, then back to the first
//   focus ALIAS                   the control has the keyboard focus
//   enabled ALIAS yes|no
//   settext ALIAS TEXT            replace a control's text, as typing would
//   text ALIAS TEXT               a control's text
//   click ALIAS                   press a button
//   keys KEY...                   keys to the window: alt+f, tab, shift+tab, enter, space, esc
//   close                         the window's close box
//   pixels ALIAS COLOR|notface MIN  at least MIN pixels of that colour (RRGGBB) in the control
//   screenshot FILE               the window as a BMP file
//   box CAPTION TEXT ok|okcancel PRESS [FILE]
//                                 a message box of the program with that caption, text and
//                                 buttons and the information icon; PRESS ok or cancel; with
//                                 FILE, the window and the box as a BMP file before the press
//   input CAPTION PROMPT VALUE ok|cancel [NEWTEXT]
//                                 an input box showing VALUE selected; type NEWTEXT, press
//   running                       the program has not ended
//   exit CODE                     the program ends with CODE
//   exists PATH / absent PATH     a file is there or not
//   appears PATH                  a file is there (another program makes it), waited for
//   closeapp CAPTION              another program's window with that caption is there;
//                                 close it and wait until it has gone
//   cover                         a window of the driver's own takes the foreground
//   another CODE EXE [FOLDER]     a second copy of a program runs (in FOLDER) and ends with
//                                 CODE; the script goes on with the first
//   foreground                    the program's window, or a box of it, is in the foreground
//   silent CODE EXE [ARG...]      runs the program with those arguments, and no window of it
//                                 ever appears before it ends with CODE
//   asuser CODE EXE [ARG...]      the same with a plain user's rights: the Administrators
//                                 group in its token only denies
//   asservice CODE EXE [ARG...]   the same in the window station that services of the local
//                                 system account get, where no person sees a desktop
//   contains PATH TEXT            the file holds TEXT (code page 1252)
//   lacks PATH TEXT               the file does not hold TEXT
//   mkdir PATH                    makes a folder
//   everyone PATH                 lets every user change the folder PATH and what is in it,
//                                 as the root of the system drive lets them change what is
//                                 made under it
//   readsd PATH TEXT              PATH's owner and list, read back as descriptor text, are TEXT
//   copy FROM TO                  copies a file
//   delete PATH                   removes a file
//   closeall CAPTION EXE          closes the windows CAPTION until no program runs EXE (none is fine)
//   entry LOCATION|absent         the entry among installed programs names LOCATION (or is gone)
//   version VERSION|none          the entry's DisplayVersion (none: it has no such value)
//   setentry NAME VALUE           writes the string value NAME of the entry (as someone who
//                                 changes the registry by hand would)
//   shortcut user|common exists|absent|delete
//                                 the start-up shortcut "QX Server.lnk" of the running user or
//                                 of all users is there, is not, or is removed
//   launch EXE FOLDER [ARG...]    starts another program in FOLDER (a server), not waited for
//   runs EXE COUNT                exactly COUNT processes run the program file EXE, each with
//                                 a visible window (waited for: a program just started again
//                                 cannot be asked to close before it has one)
//   ends EXE                      ends every process that runs the program file EXE (a server
//                                 that will not close, at the end of a test's day)
//   same FILE1 FILE2              the two files hold the same bytes
//   short NAME PATH               ${NAME} is from now on PATH's short form (GetShortPathNameA),
//                                 which must differ from PATH
//   readonly PATH                 gives the file the read-only attribute
//   signal PATH                   writes the file PATH (for the test around the driver)
//   await PATH [SECONDS]          waits for the file PATH (made by the test around the driver),
//                                 up to SECONDS (default: the five-minute limit)
//
// ${USERSID} is the SID of the account the driver runs as.
//
// Prints one line a command, "ok" or "FAIL" with what was found instead, and
// ends with 0 when every check held, 1 when one failed, 2 on a bad script.
#include <windows.h>
#include <tlhelp32.h>
// clang-format off
#include <sddl.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "probe.h"

namespace {

using TArgs = std::vector<std::string>;

struct TFlag {
    const char* Name;
    DWORD Value;
    DWORD Mask;
    bool Extended;
};

// Kinds of static and button are values inside a field, the rest single bits.
const TFlag kFlags[] = {
    {"WS_CAPTION", WS_CAPTION, WS_CAPTION, false},
    {"WS_SYSMENU", WS_SYSMENU, WS_SYSMENU, false},
    {"WS_MINIMIZEBOX", WS_MINIMIZEBOX, WS_MINIMIZEBOX, false},
    {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX, WS_MAXIMIZEBOX, false},
    {"WS_THICKFRAME", WS_THICKFRAME, WS_THICKFRAME, false},
    {"WS_TABSTOP", WS_TABSTOP, WS_TABSTOP, false},
    {"WS_DISABLED", WS_DISABLED, WS_DISABLED, false},
    {"WS_POPUP", WS_POPUP, WS_POPUP, false},
    {"SS_LEFT", SS_LEFT, SS_TYPEMASK, false},
    {"SS_CENTER", SS_CENTER, SS_TYPEMASK, false},
    {"SS_LEFTNOWORDWRAP", SS_LEFTNOWORDWRAP, SS_TYPEMASK, false},
    {"SS_OWNERDRAW", SS_OWNERDRAW, SS_TYPEMASK, false},
    {"SS_ICON", SS_ICON, SS_TYPEMASK, false},
    {"SS_SUNKEN", SS_SUNKEN, SS_SUNKEN, false},
    {"SS_NOPREFIX", SS_NOPREFIX, SS_NOPREFIX, false},
    {"BS_OWNERDRAW", BS_OWNERDRAW, BS_TYPEMASK, false},
    {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON, BS_TYPEMASK, false},
    {"ES_AUTOHSCROLL", ES_AUTOHSCROLL, ES_AUTOHSCROLL, false},
    {"WS_EX_DLGMODALFRAME", WS_EX_DLGMODALFRAME, WS_EX_DLGMODALFRAME, true},
    {"WS_EX_CLIENTEDGE", WS_EX_CLIENTEDGE, WS_EX_CLIENTEDGE, true},
};

const TFlag* FindFlag(const std::string& Name) {
    for (const TFlag& F : kFlags)
        if (Name == F.Name) return &F;
    return nullptr;
}

bool HasFlag(HWND Window, const TFlag& F) {
    DWORD Style = static_cast<DWORD>(GetWindowLongPtrA(Window, F.Extended ? GWL_EXSTYLE : GWL_STYLE));
    return (Style & F.Mask) == F.Value;
}

std::string RectText(const RECT& R) {
    return std::to_string(R.left) + "," + std::to_string(R.top) + " " + std::to_string(R.right - R.left) + "x" +
           std::to_string(R.bottom - R.top);
}

bool Near(LONG A, LONG B) { return A - B <= 1 && B - A <= 1; }

int Number(const std::string& Text) { return std::atoi(Text.c_str()); }

// Splits a line into words, honouring quotes and escapes.
bool Tokenize(const std::string& Line, TArgs& Words, std::string& Error) {
    std::size_t I = 0;
    while (I < Line.size()) {
        if (Line[I] == ' ' || Line[I] == '\t' || Line[I] == '\r') {
            ++I;
            continue;
        }
        std::string Word;
        if (Line[I] != '"') {
            while (I < Line.size() && Line[I] != ' ' && Line[I] != '\t' && Line[I] != '\r') Word += Line[I++];
            Words.push_back(Word);
            continue;
        }
        ++I;
        bool Closed = false;
        while (I < Line.size()) {
            char C = Line[I++];
            if (C == '"') {
                Closed = true;
                break;
            }
            if (C != '\\' || I >= Line.size()) {
                Word += C;
                continue;
            }
            char E = Line[I++];
            if (E == 'r')
                Word += '\r';
            else if (E == 'n')
                Word += '\n';
            else if (E == 't')
                Word += '\t';
            else if (E == 'x' && I + 2 <= Line.size()) {
                Word += static_cast<char>(std::strtol(Line.substr(I, 2).c_str(), nullptr, 16));
                I += 2;
            } else
                Word += E;
        }
        if (!Closed) {
            Error = "unclosed quote";
            return false;
        }
        Words.push_back(Word);
    }
    return true;
}

std::string Substitute(std::string Text, const std::map<std::string, std::string>& Vars) {
    for (const auto& [Name, Value] : Vars) {
        const std::string Key = "${" + Name + "}";
        for (std::size_t At = Text.find(Key); At != std::string::npos; At = Text.find(Key, At + Value.size()))
            Text.replace(At, Key.size(), Value);
    }
    return Text;
}

class TDriver {
public:
    explicit TDriver(std::map<std::string, std::string> Vars) : FVars(std::move(Vars)) {}

    ~TDriver() {
        if (FProcess.hProcess) {
            // A program the script left running must not outlive the test.
            if (WaitForSingleObject(FProcess.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(FProcess.hProcess, 99);
            CloseHandle(FProcess.hProcess);
            CloseHandle(FProcess.hThread);
        }
    }

    // Runs every line; returns the exit code.
    int Run(const std::string& ScriptName) {
        std::ifstream In(ScriptName, std::ios::binary);
        if (!In) {
            std::printf("cannot read %s\n", ScriptName.c_str());
            return 2;
        }
        std::string Line;
        int Number = 0;
        while (std::getline(In, Line)) {
            ++Number;
            TArgs Words;
            std::string Error;
            if (!Tokenize(Substitute(probe::Cp1252FromUtf8(Line), FVars), Words, Error)) {
                std::printf("line %d: %s\n", Number, Error.c_str());
                return 2;
            }
            if (Words.empty() || Words[0][0] == '#') continue;
            auto Command = Commands().find(Words[0]);
            if (Command == Commands().end()) {
                std::printf("line %d: unknown command %s\n", Number, Words[0].c_str());
                return 2;
            }
            TArgs Args(Words.begin() + 1, Words.end());
            std::string Failure = Command->second(*this, Args);
            std::printf("%s line %d: %s", Failure.empty() ? "ok  " : "FAIL", Number, Words[0].c_str());
            for (const std::string& A : Args) std::printf(" %s", probe::Printable(A).c_str());
            if (!Failure.empty()) std::printf("\n      %s", Failure.c_str());
            std::printf("\n");
            std::fflush(stdout);
            if (!Failure.empty()) {
                ++FFailures;
                // Without the program or its window, what follows cannot be checked.
                if (Words[0] == "start" || Words[0] == "window" || Words[0] == "box" || Words[0] == "input") break;
            }
        }
        std::printf(FFailures ? "qxdriver: %d check(s) failed\n" : "qxdriver: every check held\n", FFailures);
        return FFailures ? 1 : 0;
    }

private:
    using TCommand = std::function<std::string(TDriver&, const TArgs&)>;

    static const std::map<std::string, TCommand>& Commands() {
        static const std::map<std::string, TCommand> Table = {
            {"start", &TDriver::Start},       {"window", &TDriver::Window},   {"client", &TDriver::Client},
            {"centred", &TDriver::Centred},   {"style", &TDriver::Style},     {"controls", &TDriver::Controls},
            {"control", &TDriver::Control},   {"taborder", &TDriver::TabOrder}, {"focus", &TDriver::Focus},
            {"enabled", &TDriver::Enabled},   {"settext", &TDriver::SetText}, {"text", &TDriver::Text},
            {"click", &TDriver::Click},       {"keys", &TDriver::Keys},       {"close", &TDriver::Close},
            {"pixels", &TDriver::Pixels},     {"screenshot", &TDriver::Screenshot}, {"box", &TDriver::Box},
            {"input", &TDriver::Input},       {"running", &TDriver::Running}, {"exit", &TDriver::Exit},
            {"exists", &TDriver::Exists},     {"absent", &TDriver::Absent},   {"appears", &TDriver::Appears},
            {"closeapp", &TDriver::CloseApp}, {"cover", &TDriver::Cover},     {"another", &TDriver::Another},
            {"foreground", &TDriver::Foreground}, {"scale", &TDriver::Scale},   {"fits", &TDriver::Fits},
            {"silent", &TDriver::Silent},         {"contains", &TDriver::Contains}, {"copy", &TDriver::Copy},
            {"entry", &TDriver::Entry},           {"version", &TDriver::Version},   {"launch", &TDriver::Launch},
            {"runs", &TDriver::Runs},             {"ends", &TDriver::Ends},         {"same", &TDriver::Same},
            {"readonly", &TDriver::ReadOnly},     {"signal", &TDriver::Signal},     {"await", &TDriver::Await},
            {"asuser", &TDriver::AsUser},         {"asservice", &TDriver::AsService},
            {"lacks", &TDriver::Lacks},           {"mkdir", &TDriver::MakeDir},     {"everyone", &TDriver::Everyone},
            {"readsd", &TDriver::ReadSd},         {"delete", &TDriver::Delete},     {"closeall", &TDriver::CloseAll},     {"short", &TDriver::Short},
            {"setentry", &TDriver::SetEntry},     {"shortcut", &TDriver::Shortcut},
        };
        return Table;
    }

    std::string Need(const TArgs& Args, std::size_t Count) {
        return Args.size() < Count ? "needs " + std::to_string(Count) + " argument(s)" : std::string();
    }

    HWND Alias(const std::string& Name, std::string& Error) {
        auto It = FAliases.find(Name);
        if (It == FAliases.end()) Error = "no control named " + Name;
        return It == FAliases.end() ? nullptr : It->second;
    }

    std::string Start(const TArgs& Args) {
        if (auto E = Need(Args, 1); !E.empty()) return E;
        std::string CommandLine = "\"" + Args[0] + "\"";
        STARTUPINFOA Info = {};
        Info.cb = sizeof Info;
        if (!CreateProcessA(nullptr, CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            Args.size() > 1 ? Args[1].c_str() : nullptr, &Info, &FProcess))
            return "CreateProcess failed, error " + std::to_string(GetLastError());
        WaitForInputIdle(FProcess.hProcess, probe::WaitLimit);
        return {};
    }

    std::string Window(const TArgs& Args) {
        if (auto E = Need(Args, 1); !E.empty()) return E;
        FWindow = probe::WaitForWindow(FProcess.dwProcessId, nullptr, Args[0]);
        FAliases.clear();
        return FWindow ? std::string() : "no such window";
    }

    // A length of the 96-dpi table at the scale under test.
    LONG Scaled(const std::string& Value) const { return MulDiv(Number(Value), FDpi, 96); }

    std::string Scale(const TArgs& Args) {
        if (auto E = Need(Args, 1); !E.empty()) return E;
        FDpi = Number(Args[0]);
        return FDpi >= 96 ? std::string() : "no such scale";
    }

    std::string Client(const TArgs& Args) {
        if (auto E = Need(Args, 2); !E.empty()) return E;
        RECT R;
        GetClientRect(FWindow, &R);
        const LONG W = Scaled(Args[0]), H = Scaled(Args[1]);
        if (FDpi == 96 ? R.right == W && R.bottom == H : Near(R.right, W) && Near(R.bottom, H)) return {};
        return "client area is " + RectText(R);
    }

    std::string Fits(const TArgs& Args) {
        if (auto E = Need(Args, 3); !E.empty()) return E;
        std::string Error;
        HWND Control = Alias(Args[0], Error);
        if (!Error.empty()) return Error;
        const bool Bold = Args.size() > 3 && Args[3] == "bold";
        const std::string Text = probe::WindowText(Control);
        RECT R;
        GetClientRect(Control, &R);
        std::string Widths;
        const int Shrinks = FDpi == 96 ? 1 : 8;
        for (int Try = 0; Try < Shrinks; ++Try) {
            const char* Face = Try < 4 ? Args[1].c_str() : "Tahoma";
            HFONT Font = CreateFontA(-MulDiv(std::abs(Number(Args[2])), FDpi, 96) + Try % 4, 0, 0, 0,
                                     Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                     DEFAULT_PITCH | FF_DONTCARE, Face);
            HDC Dc = GetDC(Control);
            HGDIOBJ Old = SelectObject(Dc, Font);
            SIZE Size = {0, 0};
            GetTextExtentPoint32A(Dc, Text.c_str(), static_cast<int>(Text.size()), &Size);
            SelectObject(Dc, Old);
            ReleaseDC(Control, Dc);
            DeleteObject(Font);
            if (Size.cx <= R.right) return {};
            (Widths += ' ') += std::to_string(Size.cx);
        }
        return "the text is" + Widths + " pixels wide, the control " + std::to_string(R.right);
    }

    std::string Centred(const TArgs&) {
        RECT R;
        GetWindowRect(FWindow, &R);
        const LONG Left = (GetSystemMetrics(SM_CXSCREEN) - (R.right - R.left)) / 2;
        const LONG Top = (GetSystemMetrics(SM_CYSCREEN) - (R.bottom - R.top)) / 2;
        if (Near(R.left, Left) && Near(R.top, Top)) return {};
        return "window at " + RectText(R) + ", centred would be at " + std::to_string(Left) + "," + std::to_string(Top);
    }

    std::string CheckFlags(HWND Target, const TArgs& Names, bool Want) {
        std::string Wrong;
        for (const std::string& Name : Names) {
            const TFlag* F = FindFlag(Name);
            if (F == nullptr) return "unknown style " + Name;
            if (HasFlag(Target, *F) != Want) Wrong += (Want ? " lacks " : " has ") + Name;
        }
        return Wrong.empty() ? std::string() : "window" + Wrong;
    }

    std::string Style(const TArgs& Args) {
        if (auto E = Need(Args, 2); !E.empty()) return E;
        return CheckFlags(FWindow, TArgs(Args.begin() + 1, Args.end()), Args[0] == "has");
    }

    std::string Controls(const TArgs& Args) {
        if (auto E = Need(Args, 1); !E.empty()) return E;
        std::size_t Count = probe::Children(FWindow).size();
        return Count == static_cast<std::size_t>(Number(Args[0])) ? std::string()
                                                                   : std::to_string(Count) + " controls";
    }

    std::string Control(const TArgs& Args) {
        if (auto E = Need(Args, 7); !E.empty()) return E;
        const LONG X = Scaled(Args[3]), Y = Scaled(Args[4]), W = Scaled(Args[5]), H = Scaled(Args[6]);
        std::string Seen;
        for (HWND Child : probe::Children(FWindow)) {
            if (lstrcmpiA(probe::ClassName(Child).c_str(), Args[1].c_str()) != 0) continue;
            if (probe::WindowText(Child) != Args[2]) continue;
            RECT R = probe::RectIn(Child, FWindow);
            if (Near(R.left, X) && Near(R.top, Y) && Near(R.right - R.left, W) && Near(R.bottom - R.top, H)) {
                FAliases[Args[0]] = Child;
                return CheckFlags(Child, TArgs(Args.begin() + 7, Args.end()), true);
            }
            (Seen += ' ') += RectText(R);
        }
        return Seen.empty() ? "no " + Args[1] + " with that text" : "found at" + Seen;
    }

    std::string TabOrder(const TArgs& Args) {
        std::vector<HWND> Order;
        std::string Error;
        for (const std::string& Name : Args) {
            Order.push_back(Alias(Name, Error));
            if (!Error.empty()) return Error;
        }
        for (std::size_t I = 0; I < Order.size(); ++I) {
            HWND Next = GetNextDlgTabItem(FWindow, Order[I], FALSE);
            if (Next != Order[(I + 1) % Order.size()])
                return "after " + Args[I] + " Tab goes to " + probe::ClassName(Next) + " " +
                       probe::Printable(probe::WindowText(Next));
        }
        return {};
    }

    HWND FocusedControl() {
        GUITHREADINFO Info = {};
        Info.cbSize = sizeof Info;
        GetGUIThreadInfo(GetWindowThreadProcessId(FWindow, nullptr), &Info);
        return Info.hwndFocus;
    }

    std::string Focus(const TArgs& Args) {
        if (auto E = Need(Args, 1); !E.empty()) return E;
        std::string Error;
        HWND Want = Alias(Args[0], Error);
        if (!Error.empty()) return Error;
        if (probe::WaitFor([&] { return FocusedControl() == Want; })) return {};
        HWND Has = FocusedControl();
        return "focus is on " + (Has ? probe::ClassName(Has) + " " + probe::Printable(probe::WindowText(Has)) : "nothing");
    }

    std::string Enabled(const TArgs& Args) {
        if (auto E = Need(Args, 2); !E.empty()) return E;
        std::string Error;
        HWND Target = Alias(Args[0], Error);
        if (!Error.empty()) return Error;
        return (IsWindowEnabled(Target) != 0) == (Args[1] == "yes") ? std::string() : "it is not";
    }

    std::string SetText(const TArgs& Args) {
        if (auto E = Need(Args, 2); !E.empty()) return E;
        std::string Error;
        HWND Target = Alias(Args[0], Error);
        if (!Error.empty()) return Error;
        DWORD_PTR Result = 0;
        SendMessageTimeoutA(Target, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Args[1].c_str()), SMTO_NORMAL, 10000,
                            &Result);
        return {};
    }

    std::string Text(const TArgs& Args) {
        if (auto E = Need(Args, 2); !E.empty()) return E;
        std::string Error;
        HWND Target = Alias(Args[0], Error);
        if (!Error.empty()) return Error;
        std::string Has = probe::WindowText(Target);
        return Has == Args[1] ? std::string() : "text is " + probe::Printable(Has);
    }

    std::string Click(const TArgs& Args) {
        if (auto E = Need(Args, 1); !E.empty()) return E;
        std::string Error;
        HWND Target = Alias(Args[0], Error);
        if (!Error.empty()) return Error;
        // Posted: a click that opens a modal box must not keep the driver waiting.
        PostMessageA(Target, BM_CLICK, 0, 0);
        return {};
    }

    std::string Keys(const TArgs& Args) {
        SetForegroundWindow(FWindow);
        if (!probe::WaitFor([&] { return GetForegroundWindow() == FWindow; }))
            return "the window does not come to the foreground";
        std::vector<INPUT> Inputs;
        auto Key = [&](WORD Vk, bool Up) {
            INPUT I = {};
            I.type = INPUT_KEYBOARD;
            I.ki.wVk = Vk;
            I.ki.dwFlags = Up ? KEYEVENTF_KEYUP : 0;
            Inputs.push_back(I);
        };
        for (std::string Chord : Args) {
            std::vector<WORD> Held;
            for (std::size_t Plus; (Plus = Chord.find('+')) != std::string::npos; Chord.erase(0, Plus + 1)) {
                std::string Mod = Chord.substr(0, Plus);
                Held.push_back(Mod == "alt" ? VK_MENU : Mod == "shift" ? VK_SHIFT : VK_CONTROL);
            }
            WORD Vk = Chord == "tab"     ? VK_TAB
                      : Chord == "enter" ? VK_RETURN
                      : Chord == "space" ? VK_SPACE
                      : Chord == "esc"   ? VK_ESCAPE
                      : Chord.size() == 1 ? static_cast<WORD>(VkKeyScanA(Chord[0]) & 0xFF)
                                         : 0;
            if (Vk == 0) return "unknown key " + Chord;
            for (WORD H : Held) Key(H, false);
            Key(Vk, false);
            Key(Vk, true);
            for (auto It = Held.rbegin(); It != Held.rend(); ++It) Key(*It, true);
        }
        UINT Sent = SendInput(static_cast<UINT>(Inputs.size()), Inputs.data(), sizeof(INPUT));
        return Sent == Inputs.size() ? std::string() : "SendInput took " + std::to_string(Sent) + " events";
    }

    std::string Close(const TArgs&) {
        PostMessageA(FWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
        return {};
    }

    std::string Pixels(const TArgs& Args) {
        if (auto E = Need(Args, 3); !E.empty()) return E;
        std::string Error;
        HWND Target = Alias(Args[0], Error);
        if (!Error.empty()) return Error;
        RECT Area;
        GetWindowRect(Target, &Area);
        probe::TCapture Shot = probe::CaptureScreen(Area);
        COLORREF Face = GetSysColor(COLOR_BTNFACE);
        uint32_t FacePixel = (GetRValue(Face) << 16) | (GetGValue(Face) << 8) | GetBValue(Face);
        int Count;
        if (Args[1] == "notface")
            Count = Shot.Width * Shot.Height - probe::CountPixels(Shot, Area, FacePixel, 8);
        else
            Count = probe::CountPixels(Shot, Area, static_cast<uint32_t>(std::strtoul(Args[1].c_str(), nullptr, 16)), 40);
        return Count >= Number(Args[2]) ? std::string() : "only " + std::to_string(Count) + " such pixels";
    }

    std::string Screenshot(const TArgs& Args) {
        if (auto E = Need(Args, 1); !E.empty()) return E;
        RECT Area;
        GetWindowRect(FWindow, &Area);
        return probe::SaveBmp(probe::CaptureScreen(Area), Args[0]) ? std::string() : "cannot write the file";
    }

    // The program's next box with that caption. The box answered last stays
    // on the screen for a moment after its button was pressed: it is not the next.
    HWND NextBox(const std::string& Caption) {
        if (FLastBox != nullptr) probe::WaitFor([&] { return !IsWindow(FLastBox) || !IsWindowVisible(FLastBox); });
        FLastBox = probe::WaitForWindow(FProcess.dwProcessId, "#32770", Caption);
        return FLastBox;
    }

    std::string Box(const TArgs& Args) {
        if (auto E = Need(Args, 4); !E.empty()) return E;
        HWND Dialog = NextBox(Args[0]);
        if (Dialog == nullptr) return "no message box with that caption";
        if (Args.size() > 4) {
            // Once the box has painted itself: the window and the box together.
            // Painting is asked for and waited on, however slowly the program runs.
            probe::WaitFor([&] { return IsWindowVisible(Dialog) != FALSE; });
            RedrawWindow(Dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            RedrawWindow(FWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            RECT Box, Area;
            GetWindowRect(Dialog, &Box);
            GetWindowRect(FWindow, &Area);
            UnionRect(&Area, &Area, &Box);
            if (!probe::SaveBmp(probe::CaptureScreen(Area), Args[4])) return "cannot write the file";
        }
        return probe::AnswerMessageBox(Dialog, Args[1], Args[2] == "okcancel", Args[3] == "cancel");
    }

    std::string Input(const TArgs& Args) {
        if (auto E = Need(Args, 4); !E.empty()) return E;
        HWND Dialog = NextBox(Args[0]);
        if (Dialog == nullptr) return "no input box with that caption";
        return probe::AnswerInputBox(Dialog, Args[1], Args[2], Args[3] == "cancel", Args.size() > 4 ? &Args[4] : nullptr);
    }

    std::string Running(const TArgs&) {
        return WaitForSingleObject(FProcess.hProcess, 0) == WAIT_TIMEOUT ? std::string() : "the program has ended";
    }

    std::string Exit(const TArgs& Args) {
        if (auto E = Need(Args, 1); !E.empty()) return E;
        if (WaitForSingleObject(FProcess.hProcess, probe::WaitLimit) != WAIT_OBJECT_0) return "the program is still running";
        DWORD Code = 0;
        GetExitCodeProcess(FProcess.hProcess, &Code);
        return Code == static_cast<DWORD>(Number(Args[0])) ? std::string() : "exit code " + std::to_string(Code);
    }

    std::string Exists(const TArgs& Args) {
        if (auto E = Need(Args, 1); !E.empty()) return E;
        return GetFileAttributesA(Args[0].c_str()) != INVALID_FILE_ATTRIBUTES ? std::string() : "not there";
    }

    std::string Absent(const TArgs& Args) {
        if (auto E = Need(Args, 1); !E.empty()) return E;
        return GetFileAttributesA(Args[0].c_str()) == INVALID_FILE_ATTRIBUTES ? std::string() : "it is there";
    }

    std::string Appears(const TArgs& Args) {
        if (auto E = Need(Args, 1); !E.empty()) return E;
        return probe::WaitFor([&] { return GetFileAttributesA(Args[0].c_str()) != INVALID_FILE_ATTRIBUTES; })
                   ? std::string()
                   : "never there";
    }

    std::string CloseApp(const TArgs& Args) {
        if (auto E = Need(Args, 1); !E.empty()) return E;
        HWND Other = nullptr;
        if (!probe::WaitFor([&] { return (Other = FindWindowA(nullptr, Args[0].c_str())) != nullptr; }))
            return "no such window";
        PostMessageA(Other, WM_CLOSE, 0, 0);
        return probe::WaitFor([&] { return !IsWindow(Other); }) ? std::string() : "it stayed open";
    }

    std::string Cover(const TArgs&) {
        if (FCover == nullptr)
            FCover = CreateWindowExA(WS_EX_TOPMOST, "Static", "qxdriver", WS_POPUP | WS_VISIBLE | WS_BORDER, 0, 0,
                                     GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
        if (FCover == nullptr) return "no window of the driver's own";
        // Asked again until it holds: the system may keep the foreground
        // where it is while another program's box is being activated.
        if (!probe::WaitFor([&] {
                SetWindowPos(FCover, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
                SetForegroundWindow(FCover);
                MSG Msg;
                while (PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&Msg);
                return GetForegroundWindow() == FCover;
            }))
            return "it does not come to the foreground";
        // Out of the way again, but not in front: whoever comes forward now was brought.
        SetWindowPos(FCover, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return {};
    }

    std::string Another(const TArgs& Args) {
        if (auto E = Need(Args, 2); !E.empty()) return E;
        std::string CommandLine = "\"" + Args[1] + "\"";
        STARTUPINFOA Info = {};
        Info.cb = sizeof Info;
        PROCESS_INFORMATION Second = {};
        if (!CreateProcessA(nullptr, CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            Args.size() > 2 ? Args[2].c_str() : nullptr, &Info, &Second))
            return "CreateProcess failed, error " + std::to_string(GetLastError());
        std::string Problem;
        if (WaitForSingleObject(Second.hProcess, probe::WaitLimit) != WAIT_OBJECT_0) {
            TerminateProcess(Second.hProcess, 99);
            Problem = "the second copy is still running";
        } else {
            DWORD Code = 0;
            GetExitCodeProcess(Second.hProcess, &Code);
            if (Code != static_cast<DWORD>(Number(Args[0]))) Problem = "exit code " + std::to_string(Code);
        }
        CloseHandle(Second.hThread);
        CloseHandle(Second.hProcess);
        return Problem;
    }

    std::string Foreground(const TArgs&) {
        auto Ours = [&] {
            DWORD Owner = 0;
            HWND Front = GetForegroundWindow();
            if (Front != nullptr) GetWindowThreadProcessId(Front, &Owner);
            return Owner == FProcess.dwProcessId;
        };
        if (probe::WaitFor(Ours)) return {};
        HWND Front = GetForegroundWindow();
        return "the foreground is " + (Front ? probe::Printable(probe::WindowText(Front)) : std::string("nothing"));
    }

    // Whether any top-level window of the process is visible now.
    struct TWindowSearch {
        DWORD Process;
        bool Found;
    };
    // A window enumeration's callback must be stdcall on i686, which a lambda is not.
    static BOOL CALLBACK VisibleOf(HWND Window, LPARAM Param) {
        auto* S = reinterpret_cast<TWindowSearch*>(Param);
        DWORD Owner = 0;
        GetWindowThreadProcessId(Window, &Owner);
        if (Owner == S->Process && IsWindowVisible(Window)) S->Found = true;
        return !S->Found;
    }
    static bool ShowsAWindow(DWORD Process) {
        TWindowSearch Search{Process, false};
        EnumWindows(VisibleOf, reinterpret_cast<LPARAM>(&Search));
        return Search.Found;
    }

    // Who a silent run runs as.
    enum TRunAs { raSelf, raPlainUser, raService };

    std::string Silent(const TArgs& Args) { return RunSilently(Args, raSelf); }
    std::string AsUser(const TArgs& Args) { return RunSilently(Args, raPlainUser); }
    std::string AsService(const TArgs& Args) { return RunSilently(Args, raService); }

    // A token of the driver's own with the Administrators group for denying only.
    static HANDLE PlainUserToken() {
        HANDLE Own = nullptr, Plain = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &Own)) return nullptr;
        SID_IDENTIFIER_AUTHORITY Nt = SECURITY_NT_AUTHORITY;
        PSID Administrators = nullptr;
        if (AllocateAndInitializeSid(&Nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                     &Administrators)) {
            SID_AND_ATTRIBUTES Deny = {Administrators, 0};
            if (!CreateRestrictedToken(Own, 0, 1, &Deny, 0, nullptr, 0, nullptr, &Plain)) Plain = nullptr;
            FreeSid(Administrators);
        }
        CloseHandle(Own);
        return Plain;
    }

    std::string RunSilently(const TArgs& Args, TRunAs As) {
        if (auto E = Need(Args, 2); !E.empty()) return E;
        std::string CommandLine = "\"" + Args[1] + "\"";
        for (std::size_t I = 2; I < Args.size(); ++I) CommandLine += " " + Args[I];
        STARTUPINFOA Info = {};
        Info.cb = sizeof Info;
        // The window station Windows gives the local system account's services.
        char ServiceDesktop[] = "Service-0x0-3e7$\\Default";
        if (As == raService) Info.lpDesktop = ServiceDesktop;
        PROCESS_INFORMATION Run = {};
        if (As == raPlainUser) {
            HANDLE Plain = PlainUserToken();
            if (Plain == nullptr) return "no token for a plain user, error " + std::to_string(GetLastError());
            const BOOL Started = CreateProcessAsUserA(Plain, nullptr, CommandLine.data(), nullptr, nullptr, FALSE, 0,
                                                      nullptr, nullptr, &Info, &Run);
            const DWORD Error = GetLastError();
            CloseHandle(Plain);
            if (!Started) return "CreateProcessAsUser failed, error " + std::to_string(Error);
        } else if (!CreateProcessA(nullptr, CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Info,
                                   &Run)) {
            return "CreateProcess failed, error " + std::to_string(GetLastError());
        }
        std::string Problem;
        DWORD Waited = 0;
        while (WaitForSingleObject(Run.hProcess, 20) == WAIT_TIMEOUT) {
            if (Problem.empty() && ShowsAWindow(Run.dwProcessId)) Problem = "a window appeared";
            if ((Waited += 20) > probe::WaitLimit) {
                TerminateProcess(Run.hProcess, 99);
                Problem = "still running after five minutes";
                break;
            }
        }
        DWORD Code = 0;
        GetExitCodeProcess(Run.hProcess, &Code);
        if (Problem.empty() && Code != static_cast<DWORD>(Number(Args[0]))) Problem = "exit code " + std::to_string(Code);
        CloseHandle(Run.hThread);
        CloseHandle(Run.hProcess);
        return Problem;
    }

    std::string Contains(const TArgs& Args) {
        if (auto E = Need(Args, 2); !E.empty()) return E;
        std::ifstream In(Args[0], std::ios::binary);
        if (!In) return "cannot read the file";
        std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
        return Text.find(Args[1]) != std::string::npos ? std::string() : "not in the file";
    }

    std::string Lacks(const TArgs& Args) {
        if (auto E = Need(Args, 2); !E.empty()) return E;
        std::ifstream In(Args[0], std::ios::binary);
        if (!In) return "cannot read the file";
        std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
        return Text.find(Args[1]) == std::string::npos ? std::string() : "in the file";
    }

    std::string MakeDir(const TArgs& Args) {
        if (auto E = Need(Args, 1); !E.empty()) return E;
        return CreateDirectoryA(Args[0].c_str(), nullptr) ? std::string()
                                                           : "CreateDirectory failed, error " + std::to_string(GetLastError());
    }

    std::string Everyone(const TArgs& Args) {
        if (auto E = Need(Args, 1); !E.empty()) return E;
        PSECURITY_DESCRIPTOR Descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;WD)",
                                                                  SDDL_REVISION_1, &Descriptor, nullptr))
            return "no descriptor, error " + std::to_string(GetLastError());
        const BOOL Set = SetFileSecurityA(Args[0].c_str(), DACL_SECURITY_INFORMATION, Descriptor);
        const DWORD Error = GetLastError();
        LocalFree(Descriptor);
        return Set ? std::string() : "SetFileSecurity failed, error " + std::to_string(Error);
    }

    std::string ReadSd(const TArgs& Args) {
        if (auto E = Need(Args, 2); !E.empty()) return E;
        const SECURITY_INFORMATION Parts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
        DWORD Size = 0;
        GetFileSecurityA(Args[0].c_str(), Parts, nullptr, 0, &Size);
        std::vector<BYTE> Buffer(Size > 0 ? Size : 1);
        if (Size == 0 || !GetFileSecurityA(Args[0].c_str(), Parts, Buffer.data(), Size, &Size))
            return "GetFileSecurity failed, error " + std::to_string(GetLastError());
        char* Text = nullptr;
        if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(Buffer.data(), SDDL_REVISION_1, Parts, &Text, nullptr))
            return "no text, error " + std::to_string(GetLastError());
        const std::string Read = Text;
        LocalFree(Text);
        return Read == Args[1] ? std::string() : "read back " + Read;
    }

    std::string Copy(const TArgs& Args) {
        if (auto E = Need(Args, 2); !E.empty()) return E;
        return CopyFileA(Args[0].c_str(), Args[1].c_str(), FALSE) ? std::string()
                                                                    : "CopyFile failed, error " + std::to_string(GetLastError());
    }

    std::string Short(const TArgs& Args) {
        if (auto E = Need(Args, 2); !E.empty()) return E;
        char Buffer[MAX_PATH] = "";
        const DWORD Length = GetShortPathNameA(Args[1].c_str(), Buffer, MAX_PATH);
        if (Length == 0 || Length >= MAX_PATH) return "GetShortPathName failed, error " + std::to_string(GetLastError());
        if (lstrcmpiA(Buffer, Args[1].c_str()) == 0) return "the system keeps no short name for it";
        FVars[Args[0]] = Buffer;
        std::printf("short name: %s\n", Buffer);
        return std::string();
    }

    std::string Delete(const TArgs& Args) {
        if (auto E = Need(Args, 1); !E.empty()) return E;
        return DeleteFileA(Args[0].c_str()) ? std::string()
                                            : "DeleteFile failed, error " + std::to_string(GetLastError());
    }

    std::string Entry(const TArgs& Args) {
        if (auto E = Need(Args, 1); !E.empty()) return E;
        const char* Key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuorvexServer";
        std::string Found;
        for (HKEY Root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            HKEY Opened = nullptr;
            if (RegOpenKeyExA(Root, Key, 0, KEY_QUERY_VALUE, &Opened) != ERROR_SUCCESS) continue;
            char Value[MAX_PATH + 1] = "";
            DWORD Size = MAX_PATH, Type = 0;
            if (RegQueryValueExA(Opened, "InstallLocation", nullptr, &Type, reinterpret_cast<BYTE*>(Value), &Size) ==
                ERROR_SUCCESS)
                Found = Value;
            else
                Found = "(no InstallLocation)";
            RegCloseKey(Opened);
            break;
        }
        if (Args[0] == "absent") return Found.empty() ? std::string() : "the entry names " + Found;
        return Found == Args[0] ? std::string() : "the entry names " + (Found.empty() ? std::string("nothing") : Found);
    }

    std::string SetEntry(const TArgs& Args) {
        if (auto E = Need(Args, 2); !E.empty()) return E;
        const char* Key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuorvexServer";
        for (HKEY Root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            HKEY Opened = nullptr;
            if (RegOpenKeyExA(Root, Key, 0, KEY_SET_VALUE, &Opened) != ERROR_SUCCESS) continue;
            const LONG Done = RegSetValueExA(Opened, Args[0].c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(Args[1].c_str()),
                                             static_cast<DWORD>(Args[1].size() + 1));
            RegFlushKey(Opened);
            RegCloseKey(Opened);
            return Done == ERROR_SUCCESS ? std::string() : "RegSetValueEx failed, error " + std::to_string(Done);
        }
        return "no entry";
    }

    std::string Shortcut(const TArgs& Args) {
        if (auto E = Need(Args, 2); !E.empty()) return E;
        const int Folder = Args[0] == "common" ? 0x0018 /* CSIDL_COMMON_STARTUP */ : 0x0007 /* CSIDL_STARTUP */;
        using TGetPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
        const auto GetPath =
            reinterpret_cast<TGetPath>(reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("shell32.dll"), "SHGetFolderPathA")));
        char Path[MAX_PATH] = "";
        if (!GetPath || GetPath(nullptr, Folder, nullptr, 0, Path) != S_OK) return "no start-up folder";
        const std::string Name = std::string(Path) + "\\QX Server.lnk";
        const bool There = GetFileAttributesA(Name.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (Args[1] == "exists") return There ? std::string() : Name + " is not there";
        if (Args[1] == "absent") return There ? Name + " is there" : std::string();
        if (Args[1] == "delete")
            return DeleteFileA(Name.c_str()) ? std::string() : "DeleteFile " + Name + " failed, error " + std::to_string(GetLastError());
        return "shortcut: exists, absent or delete";
    }

    std::string Version(const TArgs& Args) {
        if (auto E = Need(Args, 1); !E.empty()) return E;
        const char* Key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuorvexServer";
        for (HKEY Root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            HKEY Opened = nullptr;
            if (RegOpenKeyExA(Root, Key, 0, KEY_QUERY_VALUE, &Opened) != ERROR_SUCCESS) continue;
            char Value[256] = "";
            DWORD Size = sizeof Value - 1, Type = 0;
            const bool There =
                RegQueryValueExA(Opened, "DisplayVersion", nullptr, &Type, reinterpret_cast<BYTE*>(Value), &Size) == ERROR_SUCCESS;
            RegCloseKey(Opened);
            const std::string Found = There ? Value : "none";
            return Found == Args[0] ? std::string() : "the entry's version is " + Found;
        }
        return "no entry";
    }

    std::string Launch(const TArgs& Args) {
        if (auto E = Need(Args, 2); !E.empty()) return E;
        std::string CommandLine = "\"" + Args[0] + "\"";
        for (std::size_t I = 2; I < Args.size(); ++I) CommandLine += " " + Args[I];
        STARTUPINFOA Info = {};
        Info.cb = sizeof Info;
        PROCESS_INFORMATION Started = {};
        if (!CreateProcessA(nullptr, CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, Args[1].c_str(), &Info,
                            &Started))
            return "CreateProcess failed, error " + std::to_string(GetLastError());
        WaitForInputIdle(Started.hProcess, probe::WaitLimit);
        CloseHandle(Started.hThread);
        CloseHandle(Started.hProcess);
        return {};
    }

    // Whether the process Id has a visible top-level window.
    static BOOL CALLBACK LookForWindow(HWND Window, LPARAM Param) {
        auto* Look = reinterpret_cast<std::pair<DWORD, bool>*>(Param);
        DWORD Owner = 0;
        GetWindowThreadProcessId(Window, &Owner);
        if (Owner == Look->first && IsWindowVisible(Window)) Look->second = true;
        return !Look->second;
    }
    static bool HasWindow(DWORD Id) {
        std::pair<DWORD, bool> Look{Id, false};
        EnumWindows(LookForWindow, reinterpret_cast<LPARAM>(&Look));
        return Look.second;
    }

    // The processes that run the program file Program now; Windowless counts
    // those of them without a visible window.
    static int CountRunning(const std::string& Program, int* Windowless = nullptr) {
        using TQuery = BOOL(WINAPI*)(HANDLE, DWORD, LPSTR, PDWORD);
        static const auto Query = reinterpret_cast<TQuery>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryFullProcessImageNameA")));
        int Count = 0;
        HANDLE Snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (Snapshot == INVALID_HANDLE_VALUE || Query == nullptr) return -1;
        PROCESSENTRY32 Entry = {};
        Entry.dwSize = sizeof Entry;
        for (BOOL More = Process32First(Snapshot, &Entry); More; More = Process32Next(Snapshot, &Entry)) {
            HANDLE Process = OpenProcess(0x1000 /* PROCESS_QUERY_LIMITED_INFORMATION */, FALSE, Entry.th32ProcessID);
            if (Process == nullptr) continue;
            char Path[MAX_PATH * 2];
            DWORD Length = sizeof Path;
            if (Query(Process, 0, Path, &Length) && lstrcmpiA(Path, Program.c_str()) == 0) {
                ++Count;
                if (Windowless != nullptr && !HasWindow(Entry.th32ProcessID)) ++*Windowless;
            }
            CloseHandle(Process);
        }
        CloseHandle(Snapshot);
        return Count;
    }

    // Closes every window CAPTION of a program that runs EXE, until none runs
    // (none running to begin with is fine): the end of a day whose server
    // may or may not have been started.
    std::string CloseAll(const TArgs& Args) {
        if (auto E = Need(Args, 2); !E.empty()) return E;
        if (probe::WaitFor([&] {
                if (CountRunning(Args[1], nullptr) == 0) return true;
                if (HWND Other = FindWindowA(nullptr, Args[0].c_str())) PostMessageA(Other, WM_CLOSE, 0, 0);
                return false;
            }))
            return {};
        return std::to_string(CountRunning(Args[1], nullptr)) + " still run it";
    }

    std::string Runs(const TArgs& Args) {
        if (auto E = Need(Args, 2); !E.empty()) return E;
        const int Want = Number(Args[1]);
        int Windowless = 0;
        if (probe::WaitFor([&] {
                Windowless = 0;
                return CountRunning(Args[0], &Windowless) == Want && Windowless == 0;
            }))
            return {};
        Windowless = 0;
        const int Count = CountRunning(Args[0], &Windowless);
        return std::to_string(Count) + " run it" +
               (Windowless > 0 ? ", " + std::to_string(Windowless) + " of them without a window" : std::string());
    }

    std::string Ends(const TArgs& Args) {
        if (auto E = Need(Args, 1); !E.empty()) return E;
        using TQuery = BOOL(WINAPI*)(HANDLE, DWORD, LPSTR, PDWORD);
        static const auto Query = reinterpret_cast<TQuery>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryFullProcessImageNameA")));
        HANDLE Snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (Snapshot == INVALID_HANDLE_VALUE || Query == nullptr) return "cannot list the processes";
        PROCESSENTRY32 Entry = {};
        Entry.dwSize = sizeof Entry;
        for (BOOL More = Process32First(Snapshot, &Entry); More; More = Process32Next(Snapshot, &Entry)) {
            HANDLE Process =
                OpenProcess(0x1000 /* PROCESS_QUERY_LIMITED_INFORMATION */ | PROCESS_TERMINATE, FALSE, Entry.th32ProcessID);
            if (Process == nullptr) continue;
            char Path[MAX_PATH * 2];
            DWORD Length = sizeof Path;
            if (Query(Process, 0, Path, &Length) && lstrcmpiA(Path, Args[0].c_str()) == 0) TerminateProcess(Process, 1);
            CloseHandle(Process);
        }
        CloseHandle(Snapshot);
        if (probe::WaitFor([&] { return CountRunning(Args[0]) == 0; })) return {};
        return std::to_string(CountRunning(Args[0])) + " still run it";
    }

    static std::string Bytes(const std::string& Name, bool& Read) {
        std::ifstream In(Name, std::ios::binary);
        Read = static_cast<bool>(In);
        return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    }

    std::string Same(const TArgs& Args) {
        if (auto E = Need(Args, 2); !E.empty()) return E;
        bool First = false, Second = false;
        const std::string A = Bytes(Args[0], First), B = Bytes(Args[1], Second);
        if (!First || !Second) return "cannot read both files";
        return A == B ? std::string() : "they differ";
    }

    std::string ReadOnly(const TArgs& Args) {
        if (auto E = Need(Args, 1); !E.empty()) return E;
        const DWORD Attributes = GetFileAttributesA(Args[0].c_str());
        if (Attributes == INVALID_FILE_ATTRIBUTES) return "not there";
        return SetFileAttributesA(Args[0].c_str(), Attributes | FILE_ATTRIBUTE_READONLY)
                   ? std::string()
                   : "SetFileAttributes failed, error " + std::to_string(GetLastError());
    }

    std::string Signal(const TArgs& Args) {
        if (auto E = Need(Args, 1); !E.empty()) return E;
        std::ofstream Out(Args[0], std::ios::binary);
        Out << "done\n";
        return Out.flush() ? std::string() : "cannot write the file";
    }

    std::string Await(const TArgs& Args) {
        if (auto E = Need(Args, 1); !E.empty()) return E;
        const DWORD Limit = Args.size() > 1 ? static_cast<DWORD>(Number(Args[1])) * 1000u : probe::WaitLimit;
        for (DWORD Waited = 0; Waited <= Limit; Waited += 100) {
            if (GetFileAttributesA(Args[0].c_str()) != INVALID_FILE_ATTRIBUTES) return {};
            Sleep(100);
        }
        return "never there";
    }

    std::map<std::string, std::string> FVars;
    HWND FCover = nullptr;
    HWND FLastBox = nullptr;
    PROCESS_INFORMATION FProcess = {};
    HWND FWindow = nullptr;
    std::map<std::string, HWND> FAliases;
    int FFailures = 0;
    int FDpi = 96;
};

}  // namespace

int main(int Argc, char** Argv) {
    if (Argc < 2) {
        std::printf("usage: qxdriver SCRIPT [NAME=VALUE ...]\n");
        return 2;
    }
    // The driver reads the screen in its own pixels at any display scale, so it
    // sees the program's window as it is, not as the system would scale it.
    using TSetAware = BOOL(WINAPI*)();
    if (auto SetAware = reinterpret_cast<TSetAware>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "SetProcessDPIAware"))))
        SetAware();
    std::map<std::string, std::string> Vars;
    HANDLE Token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Token)) {
        DWORD Size = 0;
        GetTokenInformation(Token, TokenUser, nullptr, 0, &Size);
        std::vector<BYTE> User(Size > 0 ? Size : 1);
        char* Sid = nullptr;
        if (Size > 0 && GetTokenInformation(Token, TokenUser, User.data(), Size, &Size) &&
            ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(User.data())->User.Sid, &Sid)) {
            Vars["USERSID"] = Sid;
            LocalFree(Sid);
        }
        CloseHandle(Token);
    }
    for (int I = 2; I < Argc; ++I) {
        std::string Arg = Argv[I];
        std::size_t Eq = Arg.find('=');
        if (Eq != std::string::npos) Vars[Arg.substr(0, Eq)] = Arg.substr(Eq + 1);
    }
    return TDriver(std::move(Vars)).Run(Argv[1]);
}
