// Finding the further volumes of a set: beside the current one, in the
// folder the user named with --volumes, or, at a terminal, where the person
// says they are.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace qxarc {

class TVolumeFinder {
public:
    TVolumeFinder(std::string FirstVolume, std::string VolumesDir);

    // Current is the volume just read; returns the path of the volume for
    // DiskID, or false when it cannot be had (Problem then says why).
    bool Find(const std::string& Current, uint16_t DiskID, std::string& Found);
    const std::string& Problem() const { return FProblem; }

private:
    bool Ask(const std::string& Wanted, uint16_t DiskID, std::string& Found);

    std::string FFirstDir;
    std::string FVolumesDir;
    std::set<std::string> FSeen;
    std::string FProblem;
};

}  // namespace qxarc
