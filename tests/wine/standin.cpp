// qxstandin: stands in for a program that the shell is asked to start. It
// leaves standin.txt in the folder it runs in: that folder on the first line,
// then each of its arguments on a line of its own.
#include <windows.h>

#include <cstdio>

int main(int Argc, char** Argv) {
    char Folder[MAX_PATH + 1] = "";
    GetCurrentDirectoryA(sizeof Folder, Folder);
    FILE* Out = std::fopen("standin.txt", "wb");
    if (Out == nullptr) return 1;
    std::fprintf(Out, "%s\n", Folder);
    for (int I = 1; I < Argc; ++I) std::fprintf(Out, "%s\n", Argv[I]);
    return std::fclose(Out) == 0 ? 0 : 1;
}
