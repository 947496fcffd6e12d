// Stand-in for the Quorvex server on the demo media: a window titled
// "Servidor Quorvex" that runs until it is closed. On start it leaves a
// marker in its working folder, so a test can tell that it was started and where.
#include <windows.h>

#include <cstdio>

namespace {

LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L) {
    if (Message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(Window, Message, W, L);
}

}  // namespace

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE, LPSTR, int Show) {
    char Self[MAX_PATH];
    GetModuleFileNameA(nullptr, Self, MAX_PATH);
    // A running program's file cannot be replaced on Windows; hold it the same
    // way, so the installer sees the server in use wherever this runs.
    HANDLE Image = CreateFileA(Self, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);

    if (FILE* Marker = std::fopen("qxserv32.started", "w")) {
        std::fprintf(Marker, "%s\n", Self);
        std::fclose(Marker);
    }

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
