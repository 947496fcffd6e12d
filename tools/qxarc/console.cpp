/*
 * Puts messages and a progress line on standard error. HostText rewrites system text for the
 * terminal piece by piece, Say passes its result to SayHost, and SayHost does the writing. The
 * progress line is redrawn in place and has no line end, so it has to be cleared before a message
 * is printed, or the two share a line.
 */
#include "tools/qxarc/console.h"

#include <unistd.h>

#include <cstdio>

#include "platform/host.h"

namespace qxarc {

bool StdinIsTerminal() { return isatty(0) != 0; }
bool StderrIsTerminal() { return isatty(2) != 0; }

std::string HostText(const std::string& SystemText, const std::vector<std::string>& Files) {
    std::string Text;
    std::size_t At = 0;
    while (At < SystemText.size()) {
        // The file named first, the longest where two begin there alike.
        std::size_t Next = std::string::npos;
        const std::string* Named = nullptr;
        for (const std::string& File : Files) {
            // An empty name would match at At with length 0, and the outer loop would never
            // advance.
            const std::size_t Found = File.empty() ? std::string::npos : SystemText.find(File, At);
            if (Found == std::string::npos) continue;
            if (!Named || Found < Next || (Found == Next && File.size() > Named->size())) {
                Next = Found;
                Named = &File;
            }
        }
        if (!Named) {
            Text += ConsoleText(SystemText.substr(At));
            break;
        }
        Text += ConsoleText(SystemText.substr(At, Next - At)) + HostPathText(*Named);
        At = Next + Named->size();
    }
    return Text;
}

void Say(const std::string& SystemText, const std::vector<std::string>& Files) {
    // The system separates the parts of a message with bare carriage returns,
    // which a terminal would print over each other.
    std::string Text = HostText(SystemText, Files);
    for (char& C : Text)
        if (C == '\r') C = '\n';
    SayHost(Text);
}

void SayHost(const std::string& HostText) { std::fprintf(stderr, "%s\n", HostText.c_str()); }

TProgressLine::TProgressLine()
    : FActive(StderrIsTerminal()), FStart(std::chrono::steady_clock::now()), FLast(FStart) {}

TProgressLine::~TProgressLine() { Clear(); }

void TProgressLine::Show(const std::string& SystemName, int Percent, int64_t BytesDone) {
    if (!FActive) return;
    auto Now = std::chrono::steady_clock::now();
    // The first drawing and 100 percent skip the 100 ms limit, so the line appears at once and its
    // final state is shown.
    if (FDrawn && Now - FLast < std::chrono::milliseconds(100) && Percent < 100) return;
    FLast = Now;
    double Seconds = std::chrono::duration<double>(Now - FStart).count();
    double Rate = Seconds > 0 ? static_cast<double>(BytesDone) / Seconds / 1e6 : 0.0;
    std::string Name = ConsoleText(SystemName);
    // The end of a long name is kept: 3 dots and 45 bytes make the 48 of the field.
    if (Name.size() > 48) Name = "..." + Name.substr(Name.size() - 45);
    std::fprintf(stderr, "\r\033[K%-48s %3d%% %8.1f MB/s", Name.c_str(), Percent, Rate);
    std::fflush(stderr);
    FDrawn = true;
}

void TProgressLine::Clear() {
    // Repeated calls write nothing; resetting FDrawn lets the next Show draw without waiting.
    if (!FActive || !FDrawn) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    FDrawn = false;
}

}  // namespace qxarc
