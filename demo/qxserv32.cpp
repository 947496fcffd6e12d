// Stand-in for the Quorvex server on the demo media: a window titled
// "Servidor Quorvex" that runs until it is closed. On start it leaves a
// marker in its working folder (its program and its process id), so a test
// can tell that it was started, where, and which start it was.
//
// It answers the system's request to close for an update as a tray program
// does: the end-session query (with the close-application flag) is agreed
// to, and at the end of the session it saves (qxserv32.saved, with its
// process id) and exits. The start marker also holds its command line and
// its working folder. Ways to misbehave, for the tests:
//   qxserv32.exe /stubborn   refuses the query and every close, as a program
//                            with work it will not give up does
//   qxserv32.exe /hang       stops answering the moment it is asked
//   qxserv32.exe /slow=N     agrees, and once told to end saves for N seconds
//                            before it goes (a big database)
//   qxserv32.exe /prompt     asks its person "save changes?" in a window of
//                            its own before it answers; told the close is off
//                            meanwhile, it closes that question (leaving
//                            qxserv32.calledoff) and stays
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum TTemper { tpWilling, tpStubborn, tpHanging, tpPrompting };
TTemper Temper = tpWilling;
DWORD SaveSeconds = 0;
HWND Prompt = nullptr;  // the open "save changes?" question

void Mark(const char* Name) {
    char Self[MAX_PATH], Folder[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, Self, MAX_PATH);
    GetCurrentDirectoryA(MAX_PATH, Folder);
    if (FILE* Marker = std::fopen(Name, "w")) {
        std::fprintf(Marker, "%s\n%lu\n%s\n%s\n", Self, GetCurrentProcessId(), GetCommandLineA(), Folder);
        std::fclose(Marker);
    }
}

// Asks its person whether to save, and waits for the answer (or for the
// close to be called off) while its windows go on answering.
bool AskToSave() {
    Prompt = CreateWindowA("Static", "Salvar altera\xE7\xF5""es?", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                           CW_USEDEFAULT, 240, 100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    MSG Message;
    while (Prompt != nullptr && IsWindow(Prompt) && GetMessageA(&Message, nullptr, 0, 0) > 0) {
        TranslateMessage(&Message);
        DispatchMessageA(&Message);
    }
    return false;
}

LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L) {
    switch (Message) {
        case WM_QUERYENDSESSION:
            if (Temper == tpHanging)
                for (;;) Sleep(INFINITE);
            if (Temper == tpPrompting) return AskToSave();
            return Temper == tpWilling;
        case WM_ENDSESSION:
            // The session (or, with the close-application flag, this program's
            // run) ends: what is unsaved is saved, and the program goes.
            if (W && Temper == tpWilling) {
                Sleep(SaveSeconds * 1000);
                Mark("qxserv32.saved");
                DestroyWindow(Window);
            }
            // It does not end after all: an open question is no longer one.
            if (!W && Prompt != nullptr) {
                DestroyWindow(Prompt);
                Prompt = nullptr;
                Mark("qxserv32.calledoff");
            }
            return 0;
        case WM_CLOSE:
            if (Temper == tpStubborn) return 0;
            break;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcA(Window, Message, W, L);
}

}  // namespace

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE, LPSTR CommandLine, int Show) {
    if (CommandLine != nullptr && std::strstr(CommandLine, "/stubborn")) Temper = tpStubborn;
    if (CommandLine != nullptr && std::strstr(CommandLine, "/hang")) Temper = tpHanging;
    if (CommandLine != nullptr && std::strstr(CommandLine, "/prompt")) Temper = tpPrompting;
    if (const char* Slow = CommandLine != nullptr ? std::strstr(CommandLine, "/slow=") : nullptr)
        SaveSeconds = static_cast<DWORD>(std::strtoul(Slow + 6, nullptr, 10));
    char Self[MAX_PATH];
    GetModuleFileNameA(nullptr, Self, MAX_PATH);
    // A running program's file cannot be replaced on Windows; hold it the same
    // way, so the installer sees the server in use wherever this runs.
    HANDLE Image = CreateFileA(Self, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);

    Mark("qxserv32.started");

    WNDCLASSA Class = {};
    Class.lpfnWndProc = WindowProc;
    Class.hInstance = Instance;
    Class.hCursor = LoadCursor(nullptr, IDC_ARROW);
    Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    Class.lpszClassName = "QuorvexServer";
    RegisterClassA(&Class);
    HWND Window = CreateWindowA("QuorvexServer", "Servidor Quorvex", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                320, 120, nullptr, nullptr, Instance, nullptr);
    ShowWindow(Window, Show);
    MSG Message;
    while (GetMessageA(&Message, nullptr, 0, 0) > 0) {
        TranslateMessage(&Message);
        DispatchMessageA(&Message);
    }
    if (Image != INVALID_HANDLE_VALUE) CloseHandle(Image);
    return 0;
}
