// One copy of a program at a time: among the runs with administrator rights
// (or as the local system account) on the machine, whatever the session, and
// among each other account's own runs. The first copy holds a claim for as
// long as it runs, a later one finds the claim taken and can bring the first
// one's window to the front instead of working beside it. Only the accounts
// a claim is for can make or hold it: no other account can take it first and
// keep every run out.
#pragma once

#include <cstdint>
#include <string>

class TInstanceClaim {
public:
    // Takes the claim called Name (of the machine's administrators, or of the
    // running account), when no other copy holds it.
    explicit TInstanceClaim(const std::string& Name);
    ~TInstanceClaim();
    TInstanceClaim(const TInstanceClaim&) = delete;
    TInstanceClaim& operator=(const TInstanceClaim&) = delete;

    // Whether this copy holds the claim (no other copy held it).
    bool Held() const { return FHeld; }
    // Gives the claim up before the copy ends.
    void Release();

private:
    std::intptr_t FHandle;
    bool FHeld;
};

// Brings another program's top-level window of the class ClassName (a form's
// class name), and the box it may be showing, to the front. False when no
// such window is there (the other copy is still starting, or has no window).
bool BringToFront(const std::string& ClassName);
