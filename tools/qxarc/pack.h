#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qxarc {

struct TPackOptions {
    std::string Output;  // host path of the first volume
    std::string Title;
    int64_t VolumeKB = 0;
    std::string Prefix = "C:\\";
    std::vector<std::string> Paths;  // host paths of files and folders
    bool Verify = false;             // read the set back once written
};

// Packs the paths into an archive set; returns the process exit status.
int Pack(const TPackOptions& Options);

}  // namespace qxarc
