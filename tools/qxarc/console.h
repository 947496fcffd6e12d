// What qxarc shows people: messages in the terminal's text, and a progress
// line while a terminal watches.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qxarc {

bool StdinIsTerminal();
bool StderrIsTerminal();

// System text (code page 1252) as the terminal shows it, with each of Files
// (system paths, which may name a folder by a drive of its own) that it
// names shown as the user would type it.
std::string HostText(const std::string& SystemText, const std::vector<std::string>& Files);
// A message of the system's (code page 1252) on standard error; the files
// qxarc opened that it names are shown as HostText shows them.
void Say(const std::string& SystemText, const std::vector<std::string>& Files = {});
// A message already in the host's text (file names as the user typed them).
void SayHost(const std::string& HostText);

// One line on standard error, redrawn at most a few times a second: the file,
// the percentage and the speed. Silent when standard error is not a terminal.
class TProgressLine {
public:
    TProgressLine();
    ~TProgressLine();
    void Show(const std::string& SystemName, int Percent, int64_t BytesDone);
    void Clear();

private:
    bool FActive;
    bool FDrawn = false;
    std::chrono::steady_clock::time_point FStart;
    std::chrono::steady_clock::time_point FLast;
};

}  // namespace qxarc
