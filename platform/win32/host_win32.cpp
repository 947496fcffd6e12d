// The running program and the console, as Windows gives them.
#include <windows.h>

#include <vector>

#include "platform/host.h"

std::string ProgramFileName() {
    std::vector<char> Buffer(MAX_PATH + 1);
    for (;;) {
        DWORD Len = GetModuleFileNameA(nullptr, Buffer.data(), static_cast<DWORD>(Buffer.size()));
        if (Len == 0) return std::string();
        if (Len < Buffer.size() - 1) return std::string(Buffer.data(), Len);
        Buffer.resize(Buffer.size() * 2);  // cut short: the path is longer than the buffer
    }
}

// The host is Windows itself; only the separator a user may have typed the
// Unix way is put in the system's form, so that the path helpers find it.
std::string SystemPathFromHost(const std::string& HostPath) {
    std::string Path = HostPath;
    for (char& C : Path)
        if (C == '/') C = '\\';
    return Path;
}

std::string SystemFolderFromHost(const std::string& HostFolder) {
    std::string Folder = SystemPathFromHost(HostFolder);
    if (!Folder.empty() && Folder.back() != '\\') Folder += '\\';
    return Folder;
}

std::string SystemFileFromHost(const std::string& HostFile) { return SystemPathFromHost(HostFile); }

// A console shows the OEM code page (850 in Brazil), not the ANSI one the
// system's texts are in: printed unconverted, every accented letter would come
// out wrong. Without a console (a GUI program) nothing shows them, so they stay.
std::string ConsoleText(const std::string& Text) {
    UINT Page = GetConsoleOutputCP();
    if (Page == 0 || Page == CP_ACP || Page == GetACP() || Text.empty()) return Text;
    int Wide = MultiByteToWideChar(CP_ACP, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
    std::wstring Unicode(static_cast<std::size_t>(Wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, Text.data(), static_cast<int>(Text.size()), Unicode.data(), Wide);
    int Narrow = WideCharToMultiByte(Page, 0, Unicode.data(), Wide, nullptr, 0, nullptr, nullptr);
    std::string Result(static_cast<std::size_t>(Narrow), '\0');
    WideCharToMultiByte(Page, 0, Unicode.data(), Wide, Result.data(), Narrow, nullptr, nullptr);
    return Result;
}

std::string HostPathText(const std::string& SystemPath) { return SystemPath; }

void QuietSystemErrorBoxes(bool Quiet) {
    static const UINT Started = [] {
        UINT Mode = SetErrorMode(0);
        SetErrorMode(Mode);
        return Mode;
    }();
    SetErrorMode(Quiet ? Started | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX : Started);
}

void PauseMilliseconds(unsigned Milliseconds) { Sleep(Milliseconds); }
