// A program for the posix backend's processes to find, close and start
// again: once it listens it leaves "ready-PID" in the folder it runs in,
// runs until the termination signal, then leaves "saved" there and ends;
// with "stubborn" it ignores the signal.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t Asked = 0;

void OnTerm(int) { Asked = 1; }

}  // namespace

int main(int Argc, char** Argv) {
    if (Argc > 1 && std::strcmp(Argv[1], "stubborn") == 0)
        signal(SIGTERM, SIG_IGN);
    else
        signal(SIGTERM, OnTerm);
    const std::string Ready = "ready-" + std::to_string(getpid());
    if (FILE* Mark = std::fopen(Ready.c_str(), "w")) std::fclose(Mark);
    while (!Asked) pause();
    if (FILE* Saved = std::fopen("saved", "w")) {
        std::fprintf(Saved, "%d\n", static_cast<int>(getpid()));
        std::fclose(Saved);
    }
    return 0;
}
