// The manifest of an archive set: every volume's name, size and SHA-256, in
// the checksum-list form that `sha256sum -c` reads, so that a person can check
// a disk by hand with a common tool. Sizes ride on comment lines, which that
// tool skips.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/sha256.h"

struct TVolumeSum {
    std::string Name;   // the volume's file name, no folder (code page 1252)
    int64_t Size = -1;  // -1: the line gave none, only the sum is compared
    TSha256::TDigest Digest{};
};

class TManifest {
public:
    // In set order: the first volume, then .002, .003, ...
    std::vector<TVolumeSum> Volumes;
    // The product version the vendor gave when making the media ("1.5.2");
    // empty when none was given (and in manifests made before it was kept).
    // It rides on a comment line, "# version 1.5.2", which the common tool
    // and older readers skip.
    std::string Version;

    std::string Text() const;
    // Raises Exception with "A lista de verificação dos discos está danificada !"
    // for text that is not a manifest: a line that is neither a comment nor
    // "<64 hex digits>  <name>", a size for no line, or no volume at all, or a
    // version line that is not a version or comes twice; a name given twice
    // (in any case) is refused with a message that names it.
    static TManifest Parse(const std::string& Text);
    // The same lines in the set's own order: its first volume, the name the
    // set is opened by, then that name with the extensions .002, .003, ...,
    // wherever and in whatever order the lines list them. FirstVolume (a path
    // or a name, in any case) names the first volume; empty, it is the line
    // whose extension is no disk number (.002 to .999), the first such line
    // when there are several. Raises Exception naming the volume for lines
    // that are not one set: a volume given twice, a name that is no volume of
    // this set, no line for the first volume, or numbers that leave a gap. A
    // set that goes on past its last line is found only by reading it.
    TManifest InSetOrder(const std::string& FirstVolume = std::string()) const;
    // What InSetOrder does, as the index of each line in that order.
    std::vector<std::size_t> SetOrder(const std::string& FirstVolume = std::string()) const;
    // The line for a volume, by the file-name part of Path and whatever its
    // case (Windows names files so); nullptr when the set has no such volume.
    const TVolumeSum* Find(const std::string& Path) const;

    // Whether Text may be a product version: 1 to 32 characters, letters,
    // digits, '.', '-' and '+', beginning with a digit or letter.
    static bool ValidVersion(const std::string& Text);

    // Where the manifest of the set whose first volume is FirstVolume is kept
    // beside it: the same name with the extension .SHA256.
    static std::string SideFileName(const std::string& FirstVolume);
};
