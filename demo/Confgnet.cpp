// Stand-in for the server's network configuration program on the demo media.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    MessageBoxA(nullptr, "Configura\xE7\xE3o de rede do Servidor Quorvex (demonstra\xE7\xE3o).", "Confgnet",
                MB_OK | MB_ICONINFORMATION);
    return 0;
}
