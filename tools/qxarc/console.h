// What qxarc shows people: messages in the terminal's text, and a progress
// line while a terminal watches.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qxarc {

bool StdinIsTerminal();
bool StderrIsTerminal();

// A message of the system's (code page 1252) on standard error.
void Say(const std::string& SystemText);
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
