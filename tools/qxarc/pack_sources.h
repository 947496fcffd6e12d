// The files a pack takes: every file under the paths given, named as the set
// will store it, leaving out what the run itself writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/qxarc/pack.h"

namespace qxarc {

struct TSource {
    std::string Stored;  // code page 1252, with "\"
    std::string Host;
    int64_t Size;
};

// What the run itself writes, so that packing a folder that holds the output
// never reads the set being written (or the set it replaces): the first
// volume, its further volumes .002..., its side manifest, and the run's
// temporary folder.
class TOwnOutput {
public:
    // Folder exists; FirstVolume is the host path given to -o.
    TOwnOutput(const std::filesystem::path& Folder, const std::filesystem::path& FirstVolume,
               const std::filesystem::path& Temporary);
    bool IsTemporary(const std::filesystem::path& Canonical) const { return Canonical == FTemporary; }
    bool Holds(const std::filesystem::path& Canonical) const;

private:
    std::filesystem::path FFolder;
    std::filesystem::path FFirst;
    std::filesystem::path FTemporary;
    std::string FStem;
};

// Fills Sources, sorted by stored name, and says on stderr what it left out
// and why. Fails before anything is written when a name has no code page 1252
// form or a folder cannot be read.
bool Collect(const TPackOptions& Options, const TOwnOutput& Own, std::vector<TSource>& Sources);

}  // namespace qxarc
