// A set as qxarc reads it, with what it can be checked against: loose
// volumes with the manifest that pack wrote beside the first one, or a
// sealed program file (its manifest, and the volumes beside it or carried
// inside it).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archive/manifest.h"

namespace qxarc {

class TCheckedSet {
public:
    // HostPath is an archive's first volume or a sealed program file, as the
    // user typed it. A program's embedded volumes are copied out, each checked
    // as it is copied, into a private folder that lives as long as the object.
    // Raises Exception for a damaged manifest or a damaged embedded volume.
    explicit TCheckedSet(const std::string& HostPath);
    ~TCheckedSet();
    TCheckedSet(const TCheckedSet&) = delete;
    TCheckedSet& operator=(const TCheckedSet&) = delete;

    // The first volume to read, a system path.
    const std::string& FirstVolume() const { return FFirstVolume; }
    // Whether the first volume is not the file given but the one a sealed
    // program's manifest names beside it.
    bool BesideProgram() const { return FBesideProgram; }
    // What every volume is checked against; empty when there is nothing.
    const std::optional<TManifest>& Manifest() const { return FManifest; }
    // Where the manifest came from, as the user would name it.
    const std::string& ManifestSource() const { return FManifestSource; }
    // The file a missing manifest would have been read from.
    const std::string& SideFile() const { return FSideFile; }

private:
    std::string FFirstVolume;
    bool FBesideProgram = false;
    std::optional<TManifest> FManifest;
    std::string FManifestSource;
    std::string FSideFile;
    std::string FStaged;  // host folder of the copied-out volumes
};

// Writes the manifest of a set's volumes (system paths, in order) beside the
// first one; returns its name.
std::string WriteSideManifest(const std::vector<std::string>& Volumes);

struct TSealOptions {
    std::string Program;  // host path of the program to seal
    std::string Archive;  // host path of the set's first volume
    std::string Output;   // host path of the sealed program; empty: Program itself
    bool Embed = false;   // carry the whole set, not only its manifest
    std::string Version;  // the product version the seal names; empty: none
};

// Seals the set's manifest, and with Embed the set, into the program, in the
// set's own order (SealSet); returns the process exit status.
int Seal(const TSealOptions& Options);

}  // namespace qxarc
