// Reads a whole archive set without writing anything: every entry with its
// decoded size, every block decoded and checked. What lists and tests a set.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/manifest.h"

struct TScanEntry {
    std::string Name;  // as stored
    int32_t Stamp = 0;
    int64_t Size = 0;  // decoded bytes over all volumes
};

class TArchiveScanner {
public:
    // Asked for the volume announced by a marker after Current; Next holds the
    // name the set gives it (Current with the disk number as extension) and may
    // be changed. Returning false gives up.
    std::function<bool(const std::string& Current, uint16_t DiskID, std::string& Next)> OnNeedVolume;
    // Called once an entry has been read to its end.
    std::function<void(const TScanEntry& Entry)> OnEntry;
    // Called after each block with the decoded bytes so far and the header's total.
    std::function<void(const std::string& Name, int64_t Done, int32_t Total)> OnProgress;

    // When set, every volume is checked against it as it is opened, before
    // any of its bytes are read; one that differs raises Exception naming the disk.
    std::optional<TManifest> Manifest;
    // Volumes opened by the last scan, in the order read.
    const std::vector<std::string>& Volumes() const { return FVolumes; }

    // Returns false when a volume was given up; raises Exception on damage.
    bool Scan(const std::string& FirstVolume);

    int32_t TotalSize() const { return FTotalSize; }
    int64_t BytesDone() const { return FBytesDone; }

private:
    int32_t FTotalSize = 0;
    int64_t FBytesDone = 0;
    std::vector<std::string> FVolumes;
};
